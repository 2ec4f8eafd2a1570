// The host's file system behind the FileSystem seam: plain POSIX calls, each retried on EINTR and
// each failure thrown with the operation and path it concerns.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "give_up_file_system.h"
#include "platform/card_call_check.h"
#include "held_card.h"
#include "platform/file_descriptor.h"
#include "platform/file_system.h"
#include "platform/system_error.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(int errorNumber, const char* operation, const fs::path& path) {
  throw SystemError(errorNumber, std::string(operation) + " " + path.string());
}

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  return EntryKind::kOther;
}

class HostReadableFile final : public ReadableFile {
 public:
  HostReadableFile(FileDescriptor fd, std::uint64_t size, fs::path path)
      : fd_(std::move(fd)), size_(size), path_(std::move(path)) {}

  std::size_t read(void* data, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = ::read(fd_.get(), static_cast<char*>(data) + done, size - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail(errno, "read", path_);
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }
  std::uint64_t size() const override { return size_; }

 private:
  FileDescriptor fd_;
  std::uint64_t size_;
  fs::path path_;
};

class HostWritableFile final : public WritableFile {
 public:
  HostWritableFile(FileDescriptor fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  void write(const void* data, std::size_t size) override {
    for (std::size_t done = 0; done < size;) {
      const ssize_t put = ::write(fd_.get(), static_cast<const char*>(data) + done, size - done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) fail(errno, "write", path_);
      done += static_cast<std::size_t>(put);
    }
  }
  void flush() override {
    while (::fsync(fd_.get()) != 0) {
      if (errno != EINTR) fail(errno, "fsync", path_);
    }
  }
  void close() override {
    if (!fd_.close()) fail(errno, "close", path_);
  }

 private:
  FileDescriptor fd_;
  fs::path path_;
};

// Each operation acts on a Place: the path itself, or, while a held file system's call is in
// force on this thread and the path is on its card, the path below the card's root relative to
// the held descriptor (held_card.h). Messages name the host path either way.
class HostFileSystem final : public FileSystem {
 public:
  EntryStatus status(const fs::path& path) const override {
    const Place place = placeOf(path);
    struct stat info {};
    if (!statOf(place, info)) {
      // Beneath a card, a link that leads off it is something there that is no file or folder.
      if (place.beneath && (errno == EXDEV || errno == ELOOP)) return {EntryKind::kOther, 0};
      if (errno == ENOENT || errno == ENOTDIR) return {};
      fail(errno, "stat", path);
    }
    return {kindOf(info.st_mode), S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0,
            std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
  }

  std::vector<FolderEntry> list(const fs::path& folder) const override {
    FileDescriptor fd = openPlace(placeOf(folder), O_RDONLY | O_DIRECTORY);
    if (!fd.valid()) fail(errno, "opendir", folder);
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) fail(errno, "opendir", folder);
    fd.release();  // the listing owns it now
    std::vector<FolderEntry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      EntryKind kind = EntryKind::kOther;
      if (entry->d_type == DT_REG) {
        kind = EntryKind::kFile;
      } else if (entry->d_type == DT_DIR) {
        kind = EntryKind::kFolder;
      } else if (entry->d_type == DT_UNKNOWN) {
        // Some file systems do not say; ask for the entry itself without following links.
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
          kind = kindOf(info.st_mode);
      }
      entries.push_back({name, kind});
      errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) fail(error, "readdir", folder);
    return entries;
  }

  FileSystemSpace space(const fs::path& folder) const override {
    const FileDescriptor fd = openPlace(placeOf(folder), O_PATH);
    if (!fd.valid()) fail(errno, "statvfs", folder);
    struct statvfs info {};
    while (::fstatvfs(fd.get(), &info) != 0) {
      if (errno != EINTR) fail(errno, "statvfs", folder);
    }
    const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    FileSystemSpace space;
    space.freeBytes = std::uint64_t{info.f_bavail} * unit;
    space.totalBytes = std::uint64_t{info.f_blocks} * unit;
    space.clusterSize = unit;
    return space;
  }

