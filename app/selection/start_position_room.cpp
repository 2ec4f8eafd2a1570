/*
 * Walks down the start-position file's path from the drive's root and multiplies the parts not
 * found there by the cluster size.
 */
#include "start_position_room.h"

#include <memory>
#include <string>

#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/system_error.h"

namespace orlique {

std::int64_t startPositionRoom(char drive) {
  if (drive == 0) return 0;
  try {
    const std::shared_ptr<platform::FileSystem> files = platform::currentFileSystem();
    const std::string root = std::string(1, drive) + ":";
    const std::int64_t cluster =
        static_cast<std::int64_t>(files->space(platform::resolveWindowsPath(root + "\\")).clusterSize);
    std::string path = root;
    std::int64_t missing = 0;
    for (const char* part : {"\\PALM", "\\PROGRAMS", "\\LMP2", "\\LMPMAP.dat"}) {
      path += part;
      // Nothing can exist below a missing folder, so the rest counts without a look: with \PALM
      // there and \PROGRAMS missing, 3 clusters.
      if (missing > 0 ||
          files->status(platform::resolveWindowsPath(path)).kind == platform::EntryKind::kMissing)
        ++missing;
    }
    return missing * cluster;
  } catch (const platform::SystemError&) {
    return 0;
  }
}

}  // namespace orlique
