/*
 * Walks the number folders of one kind, collecting the sizes of temporary files and, unless only
 * counting, removing them. For a folder that lost files, the change is noted first and the folder
 * is then removed if empty. An error ends the walk, but the sizes gathered until then are still
 * returned.
 */
#include "card/card_leftovers.h"

#include <memory>

#include "card/card_changes.h"
#include "card/card_paths.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"

namespace cardsearch {

std::vector<std::uint64_t> SweepSearchLeftovers(char drive, const char* kindFolder, bool countOnly,
                                                CardChanges* changes) {
  std::vector<std::uint64_t> sizes;
  const std::shared_ptr<platform::FileSystem> fs = platform::currentFileSystem();
  const std::string kindPath = GetCardSearchRoot(drive, false) + "\\" + kindFolder;
  try {
    for (const platform::FolderEntry& folder : fs->list(hostPath(kindPath))) {
      if (folder.kind != platform::EntryKind::kFolder || !isSearchDataName(folder.name)) continue;
      const std::string folderPath = kindPath + "\\" + folder.name;
      const platform::ReplacingFile::Leftovers found = platform::ReplacingFile::sweepLeftovers(
          *fs, hostPath(folderPath), countOnly,
          [](std::string_view name) { return searchFileOfTemporaryName(std::string(name)).has_value(); });
      sizes.insert(sizes.end(), found.sizes.begin(), found.sizes.end());
      if (found.removed == 0) continue;
      if (changes) changes->noteChangeIn(hostPath(folderPath));
      // The added separator makes folderPath itself the first folder tried: the callee cuts its
      // argument at the last backslash, so without it the search would start at kindPath.
      RemoveEmptyParentFolders(folderPath + "\\");
    }
  } catch (const platform::SystemError&) {
    // No such folder, or the card has gone: nothing is left to sweep.
  }
  return sizes;
}

}  // namespace cardsearch
