#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <new>

#include "messages/ignored_errors.h"
#include "messages/volume_strings.h"
#include "packindex/pack_index.h"
#include "platform/text.h"

namespace {

bool hasExtensionNoCase(const std::string& name, const char* extension) {
  const std::string_view ext(extension);
  return name.size() > ext.size() &&
         platform::compareNoCaseAscii(std::string_view(name).substr(name.size() - ext.size()), ext) == 0;
}

// The regular files of the folder, sorted by name so that every file system gives the same
// index. Nothing when the folder cannot be listed.
std::optional<std::vector<std::string>> packFileNames(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat info;
    const std::string path = (std::filesystem::path(folder) / name).string();
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The number the name begins with, as the C library's atoi reads it (saturating).
long leadingNumber(const std::string& name) {
  long value = 0;
  for (char c : name) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value = std::min<long>(value * 10 + (c - '0'), INT_MAX);
  }
  return value;
}

// The display name of a rebuilt entry: the title up to its first NUL without trailing blanks,
// then the rebuild mark (in CP932, like the title).
std::string rebuiltName(const PackIndexEntry& entry) {
  std::string title = entry.texts[PackIndexEntry::title].bytes();
  title = title.substr(0, title.find('\0'));
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return title + platform::utf8ToCp932(discora::volumeString(discora::strings::kRebuiltPackSuffix));
}

}  // namespace

bool RebuildPackIndex(PackIndexList& list, const std::string& folder) {
  const auto names = packFileNames(folder);
  if (!names) return false;
  list.RemoveAll();
  std::optional<long> lastNumber;
  for (const char* extension : {".mf", ".if", ".ff"}) {
    for (const std::string& name : *names) {
      if (!hasExtensionNoCase(name, extension) || !std::isdigit(static_cast<unsigned char>(name.front())))
        continue;
      const std::string path = (std::filesystem::path(folder) / name).string();
      std::optional<discora::PackMapIdentity> identity;
      try {
        identity = discora::readPackIdentity(path);
      } catch (const std::exception& error) {
        discora::reportIgnoredError("pack " + path + " is no map and stays out of the index", error);
        continue;
      }
      if (!identity) continue;
      auto entry = std::make_unique<PackIndexEntry>();
      entry->FillFromIdentity(*identity);
      entry->path = path;
      entry->name = rebuiltName(*entry);
      list.Append(std::move(entry));
      lastNumber = leadingNumber(name);
    }
  }
  list.headerValue = lastNumber ? static_cast<unsigned int>(*lastNumber) + 1 : 1;
  return WritePackIndex(list, folder);
}
