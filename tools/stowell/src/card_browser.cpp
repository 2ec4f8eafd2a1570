#include "card_browser.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "card_path.h"
#include "palm_file.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"

namespace stowell {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::optional<std::vector<CardEntry>> listCardFolder(const std::string& folder) {
  try {
    const fs::path path = platform::resolveWindowsPath(folder);
    const auto files = platform::currentFileSystem();
    std::vector<CardEntry> entries;
    for (const platform::FolderEntry& found : files->list(path)) {
      CardEntry entry;
      entry.name = found.name;
      platform::EntryKind kind = found.kind;
      if (kind != platform::EntryKind::kFolder) {
        // A file's size, and what a link leads to, are not in its folder's entry; one that cannot
        // be looked at shows as an empty file.
        try {
          const platform::EntryStatus status = files->status(path / found.name);
          if (kind == platform::EntryKind::kOther) kind = status.kind;
          if (kind != platform::EntryKind::kFolder) entry.size = status.size;
        } catch (const platform::SystemError&) {
        }
      }
      entry.isDirectory = kind == platform::EntryKind::kFolder;
      // A copy that was cut off leaves its temporary file: no file of the card's.
      if (!entry.isDirectory && isCopyLeftoverName(entry.name)) continue;
      entries.push_back(std::move(entry));
    }
    return entries;
  } catch (const platform::SystemError&) {
    return std::nullopt;
  }
}

std::vector<std::string> cardSubfolders(const std::string& base) {
  std::vector<std::string> folders;
  if (const auto entries = listCardFolder(base)) {
    for (const CardEntry& e : *entries) {
      // A name holding a separator cannot be named in a card path: given one, the tab would
      // show another folder, or none.
      if (e.isDirectory && isCardName(e.name)) folders.push_back(base + "\\" + e.name);
    }
  }
  return folders;
}

std::string sizeColumnText(const CardEntry& entry) {
  if (entry.isDirectory && entry.size == 0) return {};
  if (entry.size == 0) return "0";
  const std::uint64_t kb = entry.size / 1024;
  return std::to_string(kb == 0 ? 1 : kb);
}

std::string iconKey(const std::string& name, bool isDirectory) {
  const auto dot = name.find_last_of('.');
  std::string key = dot == std::string::npos ? std::string() : name.substr(dot);
  if (key.empty() && isDirectory) key = "FolderType";
  std::transform(key.begin(), key.end(), key.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return key;
}

namespace {

void removeTree(platform::FileSystem& files, const fs::path& path, bool isFolder) {
  if (!isFolder) {
    files.remove(path);
    return;
  }
  for (const platform::FolderEntry& entry : files.list(path))
    removeTree(files, path / entry.name, entry.kind == platform::EntryKind::kFolder);
  if (!files.removeFolder(path)) throw platform::SystemError(ENOTEMPTY, "remove " + path.string());
}

}  // namespace

int deleteCardEntry(const std::string& folder, const std::string& name) {
  try {
    const fs::path parent = platform::resolveWindowsPath(folder);
    const auto files = platform::currentFileSystem();
    // The entry as its folder lists it: a link is no folder, whatever it leads to.
    bool isFolder = false;
    for (const platform::FolderEntry& entry : files->list(parent)) {
      if (entry.name == name) isFolder = entry.kind == platform::EntryKind::kFolder;
    }
    removeTree(*files, parent / name, isFolder);
    return 0;
  } catch (const platform::SystemError& e) {
    return e.errorNumber();
  }
}

int syncCardFolder(const std::string& folder) {
  try {
    platform::currentFileSystem()->flushFolder(platform::resolveWindowsPath(folder));
    return 0;
  } catch (const platform::SystemError& e) {
    return e.errorNumber();
  }
}

bool FolderSnapshot::FolderChanged(const std::optional<std::vector<CardEntry>>& listing) {
  std::vector<std::string> names;
  if (listing) {
    for (const CardEntry& e : *listing) names.push_back(e.name);
  }
  const bool changed = !listing || names != names_;
  names_ = std::move(names);
  return changed;
}

}  // namespace stowell