  bool isWriteProtected(const fs::path& folder) const override {
    const FileDescriptor dir = openPlace(placeOf(folder), O_RDONLY | O_DIRECTORY);
    if (!dir.valid()) {
      if (errno == ENOTDIR) fail(ENOTDIR, "write probe in", folder);
      fail(errno, "stat", folder);
    }
    std::string probe;
    FileDescriptor fd;
    for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
      probe = probeName();
      fd = FileDescriptor(::openat(dir.get(), probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (!fd.valid() && errno != EEXIST && errno != EINTR) break;
    }
    if (!fd.valid()) {
      const int error = errno;
      if (isWriteProtectionError(error)) return true;
      // A full card can still be written once space is freed: it is not protected.
      if (error == ENOSPC || error == EDQUOT) return false;
      fail(error, "write probe in", folder);
    }
    fd.close();
    if (::unlinkat(dir.get(), probe.c_str(), 0) != 0) {
      const int error = errno;
      if (isWriteProtectionError(error)) return true;
      fail(error, "remove write probe", folder / probe);
    }
    return false;
  }

  std::unique_ptr<ReadableFile> openForRead(const fs::path& path) const override {
    FileDescriptor fd = openPlace(placeOf(path), O_RDONLY);
    if (!fd.valid()) fail(errno, "open", path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail(errno, "stat", path);
    if (S_ISDIR(info.st_mode)) fail(EISDIR, "open", path);
    if (!S_ISREG(info.st_mode)) fail(EACCES, "open", path);
    return std::make_unique<HostReadableFile>(std::move(fd), static_cast<std::uint64_t>(info.st_size), path);
  }

  std::unique_ptr<WritableFile> openForWrite(const fs::path& path) override {
    FileDescriptor fd = openPlace(placeOf(path), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!fd.valid()) fail(errno, "create", path);
    return std::make_unique<HostWritableFile>(std::move(fd), path);
  }

  bool createFolder(const fs::path& folder) override {
    Entry entry;
    if (entryOf(placeOf(folder), entry) && ::mkdirat(entry.folder, entry.name.c_str(), 0755) == 0)
      return true;
    const int error = errno;
    if (error == EEXIST && status(folder).kind == EntryKind::kFolder) return false;
    fail(error, "mkdir", folder);
  }

  void rename(const fs::path& from, const fs::path& to) override {
    const Place source = placeOf(from), target = placeOf(to);
    Entry a, b;
    // Between the card and anything else nothing is renamed: it would not stay on the card.
    if (source.beneath != target.beneath) errno = EXDEV;
    bool found = source.beneath == target.beneath && entryOf(source, a);
    // A file put in place beside its temporary name, as most are: its folder is opened once.
    if (found && source.beneath && sameFolder(source.path, target.path)) {
      b.folder = a.folder;
      b.name = target.path.substr(target.path.rfind('/') + 1);
    } else if (found) {
      found = entryOf(target, b);
    }
    if (!found || ::renameat(a.folder, a.name.c_str(), b.folder, b.name.c_str()) != 0)
      fail(errno, "rename", from.string() + " to " + to.string());
  }

  bool remove(const fs::path& path) override {
    Entry entry;
    if (entryOf(placeOf(path), entry) && ::unlinkat(entry.folder, entry.name.c_str(), 0) == 0) return true;
    if (errno == ENOENT) return false;
    fail(errno, "unlink", path);
  }

  bool removeFolder(const fs::path& folder) override {
    Entry entry;
    if (entryOf(placeOf(folder), entry) && ::unlinkat(entry.folder, entry.name.c_str(), AT_REMOVEDIR) == 0)
      return true;
    if (errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST) return false;
    fail(errno, "rmdir", folder);
  }

  void flushTogether(const std::vector<fs::path>& paths) override {
    // Each file system of the batch in one sync: what else it holds unwritten goes too, which on
    // a card is little, and the card's allocation table is written once for the batch. A file
    // system without a sync of its own (FAT, exFAT) writes its pages for syncfs but sends the
    // device no cache flush, which an fsync of one of its files does: one file (or folder) of
    // the batch on each file system is synced after it, and then the batch is on the medium.
    // The paths on a held card are its file system's: the held descriptor is synced, and no
    // path of it is looked up to find its file system.
    std::vector<std::pair<dev_t, std::size_t>> devices;  // and the first path there
    std::optional<std::size_t> firstOnCard;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const Place place = placeOf(paths[i]);
      if (place.beneath) {
        if (!firstOnCard) firstOnCard = i;
        continue;
      }
      struct stat info {};
      if (::stat(paths[i].c_str(), &info) != 0) fail(errno, "stat", paths[i]);
      const bool known = std::any_of(devices.begin(), devices.end(),
                                     [&](const auto& device) { return device.first == info.st_dev; });
      if (!known) devices.emplace_back(info.st_dev, i);
    }
    if (firstOnCard) syncFileSystemOf(paths[*firstOnCard]);
    for (const auto& [device, first] : devices) syncFileSystemOf(paths[first]);
  }

  void flushFolder(const fs::path& folder) override {
    const FileDescriptor fd = openPlace(placeOf(folder), O_RDONLY | O_DIRECTORY);
    if (!fd.valid()) fail(errno, "open", folder);
    while (::fsync(fd.get()) != 0) {
      // Some file systems cannot sync a folder; their entries are as safe as they get.
      if (errno == EINVAL || errno == ENOTSUP) return;
      if (errno != EINTR) fail(errno, "fsync", folder);
    }
  }

 private:
  // Whether two paths below a card name entries of one folder (given as written, without "..").
  static bool sameFolder(const std::string& a, const std::string& b) {
    const std::size_t slashA = a.rfind('/'), slashB = b.rfind('/');
    if (slashA == std::string::npos || slashB == std::string::npos || slashA != slashB) return false;
    if (slashA + 1 == a.size() || slashB + 1 == b.size()) return false;
    return a.compare(0, slashA, b, 0, slashB) == 0;
  }

  static bool statOf(const Place& place, struct stat& info) {
    if (!place.beneath) return ::stat(place.path.c_str(), &info) == 0;
    const FileDescriptor fd = openPlace(place, O_PATH);
    return fd.valid() && ::fstat(fd.get(), &info) == 0;
  }

  // The whole file system `path` lies on, then `path` itself: see flushTogether.
  static void syncFileSystemOf(const fs::path& path) {
    const FileDescriptor fd = openPlace(placeOf(path), O_RDONLY);
    if (!fd.valid()) fail(errno, "open", path);
    while (::syncfs(fd.get()) != 0) {
      if (errno != EINTR) fail(errno, "syncfs", path);
    }
    while (::fsync(fd.get()) != 0) {
      // A folder some file systems cannot sync: its file system's sync is all there is.
      if (errno == EINVAL || errno == ENOTSUP) break;
      if (errno != EINTR) fail(errno, "fsync", path);
    }
  }

  static std::string probeName() {
    static std::atomic<std::uint64_t> counter{0};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t value =
        (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::string name = ".orlique-write-probe-";
    for (int i = 0; i < 6; ++i, value /= 36) name += digits[value % 36];
    return name;
  }
};

std::mutex& currentMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<FileSystem>& current() {
  static std::shared_ptr<FileSystem> fileSystem;
  return fileSystem;
}

}  // namespace

void FileSystem::flushTogether(const std::vector<fs::path>& paths) { hostFileSystem()->flushTogether(paths); }

bool isWriteProtectionError(int errorNumber) {
  return errorNumber == EROFS || errorNumber == EACCES || errorNumber == EPERM;
}

void createFolders(FileSystem& fileSystem, const fs::path& folder) {
  if (folder.empty() || fileSystem.status(folder).kind == EntryKind::kFolder) return;
  const fs::path parent = folder.parent_path();
  if (parent != folder) createFolders(fileSystem, parent);
  fileSystem.createFolder(folder);
}

fs::path nearestFolder(const FileSystem& fileSystem, fs::path folder, const fs::path& top) {
  while (folder != top && folder.has_relative_path() && fileSystem.status(folder).kind != EntryKind::kFolder)
    folder = folder.parent_path();
  return folder;
}

std::shared_ptr<FileSystem> hostFileSystem() {
  static const std::shared_ptr<FileSystem> host = std::make_shared<HostFileSystem>();
  return host;
}

std::shared_ptr<FileSystem> currentFileSystem() {
  std::shared_ptr<FileSystem> files;
  {
    std::lock_guard lock(currentMutex());
    files = current() ? current() : hostFileSystem();
  }
  return cardCallsNoted(givingUpWhenTold(heldToCard(std::move(files), currentCardHold())));
}

void setCurrentFileSystem(std::shared_ptr<FileSystem> fileSystem) {
  std::lock_guard lock(currentMutex());
  current() = std::move(fileSystem);
}

}  // namespace platform
