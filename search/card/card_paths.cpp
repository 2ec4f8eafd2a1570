#include "card/card_paths.h"

#include <cstdio>
#include <memory>

#include "card/card_names.h"
#include "platform/card_errors.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"
#include "platform/system_error.h"
#include "search/terrava_srch_exception.h"

namespace cardsearch {
namespace {

constexpr std::uint32_t kLastFileNumber = 4'294'967'294u;

// Makes one folder when it is not there; a refusal of a write-protected card is 1019, a card that
// went away 1022, any other failure is left to the next step.
void makeFolder(const std::string& drivePath, const char* where) {
  try {
    const std::filesystem::path host = hostPath(drivePath);
    const std::shared_ptr<platform::FileSystem> fs = platform::currentFileSystem();
    if (fs->status(host).kind == platform::EntryKind::kFolder) return;
    fs->createFolder(host);
  } catch (const platform::SystemError& error) {
    if (where && platform::isWriteProtectionError(error.errorNumber()))
      throw TerravaSrchException(1019, where);
    if (where && platform::isCardGoneError(error.errorNumber())) throw TerravaSrchException(1022, where);
  }
}

std::string writeOutFilePath(char drive, const char* kindFolder, const std::string& number) {
  // Both kinds report under one where-text: the messages built on it do not tell them apart.
  constexpr const char* kWhere = "GetAddrWriteOutFilePath";
  if (number.empty()) throw TerravaSrchException(1021, kWhere);  // a name with no folder
  std::string path = GetCardSearchRoot(drive, true) + kindFolder;
  makeFolder(path, kWhere);
  path += "\\" + number;
  makeFolder(path, kWhere);
  path += "\\";
  return path + FindFreeFileNumber(path);
}

std::string parentOf(const std::string& path) {
  const auto cut = path.find_last_of('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

std::filesystem::path hostPath(const std::string& drivePath) {
  return platform::resolveWindowsPath(drivePath);
}

std::string GetCardSearchRoot(char drive, bool create) {
  std::string path(1, drive);
  path += ':';
  for (const char* folder : {"\\PALM", "\\PROGRAMS", "\\LMP2"}) {
    path += folder;
    if (create) makeFolder(path, nullptr);
  }
  return path;
}

std::string GetAddrWriteOutFilePath(char drive, const std::string& prefecture) {
  return writeOutFilePath(drive, "\\ADDRSRCH", PrefectureToFolderNumber(prefecture));
}

std::string GetInstWriteOutFilePath(char drive, const std::string& facilityName) {
  return writeOutFilePath(drive, "\\INSTSRCH", CategoryToFolderNumber(facilityName));
}

std::optional<std::uint32_t> firstFreeNumber(const std::set<std::string>& taken, std::uint32_t last) {
  for (std::uint32_t n = 1; n <= last && n != 0; ++n) {
    if (!taken.count(std::to_string(n))) return n;
  }
  return std::nullopt;
}

std::string FindFreeFileNumber(const std::string& folderWithSeparator) {
  // One listing of the folder stands for a look-up of every number: a name is taken by any
  // entry, file or folder, that bears it.
  std::set<std::string> taken;
  try {
    std::string folder = folderWithSeparator;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    for (const platform::FolderEntry& entry : platform::currentFileSystem()->list(hostPath(folder))) {
      taken.insert(entry.name);
      // A file this run is still writing holds its number under its temporary name.
      if (const std::optional<std::string> target = searchFileOfTemporaryName(entry.name))
        taken.insert(*target);
    }
  } catch (const platform::SystemError& error) {
    throw TerravaSrchException(platform::isCardGoneError(error.errorNumber()) ? 1022 : 1021,
                               "FindFreeFileNumber");
  }
  const std::optional<std::uint32_t> n = firstFreeNumber(taken, kLastFileNumber);
  if (!n) throw TerravaSrchException(1021, "FindFreeFileNumber");
  return std::to_string(*n);
}

std::optional<std::string> searchFileOfTemporaryName(const std::string& name) {
  if (!platform::ReplacingFile::isTemporaryName(name)) return std::nullopt;
  const std::string inner = name.substr(1);
  std::string target = inner.substr(0, inner.rfind('.'));
  if (!isSearchDataName(target) || platform::ReplacingFile::temporaryPathFor(target).filename() != name)
    return std::nullopt;
  return target;
}

bool RemoveEmptyParentFolders(const std::string& path) {
  const std::shared_ptr<platform::FileSystem> fs = platform::currentFileSystem();
  std::string folder = parentOf(path);
  bool removed = false;
  // "X:" is the drive's root, which stays.
  while (folder.size() > 2 && folder.find('\\') != std::string::npos) {
    try {
      const std::filesystem::path host = hostPath(folder);
      for (const platform::FolderEntry& entry : fs->list(host)) {
        if (isSearchDataName(entry.name)) return removed;
      }
      if (!fs->removeFolder(host)) return removed;  // still holds files with a dot: it stays
    } catch (const platform::SystemError&) {
      return removed;
    }
    removed = true;
    folder = parentOf(folder);
  }
  return removed;
}

}  // namespace cardsearch
