#include "card_map_deletion.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "lmp_map_dat.h"
#include "platform/card_errors.h"
#include "platform/card_hold.h"
#include "platform/drive_folders.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/system_error.h"
#include "tilewright/tilewright.h"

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
    if (e.errorNumber() == ENOENT || e.errorNumber() == ENOTDIR) return false;
    throw;  // a folder that cannot be listed may hold tiles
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
    fs->remove(folder / entry.name);
  }
  fs->removeFolder(folder);  // a folder that keeps other files stays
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

CardDeleteResult deleteCardMapData(char drive, const std::string& directory, std::string* damagedFile,
                                   CardDeletionDone* done) {
  CardDeletionDone noted;
  if (!done) done = &noted;
  // Only on the card the deletion began on, through its hold: another card put in its place
  // keeps its maps, even from a removal under way as it comes.
  const platform::CardRun onCard(drive);
  const std::string letter(1, drive);
  std::filesystem::path root, maps, start;
  try {
    root = platform::resolveWindowsPath(letter + ":\\");
    maps = platform::resolveWindowsPath(letter + ":\\POSITION\\VCTMAP\\" + directory);
    start = platform::resolveWindowsPath(startPositionDrivePath(drive));
  } catch (const platform::SystemError&) {
    return CardDeleteResult::kNoCard;  // the drive has no folder at all
  }
  // A desktop that unmounts a pulled card takes its folder away: what the run met then looked
  // missing, but it is on the card.
  const auto cardGone = [&] { return platform::DriveFolders().driveGone(letter + ":"); };
  const std::shared_ptr<platform::FileSystem> fs = platform::currentFileSystem();
  try {
    // No card to look in: taken for an empty card, one that holds maps would be said to hold none.
    if (fs->status(root).kind == platform::EntryKind::kMissing) return CardDeleteResult::kNoCard;
    const bool found = deleteMapTree(maps);
    done->mapFiles = found;
    // The start-position file places the handheld in this disc's map: it goes with that map only.
    // Beside another disc's map it places the handheld there, and stays.
    if (found) {
      done->startPosition = fs->remove(start);
      removeEmptyParents(start, root);
      // Done only once it is on the medium: one sync of the folders the removals left, or a
      // card pulled out after the user was told could still hold the map.
      std::filesystem::path top = root.lexically_normal();
      if (!top.has_filename()) top = top.parent_path();
      std::vector<std::filesystem::path> changed{platform::nearestFolder(*fs, maps, top)};
      const std::filesystem::path startFolder = platform::nearestFolder(*fs, start.parent_path(), top);
      if (startFolder != changed.front()) changed.push_back(startFolder);
      fs->flushTogether(changed);
    }
    // Last, once the folder's removal is on the medium, as a write that gives back every sheet
    // does it: the card's vendor list never names a folder without its map set.
    const bool withdrawn = KDF2MapManager::WithdrawKDF2Directory(drive, directory);
    if (cardGone()) return CardDeleteResult::kCardRemoved;
    return found || withdrawn ? CardDeleteResult::kDeleted : CardDeleteResult::kNothingFound;
  } catch (const platform::SystemError& e) {
    std::fprintf(stderr, "Orlique: deleting the map data failed: %s\n", e.what());
    if (cardGone() || platform::isCardGoneError(e.errorNumber())) return CardDeleteResult::kCardRemoved;
    if (platform::isWriteProtectionError(e.errorNumber())) return CardDeleteResult::kWriteProtected;
    return CardDeleteResult::kFailed;
  } catch (const KDF2MapManagerException& e) {
    if (e.code() == KDF2MapManagerException::SharedCardFileDamaged && !cardGone()) {
      if (damagedFile) *damagedFile = e.file();
      return CardDeleteResult::kSharedFileDamaged;
    }
    std::fprintf(stderr, "Orlique: the map folder's vendor record was not withdrawn: code %d\n", e.code());
    if (cardGone() || e.code() == KDF2MapManagerException::DriveNotFound)
      return CardDeleteResult::kCardRemoved;
    return CardDeleteResult::kFailed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Orlique: deleting the map data failed: %s\n", e.what());
    return cardGone() ? CardDeleteResult::kCardRemoved : CardDeleteResult::kFailed;
  }
}

}  // namespace orlique
