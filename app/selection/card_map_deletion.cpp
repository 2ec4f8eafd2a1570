#include "card_map_deletion.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/pinned_card.h"
#include "platform/system_error.h"

namespace orlique {
namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool isMapFileName(const std::string& upperName) {
  for (const char* part : {"MAP", "LAY", "SYM", "DAT", "CPT", "ICO"})
    if (upperName.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

bool deleteMapTree(const std::filesystem::path& folder) {
  std::shared_ptr<platform::FileSystem> fs = platform::currentFileSystem();
  std::vector<platform::FolderEntry> entries;
  try {
    entries = fs->list(folder);
  } catch (const platform::SystemError& e) {
    if (platform::isWriteProtectionError(e.errorNumber())) throw CardWriteProtected{};
    return false;
  }
  bool found = false;
  for (const platform::FolderEntry& entry : entries) {
    const std::string name = upper(entry.name);
    // A folder is known by its type, whatever other attributes it carries.
    if (entry.kind == platform::EntryKind::kFolder) {
      if (name.find('.') == std::string::npos) found |= deleteMapTree(folder / entry.name);
      continue;
    }
    if (!isMapFileName(name)) continue;
    found = true;
    try {
      fs->remove(folder / entry.name);
    } catch (const platform::SystemError& e) {
      if (platform::isWriteProtectionError(e.errorNumber())) throw CardWriteProtected{};
    }
  }
  try {
    fs->removeFolder(folder);
  } catch (const platform::SystemError&) {
    // A folder that keeps other files stays.
  }
  return found;
}

void removeEmptyParents(const std::filesystem::path& path, const std::filesystem::path& root) {
  std::shared_ptr<platform::FileSystem> fs = platform::currentFileSystem();
  std::filesystem::path top = root.lexically_normal();
  if (!top.has_filename()) top = top.parent_path();  // "E:\" resolves with a trailing separator
  for (std::filesystem::path parent = path.lexically_normal().parent_path();; parent = parent.parent_path()) {
    const std::filesystem::path below = parent.lexically_relative(top);
    if (below.empty() || below == "." || *below.begin() == "..") return;  // the root or outside it
    try {
      if (!fs->list(parent).empty() || !fs->removeFolder(parent)) return;
    } catch (const platform::SystemError&) {
      return;
    }
  }
}

CardDeleteResult deleteCardMapData(char drive, const std::string& directory) {
  // Only on the card the deletion began on: another card put in its place keeps its maps.
  const platform::CardRun onCard(drive);
  try {
    const std::string letter(1, drive);
    const std::filesystem::path root = platform::resolveWindowsPath(letter + ":\\");
    const std::filesystem::path maps =
        platform::resolveWindowsPath(letter + ":\\POSITION\\VCTMAP\\" + directory);
    const bool found = deleteMapTree(maps);
    const std::filesystem::path start =
        platform::resolveWindowsPath(letter + ":\\PALM\\PROGRAMS\\LMP2\\LMPMAP.dat");
    const std::shared_ptr<platform::FileSystem> fs = platform::currentFileSystem();
    bool startRemoved = false;
    try {
      startRemoved = fs->remove(start);
    } catch (const platform::SystemError&) {
      // The map data are gone; a start-position file that stays does no harm.
    }
    removeEmptyParents(start, root);
    if (found || startRemoved) {
      // Done only once it is on the medium: one sync of the folders the removals left, or a
      // card pulled out after the user was told could still hold the map.
      std::filesystem::path top = root.lexically_normal();
      if (!top.has_filename()) top = top.parent_path();
      std::vector<std::filesystem::path> changed{platform::nearestFolder(*fs, maps, top)};
      const std::filesystem::path startFolder = platform::nearestFolder(*fs, start.parent_path(), top);
      if (startFolder != changed.front()) changed.push_back(startFolder);
      fs->flushTogether(changed);
    }
    if (platform::runCardLost()) return CardDeleteResult::kCardRemoved;
    return found ? CardDeleteResult::kDeleted : CardDeleteResult::kNothingFound;
  } catch (const CardWriteProtected&) {
    return platform::runCardLost() ? CardDeleteResult::kCardRemoved : CardDeleteResult::kWriteProtected;
  } catch (const std::exception& e) {
    if (platform::runCardLost()) return CardDeleteResult::kCardRemoved;
    std::fprintf(stderr, "Orlique: deleting the map data failed: %s\n", e.what());
    return CardDeleteResult::kFailed;
  }
}

}  // namespace orlique
