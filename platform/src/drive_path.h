#pragma once
// The pieces of "X:\A\B" drive paths shared by the one-shot resolution and the remembering one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace platform {

struct DrivePath {
  char letter = 0;  // as written
  // The components after "X:", with "." dropped and ".." folded. A ".." above the root would
  // leave the drive: parsing refuses it.
  std::vector<std::string> components;
};

// Throws SystemError(EINVAL) when `windowsPath` is no drive path or leaves the drive.
DrivePath parseDrivePath(std::string_view windowsPath);

struct EntryMatch {
  std::string name;
  EntryKind kind = EntryKind::kOther;
};

// The entry of `folder` named `name` in any ASCII case: an exact match wins, otherwise the first
// in byte order so that the answer does not depend on directory order. Errors of the file system
// throw.
std::optional<EntryMatch> findEntry(const FileSystem& fileSystem, const std::filesystem::path& folder,
                                    const std::string& name);

}  // namespace platform
