#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "orlique/app_services.h"
#include "platform/xdg_paths.h"
#include "postal/lz_expand.h"
#include "postal/postal_database.h"
#include "postal/postal_file_info.h"

namespace {

std::mutex folderLock;
std::string installFolder;
std::string dataPath;

std::string lzPath() { return postal::postalFilePath(PostalInstallFolder(), "zip.lz"); }

}  // namespace

void InitializePostalFolder() {
  std::string folder = Orlique::GetAppRootPath();
  std::lock_guard lock(folderLock);
  installFolder = std::move(folder);
}

std::string PostalInstallFolder() {
  std::lock_guard lock(folderLock);
  return installFolder;
}

std::string PostalDataPath() {
  std::lock_guard lock(folderLock);
  return dataPath;
}

std::string PostalDataFolder() { return (platform::xdgDataHome() / "Vorn" / "Orlique").string(); }

void EnsurePostalData() {
  // The install folder may be read-only: zip.dat and zip.idx are the user's own copies, made in
  // the user's data folder from the installed zip.lz.
  std::error_code ignored;
  std::filesystem::create_directories(PostalDataFolder(), ignored);
  const std::string data = postal::postalFilePath(PostalDataFolder(), "zip.dat");
  {
    std::lock_guard lock(folderLock);
    dataPath = data;
  }
  const auto dataCreated = postal::creationSeconds(data);
  if (!dataCreated) {
    ExpandPostalData(data);
    return;
  }
  const auto lzCreated = postal::creationSeconds(lzPath());
  if (!lzCreated) return;
  if (*lzCreated > *dataCreated) {
    ::unlink(data.c_str());
    ExpandPostalData(data);
  }
}

int ExpandPostalData(const std::string& target) {
  // The expansion goes to a file beside the target that only replaces it once complete, so that a
  // damaged zip.lz or a full disk never leaves a cut-off zip.dat that later starts would trust.
  std::string temporary = target + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return 1;
  ::close(fd);
  const std::string source = lzPath();
  if (!postal::lzCanOpen(source)) {
    ::unlink(temporary.c_str());
    return 3;
  }
  const postal::LzCopyResult copied = postal::lzCopyFile(source, temporary);
  if (copied != postal::LzCopyResult::Done) {
    ::unlink(temporary.c_str());
    return copied == postal::LzCopyResult::SourceUnreadable ? 3 : 2;
  }
  ::chmod(temporary.c_str(), 0644);
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return 1;
  }
  return 0;
}

void LoadPostalDatabase(const std::string& data) {
  LoadPostalDatabase(PostalDatabase::GetSoleInstance(), data);
}

void LoadPostalDatabase(PostalDatabase& database, const std::string& data) {
  database.Configure(postal::postalFilePath(PostalDataFolder(), "zip.idx"), data);
  database.Build();
}
