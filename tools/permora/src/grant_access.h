#pragma once
// Opens a folder to everyone: every entry of its access list and of its default list (which new
// files and subfolders inherit) gets read, write and search/execute, so that no user who can reach
// the folder is refused, whichever entry the system judges him by.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

namespace permora {

// GENERIC_ALL | STANDARD_RIGHTS_ALL: the rights the program always asks for.
inline constexpr std::uint32_t kFullAccess = 0x101F0000;

// Grants `mask` to everyone on the folder at `path`. Each failing call is reported as one line on
// `out`; on failure nothing of the folder's access lists is left changed. The path is walked from
// "/" as folder_walk.h tells: a path whose last component (trailing separators and "." aside) is a
// symbolic link or "..", that names anything but a folder, or that passes through a link or folder
// another user could have put there (any link on a file system whose recorded owners root cannot
// vouch for counts as such), or that enters a user's FUSE mount, is refused rather than followed; such a
// refusal adds, after the failing call's line, one line that says which step and why, and what
// the administrator can do. A relative path is walked from the working folder as the shell's $PWD
// spells it, and refused without one. The root folder itself is refused in any spelling.
bool GrantEveryoneAccess(const std::string& path, std::uint32_t mask, std::ostream& out);

// The same with the folder `root` standing for "/": the walk starts there, an absolute link leads
// back there, and it is the folder refused as the root. Tests use it so that a grant gone wrong
// can never open the machine's own root folder.
bool GrantEveryoneAccessBelow(const std::filesystem::path& root, const std::string& path, std::uint32_t mask,
                              std::ostream& out);

}  // namespace permora
