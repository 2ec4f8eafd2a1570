#pragma once
// The two facts Stowell takes from a handheld file: that its name is one of the handheld's file
// kinds, and the creator ID in its database header.

#include <filesystem>
#include <string>
#include <string_view>

namespace stowell {

// The header's creator field: 4 bytes at this offset.
inline constexpr std::size_t kCreatorOffset = 64;

// True when the file name (the part of the host path after its last "/") ends in ".prc", ".pdb",
// ".pqa", ".pnc" or ".scp", in any case, after a name of its own. An extension earlier in the
// name ("app.prc.txt") or in a folder's name does not count.
bool isPalmFileName(std::string_view path);

// True when `name` is the temporary file of a handheld file's copy that never ended. The card tab
// hides exactly these and the sweep removes exactly these; another kind of file's temporary file
// may be another program's at work, and stays in view for the user to judge.
bool isCopyLeftoverName(std::string_view name);

// The creator ID of the file's header; empty when the file is too short to hold one, or when the
// field holds a zero byte or a byte that is no printable ASCII character (such an ID could not be
// stored in, or typed into, the association table). Throws platform::SystemError when the file
// cannot be read.
std::string readCreatorId(const std::filesystem::path& file);

// The part of the host path `path` after its last "/", empty when it has none ("\" is a character
// of a file name here, not a separator).
std::string fileNameOf(std::string_view path);

}  // namespace stowell
