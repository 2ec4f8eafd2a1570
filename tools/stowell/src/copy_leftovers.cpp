#include "copy_leftovers.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "card_browser.h"
#include "palm_file.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"

namespace stowell {
namespace {

namespace fs = std::filesystem;

std::size_t sweepFolder(platform::FileSystem& files, const fs::path& path) {
  try {
    // Only handheld files: a temporary file of another kind may be another program's at work.
    const std::size_t removed =
        platform::ReplacingFile::sweepLeftovers(files, path, false, isCopyLeftoverName).removed;
    if (removed > 0) files.flushFolder(path);
    return removed;
  } catch (const platform::SystemError&) {
    // A folder that is missing or cannot be listed or changed has nothing to sweep now.
    return 0;
  }
}

}  // namespace

int sweepCopyLeftovers(const std::string& drive, const std::vector<AssocRecord>& table) {
  std::vector<std::string> folders = cardSubfolders(drive + "\\PALM\\PROGRAMS");
  for (const AssocRecord& record : table) folders.push_back(drive + record.cardFolder);
  const auto files = platform::currentFileSystem();
  std::size_t removed = 0;
  std::vector<fs::path> swept;
  for (const std::string& folder : folders) {
    fs::path path;
    try {
      path = platform::resolveWindowsPath(folder);
    } catch (const platform::SystemError&) {
      continue;
    }
    // The table's folders are mostly those under \PALM\PROGRAMS: each is swept once.
    if (std::find(swept.begin(), swept.end(), path) != swept.end()) continue;
    swept.push_back(path);
    removed += sweepFolder(*files, path);
  }
  return static_cast<int>(removed);
}

}  // namespace stowell
