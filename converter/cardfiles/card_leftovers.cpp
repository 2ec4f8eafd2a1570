#include "cardfiles/card_leftovers.h"

#include <filesystem>
#include <string>
#include <vector>

#include "cardfiles/card_file.h"
#include "cardfiles/card_file_set.h"
#include "cardfiles/card_paths.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"

namespace tilewright {
namespace fs = std::filesystem;
namespace {

struct Sweep {
  const CardFileSet& card;  // told of each removal, for the sync that ends the run
  platform::FileSystem& files;
  bool sizeMode;
  std::int64_t cluster;
  std::int64_t bytes = 0;

  std::vector<platform::FolderEntry> List(const fs::path& folder) const {
    try {
      return files.list(folder);
    } catch (const platform::SystemError&) {
      return {};
    }
  }

  // Counts a temporary file and, outside size mode, removes it; false when it stays.
  bool Temporary(const fs::path& path) {
    try {
      bytes += ClusterRounded(static_cast<std::int64_t>(files.status(path).size), cluster);
      if (sizeMode) return true;
      if (!files.remove(path)) return false;
      card.NoteRemovalIn(path.parent_path());
      return true;
    } catch (const platform::SystemError&) {
      return false;
    }
  }

  // Returns whether the folder is empty (or would be, in size mode) after the sweep.
  bool Folder(const fs::path& folder) {
    std::vector<platform::FolderEntry> entries;
    try {
      entries = files.list(folder);
    } catch (const platform::SystemError&) {
      return false;
    }
    bool empty = true;
    for (const platform::FolderEntry& entry : entries) {
      const fs::path path = folder / entry.name;
      if (entry.kind == platform::EntryKind::kFolder) {
        if (Folder(path) && (sizeMode || RemoveFolder(path))) continue;
        empty = false;
      } else if (entry.kind != platform::EntryKind::kFile || !platform::ReplacingFile::isTemporaryName(entry.name) ||
                 !Temporary(path)) {
        empty = false;
      }
    }
    return empty;
  }

  bool RemoveFolder(const fs::path& folder) {
    try {
      if (!files.removeFolder(folder)) return false;
      card.NoteRemovalIn(folder.parent_path());
      return true;
    } catch (const platform::SystemError&) {
      return false;
    }
  }
};

}  // namespace

std::int32_t SweepCardLeftovers(const CardFileSet& card) {
  if (card.Root().IsEmpty()) return 0;
  const auto files = platform::currentFileSystem();
  Sweep sweep{card, *files, card.SizeMode(), card.ClusterSize()};
  try {
    const fs::path root = ResolveCardPath(card.Root().Text(), false);
    // The root's own temporary files (VENDER.DAT's); its other folders belong to other maps.
    for (const platform::FolderEntry& entry : sweep.List(root)) {
      if (entry.kind == platform::EntryKind::kFile && platform::ReplacingFile::isTemporaryName(entry.name))
        sweep.Temporary(root / entry.name);
    }
    if (!card.Directory().IsEmpty()) {
      const fs::path directory =
          ResolveCardPath(JoinCardPath(card.Root().Text(), card.Directory().Text()), false);
      if (files->status(directory).kind == platform::EntryKind::kFolder) sweep.Folder(directory);
    }
  } catch (const KDF2Exception&) {
    return 0;
  } catch (const platform::SystemError&) {
    // A card gone in the middle: what was counted so far is gone with it or still there.
  }
  return static_cast<std::int32_t>(sweep.bytes);
}

}  // namespace tilewright
