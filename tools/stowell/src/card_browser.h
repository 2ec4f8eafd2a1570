#pragma once
// What the card tab shows of a card folder: its subfolders, its entries with their size column,
// and whether it changed since it was last listed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stowell {

struct CardEntry {
  std::string name;
  bool isDirectory = false;
  std::uint64_t size = 0;  // 0 for folders, as FAT reports them
};

// The entries of a card folder given as a drive path ("E:\PALM\PROGRAMS\X"), in listing order,
// without the temporary files of handheld files' cut-off copies (isCopyLeftoverName); nullopt
// when it cannot be listed. Read through platform::currentFileSystem(): on the card a thread
// holds when it runs under a hold (card_look.h), never on the window's thread.
std::optional<std::vector<CardEntry>> listCardFolder(const std::string& folder);

// The subfolders of `base` as base + "\" + name, in listing order (none when it cannot be listed).
std::vector<std::string> cardSubfolders(const std::string& base);

// Deletes the entry `name` of the card folder `folder` (a drive path), a folder with all it holds;
// a link is removed itself, never what it leads to. A card has no wastebasket: the entry is gone
// for good once the folder is synced (syncCardFolder), which a batch of deletions pays for once.
// Gives 0, or the errno of the failure. Through platform::currentFileSystem(): on the card a
// thread holds when it runs under a hold.
int deleteCardEntry(const std::string& folder, const std::string& name);
// Puts the deletions made in `folder` on the medium. Gives 0, or the errno of the failure
// (ENOMEDIUM once a held card is gone).
int syncCardFolder(const std::string& folder);

// The size column: empty for a folder, "0" for an empty file, else whole KB and at least "1".
std::string sizeColumnText(const CardEntry& entry);

// The icon cache key of an entry: its lower-cased extension, "foldertype" for a folder without one.
std::string iconKey(const std::string& name, bool isDirectory);

// Remembers the names last listed in the shown folder.
class FolderSnapshot {
 public:
  // True when the folder could not be listed (nullopt) or its names differ (count, or any name
  // in order) from the last listing; the new listing becomes the snapshot.
  bool FolderChanged(const std::optional<std::vector<CardEntry>>& listing);
  void clear() { names_.clear(); }

 private:
  std::vector<std::string> names_;
};

}  // namespace stowell
