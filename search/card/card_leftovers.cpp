#include "card/card_leftovers.h"

#include <memory>

#include "card/card_paths.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"

namespace cardsearch {

std::vector<std::uint64_t> SweepSearchLeftovers(char drive, const char* kindFolder, bool countOnly) {
  std::vector<std::uint64_t> sizes;
  const std::shared_ptr<platform::FileSystem> fs = platform::currentFileSystem();
  const std::string kindPath = GetCardSearchRoot(drive, false) + "\\" + kindFolder;
  try {
    for (const platform::FolderEntry& folder : fs->list(hostPath(kindPath))) {
      if (folder.kind != platform::EntryKind::kFolder || !isSearchDataName(folder.name)) continue;
      const std::string folderPath = kindPath + "\\" + folder.name;
      bool removed = false;
      for (const platform::FolderEntry& entry : fs->list(hostPath(folderPath))) {
        if (entry.kind != platform::EntryKind::kFile || !platform::ReplacingFile::isTemporaryName(entry.name))
          continue;
        const std::filesystem::path file = hostPath(folderPath + "\\" + entry.name);
        try {
          sizes.push_back(fs->status(file).size);
          if (!countOnly) removed = fs->remove(file) || removed;
        } catch (const platform::SystemError&) {
          // Refused (a write-protected card): it stays, and the write that follows says why.
        }
      }
      if (removed) RemoveEmptyParentFolders(folderPath + "\\");
    }
  } catch (const platform::SystemError&) {
    // No such folder, or the card has gone: nothing is left to sweep.
  }
  return sizes;
}

}  // namespace cardsearch
