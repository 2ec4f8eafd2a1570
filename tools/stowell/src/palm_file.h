#pragma once
// The two facts Stowell takes from a handheld file: that its name is one of the handheld's file
// kinds, and the creator ID in its database header.

#include <filesystem>
#include <string>
#include <string_view>

namespace stowell {

// The header's creator field: 4 bytes at this offset.
inline constexpr std::size_t kCreatorOffset = 64;

// True when the lower-cased path contains ".prc", ".pdb", ".pqa", ".pnc" or ".scp" anywhere.
bool isPalmFileName(std::string_view path);

// The creator ID of the file's header; empty when the file is too short to hold one, or when the
// field holds a zero byte or a byte that is no printable ASCII character (such an ID could not be
// stored in, or typed into, the association table). Throws platform::SystemError when the file
// cannot be read.
std::string readCreatorId(const std::filesystem::path& file);

// The part of the host path `path` after its last "/", empty when it has none ("\" is a character
// of a file name here, not a separator).
std::string fileNameOf(std::string_view path);

}  // namespace stowell
