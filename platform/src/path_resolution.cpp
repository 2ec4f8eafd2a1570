// Drive paths ("X:\A\B"), resolved against the drive table. File names are
// host (UTF-8) names; only ASCII letters fold, as FAT's short and long names do for them.

#include <cerrno>
#include <string>

#include "drive_path.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/system_error.h"

namespace platform {

std::filesystem::path resolveWindowsPath(std::string_view windowsPath) {
  const DrivePath path = parseDrivePath(windowsPath);
  const auto drive = currentDrives().find(path.letter);
  if (!drive || drive->root.empty())
    throw SystemError(ENODEV, "resolve " + std::string(windowsPath) + ": no folder for the drive");

  const FileSystem& host = *hostFileSystem();
  std::filesystem::path resolved = drive->root;
  bool existing = true;
  for (const std::string& part : path.components) {
    if (existing) {
      std::optional<EntryMatch> match;
      try {
        match = findEntry(host, resolved, part);
      } catch (const SystemError&) {
        // An unreadable folder hides its entries: the rest is taken as written.
      }
      if (match) {
        resolved /= match->name;
        continue;
      }
      existing = false;
    }
    resolved /= part;
  }
  return resolved;
}

}  // namespace platform
