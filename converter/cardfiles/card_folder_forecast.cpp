/*
 * Counts the folders that files add or free by changing a cached picture of the card. Paths become
 * upper-case keys without trailing backslashes, and Look fills the cache on a key's first use.
 * Additions and removals both update the parent's entries, because that set alone decides whether
 * a folder counts as empty.
 */
#include "cardfiles/card_folder_forecast.h"

namespace tilewright {
namespace {

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::string CardFolderForecast::Key(const std::string& path) {
  std::string key = Upper(path);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

std::string CardFolderForecast::ParentOf(const std::string& key) {
  const std::size_t slash = key.rfind('\\');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

std::string CardFolderForecast::NameOf(const std::string& key) {
  const std::size_t slash = key.rfind('\\');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

// A missing folder is cached too, so the lister is not asked for it again; if the lister throws,
// nothing is stored and the next use asks anew.
CardFolderForecast::Folder& CardFolderForecast::Look(const std::string& key) {
  if (const auto found = folders_.find(key); found != folders_.end()) return found->second;
  Folder folder;
  if (IsDriveRoot(key)) {
    folder.exists = true;
  } else if (const std::optional<std::vector<std::string>> entries = lister_(key)) {
    folder.exists = true;
    for (const std::string& name : *entries) folder.entries.insert(Upper(name));
  }
  return folders_.emplace(key, std::move(folder)).first->second;
}

// Recurses up to the first existing folder or the drive root and counts on the way back: with only
// E:\A there, E:\A\B\C gives 2.
int CardFolderForecast::Make(const std::string& key, bool record) {
  if (key.empty() || IsDriveRoot(key) || Look(key).exists) return 0;
  const std::string parent = ParentOf(key);
  const int made = Make(parent, record) + 1;
  if (record) {
    Folder& folder = folders_[key];
    folder.exists = true;
    folder.entries.clear();
    Look(parent).entries.insert(NameOf(key));
  }
  return made;
}

int CardFolderForecast::AddFile(const std::string& file) {
  const std::string key = Key(file);
  const std::string parent = ParentOf(key);
  const int made = Make(parent, true);
  Look(parent).entries.insert(NameOf(key));
  return made;
}

int CardFolderForecast::FoldersFor(const std::string& file) { return Make(ParentOf(Key(file)), false); }

bool CardFolderForecast::Exists(const std::string& folder) { return Look(Key(folder)).exists; }

void CardFolderForecast::RemoveFile(const std::string& file) {
  const std::string key = Key(file);
  Folder& parent = Look(ParentOf(key));
  if (parent.exists) parent.entries.erase(NameOf(key));
}

bool CardFolderForecast::RemoveFolderIfEmpty(const std::string& folder) {
  const std::string key = Key(folder);
  if (key.empty() || IsDriveRoot(key)) return false;
  Folder& found = Look(key);
  if (!found.exists || !found.entries.empty()) return false;
  // The folder stays in the map as missing; if it were erased, the next Look would list the card,
  // where a size calculation has left it in place.
  found.exists = false;
  Folder& parent = Look(ParentOf(key));
  if (parent.exists) parent.entries.erase(NameOf(key));
  return true;
}

int CardFolderForecast::RemoveFileAndEmptiedFolders(const std::string& file, int levels) {
  const std::string key = Key(file);
  RemoveFile(key);
  int removed = 0;
  std::string folder = ParentOf(key);
  // Stops at the first folder that stays: with levels 2 and a lone file in E:\A\B\C, C and B go if
  // B held only C, and A remains.
  for (int i = 0; i < levels && RemoveFolderIfEmpty(folder); ++i, folder = ParentOf(folder)) ++removed;
  return removed;
}

}  // namespace tilewright
