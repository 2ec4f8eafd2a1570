/*
 * Turns what statx and fstat report into the values the database compares: a creation time in
 * whole Unix seconds, and an identity whose write time counts from 1601. The identity comes from
 * an open descriptor, while creation times are read by path through a function that can be swapped
 * at run time.
 */
#include "postal/postal_file_info.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

namespace postal {
namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kFileTimeEpochSeconds = 11644473600;

std::optional<std::int64_t> fileSystemCreationSeconds(const std::string& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME, &info) != 0) return std::nullopt;
  if (info.stx_mask & STATX_BTIME) return info.stx_btime.tv_sec;
  return info.stx_ctime.tv_sec;
}

std::atomic<CreationTimeReader> creationReader{nullptr};

}  // namespace

std::optional<DataFileIdentity> dataFileIdentity(int fd, const std::string& path) {
  struct stat info;
  // A write time before 1601 would make the sum below negative, and the cast would wrap it to a
  // huge number.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtim.tv_sec < -kFileTimeEpochSeconds) {
    return std::nullopt;
  }
  DataFileIdentity identity;
  // Unix time 0 becomes 11644473600 * 10000000 = 116444736000000000; nanoseconds are cut to whole
  // 100-ns units.
  identity.lastWriteTime =
      static_cast<std::uint64_t>(info.st_mtim.tv_sec + kFileTimeEpochSeconds) * 10000000u +
      static_cast<std::uint64_t>(info.st_mtim.tv_nsec / 100);
  identity.length = static_cast<std::uint64_t>(info.st_size);
  identity.name = std::filesystem::path(path).filename().string();
  return identity;
}

std::optional<std::int64_t> creationSeconds(const std::string& path) {
  // Loaded once, so that the null test and the call see the same pointer even when it is exchanged
  // in between.
  const CreationTimeReader reader = creationReader.load();
  return reader ? reader(path) : fileSystemCreationSeconds(path);
}

CreationTimeReader setCreationTimeReader(CreationTimeReader reader) noexcept {
  return creationReader.exchange(reader);
}

std::string postalFilePath(const std::string& folder, const char* name) {
  return (std::filesystem::path(folder) / name).string();
}

}  // namespace postal
