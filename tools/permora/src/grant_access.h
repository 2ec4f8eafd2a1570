#pragma once
// Opens a folder to everyone: the "other" class of its access list and of its default list (which
// new files and subfolders inherit) gets read, write and search/execute, and so does the mask, so
// that the grant is not cut back for the class's named entries.

#include <cstdint>
#include <ostream>
#include <string>

namespace permora {

// GENERIC_ALL | STANDARD_RIGHTS_ALL: the rights the program always asks for.
inline constexpr std::uint32_t kFullAccess = 0x101F0000;

// Grants `mask` to everyone on the folder at `path`. Each failing call is reported as one line on
// `out`; on failure nothing of the folder's access lists is left changed. A path that is a symbolic
// link, or that names anything but a folder, is refused rather than followed.
bool GrantEveryoneAccess(const std::string& path, std::uint32_t mask, std::ostream& out);

}  // namespace permora
