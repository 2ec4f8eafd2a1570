#pragma once
// The folders whose entries a run changed on the card, and the one sync that puts every change on
// the medium before the run says it is done. Removals and renames reach a card's medium only when
// synced: a run that reported success without it could leave a card, pulled out afterwards, still
// holding what it deleted or lacking what it wrote. One sync covers the whole run, never one a file.

#include <filesystem>
#include <set>

#include "platform/file_system.h"
#include "platform/replacing_file.h"

namespace cardsearch {

class CardChanges {
 public:
  // Entries of `folder` (a host path) were made, renamed or removed; `folder` itself may be gone
  // afterwards, when what it held was all removed.
  void noteChangeIn(const std::filesystem::path& folder);
  // The same, for a folder made for the run, whose own entry in each folder above it, up to
  // `root`, is new.
  void noteFoldersMadeUpTo(const std::filesystem::path& folder, const std::filesystem::path& root);
  bool empty() const { return folders_.empty(); }

  // One flushTogether of the nearest folder still there of each noted one; nothing when nothing
  // was noted. Throws SystemError, also for a folder whose presence cannot be told.
  void sync(platform::FileSystem& files);
  // Hands those folders to a batch instead, to be synced with its files before any is put in
  // place. Throws SystemError.
  void handTo(platform::ReplacingFileBatch& batch, const platform::FileSystem& files);

 private:
  std::set<std::filesystem::path> folders_;
};

}  // namespace cardsearch
