#pragma once
// Deleting the map data of one map set from the card: the converter's folder under
// \POSITION\VCTMAP, its record in the card's vendor list and, with the map folder's files only, the
// start-position file, with the folders they leave empty.

#include <filesystem>
#include <string>

namespace orlique {

// Deletes the map files under `folder` (names holding MAP, LAY, SYM, DAT, CPT or ICO) and its
// subfolders whose names hold no ".", then the folder itself when that left it empty. True when
// a file to delete was found; a folder that does not exist holds none. Any other failure to list
// or to remove throws platform::SystemError: what the card still holds is not taken for gone.
bool deleteMapTree(const std::filesystem::path& folder);

// Removes the parents of `path` while they are empty, stopping at `root`.
void removeEmptyParents(const std::filesystem::path& path, const std::filesystem::path& root);

enum class CardDeleteResult {
  kDeleted,
  kNothingFound,
  kWriteProtected,
  kCardRemoved,  // pulled out or replaced by another card on the way, or unreadable
  kNoCard,       // no card in the drive: nothing was looked at
  kFailed,
  // The map folder is gone, but the vendor list, cut short, could not be made whole without losing
  // another map's record: it stays as it is.
  kSharedFileDamaged,
};

// What a deletion took off the card, to be told: the map folder's files, and the start-position file.
struct CardDeletionDone {
  bool mapFiles = false;
  bool startPosition = false;
};

// Everything of the map set `directory` on the card in drive `drive`, and on that card only: when
// another takes its place midway, nothing more is removed and the card is told removed. The
// start-position file goes when the map folder held map files: it places the handheld in this map,
// and beside another disc's map (in a folder of its own) it stays. Only kDeleted means that all of
// it is gone, on the medium; kNothingFound that nothing was removed.
// A vendor list cut short is made whole where that loses no other map's record
// (KDF2MapManager::WithdrawKDF2Directory); where it would, `damagedFile` names it. `done` tells what
// was taken off, whatever the result.
CardDeleteResult deleteCardMapData(char drive, const std::string& directory, std::string* damagedFile = nullptr,
                                   CardDeletionDone* done = nullptr);

}  // namespace orlique
