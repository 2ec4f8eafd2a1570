/*
 * Finds the pack folder under each root path and appends the usable ones, the install folder's
 * first. Names are looked up without regard to ASCII case, so a returned path carries the spelling
 * found on disk. The install folder's pack folder is made when missing and reported when unusable;
 * those under the other two roots are taken if present and otherwise passed over in silence.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "discora/user_messages.h"
#include "messages/volume_strings.h"
#include "orlique/app_services.h"
#include "packindex/pack_index.h"
#include "platform/text.h"

namespace discora {
namespace {

// The pack folder's name without the leading backslash of its resource text.
std::string packFolderName() {
  // A leading '/' would make the name an absolute path, and the join in childPath would then drop
  // the parent folder.
  std::string name = volumeString(strings::kPackFolderName);
  while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.erase(0, 1);
  return name;
}

bool isFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void reportInaccessible(const std::string& path) {
  showUserMessage(volumeString(strings::kPathNotAccessible, path));
}

}  // namespace

std::string childPath(const std::string& folder, const std::string& name) {
  std::filesystem::path parent(folder);
  if (DIR* dir = ::opendir(folder.c_str())) {
    std::string match;
    while (const dirent* entry = ::readdir(dir)) {
      if (name == entry->d_name) {
        match = name;
        break;
      }
      // Remembers the first near match but keeps looking, since an exact spelling further on wins:
      // with "VOYELLE.IDX" and "Voyelle.idx" both present, "Voyelle.idx" is taken in either order.
      if (match.empty() && platform::compareNoCaseAscii(name, entry->d_name) == 0) match = entry->d_name;
    }
    ::closedir(dir);
    if (!match.empty()) return (parent / match).string();
  }
  return (parent / name).string();
}

std::string installPackFolder() { return childPath(Orlique::GetAppRootPath(), packFolderName()); }

}  // namespace discora

void GetPackFolders(std::vector<std::string>& folders) {
  using namespace discora;
  const std::string install = Orlique::GetAppRootPath();
  if (!isFolder(install)) {
    reportInaccessible(install);
  } else {
    const std::string packFolder = childPath(install, packFolderName());
    struct stat info;
    bool usable = false;
    // ENOENT alone leads to mkdir; a plain file of that name or a refused stat leaves usable false
    // and is reported.
    if (::stat(packFolder.c_str(), &info) == 0) {
      usable = S_ISDIR(info.st_mode);
    } else if (errno == ENOENT) {
      usable = ::mkdir(packFolder.c_str(), 0777) == 0;
    }
    if (usable) {
      folders.push_back(packFolder);
    } else {
      reportInaccessible(packFolder);
    }
  }
  // A product that is not installed has no root path; its pack folder is not looked for.
  for (const std::string& root : {Orlique::GetLumaraRootPath(), Orlique::GetPaldoRootPath()}) {
    if (root.empty()) continue;
    const std::string packFolder = childPath(root, packFolderName());
    if (isFolder(packFolder)) folders.push_back(packFolder);
  }
}
