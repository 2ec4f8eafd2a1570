/*
 * Gathers folder paths in a set and turns them into one sync request. The two note methods record
 * normalised paths without touching the card. handTo and sync then map each path to its nearest
 * present folder, merging duplicates, and clear the record last, so a throw keeps it.
 */
#include "card/card_changes.h"

#include <vector>

namespace cardsearch {
void CardChanges::noteChangeIn(const std::filesystem::path& folder) {
  folders_.insert(folder.lexically_normal());
}

void CardChanges::noteFoldersMadeUpTo(const std::filesystem::path& folder,
                                      const std::filesystem::path& root) {
  std::filesystem::path top = root.lexically_normal();
  if (!top.has_filename()) top = top.parent_path();  // "E:\" resolves with a trailing separator
  // From "/card/A/B" with root "/card" this notes "/card/A/B", "/card/A" and "/card", the last
  // because it gained the entry "A".
  for (std::filesystem::path f = folder.lexically_normal(); f.has_relative_path(); f = f.parent_path()) {
    folders_.insert(f);
    if (f == top || f.parent_path() == f) break;
  }
}

void CardChanges::handTo(platform::ReplacingFileBatch& batch, const platform::FileSystem& files) {
  std::set<std::filesystem::path> present;
  for (const std::filesystem::path& folder : folders_) present.insert(platform::nearestFolder(files, folder));
  for (const std::filesystem::path& folder : present) batch.syncWithFiles(folder);
  folders_.clear();
}

void CardChanges::sync(platform::FileSystem& files) {
  if (folders_.empty()) return;
  std::set<std::filesystem::path> present;
  for (const std::filesystem::path& folder : folders_) present.insert(platform::nearestFolder(files, folder));
  files.flushTogether(std::vector<std::filesystem::path>(present.begin(), present.end()));
  folders_.clear();
}

}  // namespace cardsearch
