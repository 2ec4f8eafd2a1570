#pragma once
// The file operations that code writing to a card (or any folder it does not own) needs, as one
// seam. The program uses the host's file system; tests put a decorator in front of it that fails
// chosen operations the way a full, write-protected or removed card does, which permission bits
// cannot do for a test running as root. Paths are host paths; drive paths are resolved before.
//
// Every operation throws SystemError carrying the errno and the operation that failed
// ("rename /media/card/.A.DAT.partial"), so callers can turn it into their own error codes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_export.h"

namespace platform {

struct PLATFORM_EXPORT FileSystemSpace {
  std::uint64_t freeBytes = 0;  // available to this (unprivileged) process
  std::uint64_t totalBytes = 0;
  std::uint64_t clusterSize = 0;  // allocation unit: files occupy whole clusters
};

enum class EntryKind { kMissing, kFile, kFolder, kOther };

struct PLATFORM_EXPORT EntryStatus {
  EntryKind kind = EntryKind::kMissing;
  std::uint64_t size = 0;  // bytes of a file
  // When its contents last changed, in nanoseconds since 1970 as the file system keeps it (a FAT
  // card keeps two-second steps); 0 when unknown.
  std::int64_t modifiedNs = 0;
};

struct PLATFORM_EXPORT FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::kOther;  // of the entry itself: a symbolic link is kOther
};

// A file opened for reading; closed when destroyed.
class PLATFORM_EXPORT ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `size` bytes at the current position; fewer only at the end of the file.
  virtual std::size_t read(void* data, std::size_t size) = 0;
  virtual std::uint64_t size() const = 0;
};

// A file opened for writing. Destroying it without close() closes it and drops any error.
class PLATFORM_EXPORT WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all `size` bytes (a short write is retried; a full medium throws ENOSPC).
  virtual void write(const void* data, std::size_t size) = 0;
  // Forces what was written onto the medium (fsync), so that a card pulled out later keeps it.
  virtual void flush() = 0;
  // Closes the file; a write error the system deferred surfaces here.
  virtual void close() = 0;
};

class PLATFORM_EXPORT FileSystem {
 public:
  virtual ~FileSystem() = default;

  // What is at `path`, following symbolic links; kMissing when nothing is (or a parent is no
  // folder). Other failures, such as a removed medium, throw.
  virtual EntryStatus status(const std::filesystem::path& path) const = 0;
  // The entries of a folder except "." and "..", in directory order.
  virtual std::vector<FolderEntry> list(const std::filesystem::path& folder) const = 0;
  // Free space, size and cluster size of the file system holding `folder`.
  virtual FileSystemSpace space(const std::filesystem::path& folder) const = 0;
  // Whether files cannot be written in `folder`: creating and removing a probe file fails with
  // EROFS, EACCES or EPERM. A full file system is not write-protected; a missing folder or a
  // removed medium throws.
  virtual bool isWriteProtected(const std::filesystem::path& folder) const = 0;

  virtual std::unique_ptr<ReadableFile> openForRead(const std::filesystem::path& path) const = 0;
  // Creates the file, or empties an existing one (mode 0644 before the umask).
  virtual std::unique_ptr<WritableFile> openForWrite(const std::filesystem::path& path) = 0;
  // Makes one folder; false when a folder is already there (anything else there throws EEXIST).
  virtual bool createFolder(const std::filesystem::path& folder) = 0;
  // Renames a file over `to`, replacing a file of that name in one step.
  virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Removes a file; false when there was none.
  virtual bool remove(const std::filesystem::path& path) = 0;
  // Removes an empty folder; false when there was none or it is not empty.
  virtual bool removeFolder(const std::filesystem::path& folder) = 0;
  // Forces a folder's entries (files created, renamed or removed in it) onto the medium.
  virtual void flushFolder(const std::filesystem::path& folder) = 0;
  // Forces the bytes of the listed files and the entries of the listed folders onto their medium
  // in one go, through the device's own cache: a batch of files costs one sync of each file
  // system it lies on rather than one each, where on a card each sync rewrites its allocation
  // table and flushes its cache. A file system without a way of its own does it through the
  // host's (the paths are host paths).
  virtual void flushTogether(const std::vector<std::filesystem::path>& paths);
};

// Makes `folder` and each missing parent.
PLATFORM_EXPORT void createFolders(FileSystem& fileSystem, const std::filesystem::path& folder);

// The nearest of `folder` and its parents that is still a folder, `top` at the highest (none when
// empty): removals that emptied and took away a folder changed its parent's entries instead, so
// that is what a sync of them must cover. Throws SystemError where presence cannot be told.
PLATFORM_EXPORT std::filesystem::path nearestFolder(const FileSystem& fileSystem,
                                                    std::filesystem::path folder,
                                                    const std::filesystem::path& top = {});

// Errno values that mean "write-protected".
PLATFORM_EXPORT bool isWriteProtectionError(int errorNumber);

// The host's own file system (POSIX calls).
PLATFORM_EXPORT std::shared_ptr<FileSystem> hostFileSystem();

// The file system card writers use: the host's unless a test replaced it. Process-wide and
// thread-safe; callers fetch it for each piece of work rather than keeping it, so that a
// replacement reaches objects that already exist. On a thread that runs under a card's hold
// (card_hold.h) it is held to that card: what it does on the card it does relative to the held
// folder, and it changes nothing anywhere else.
PLATFORM_EXPORT std::shared_ptr<FileSystem> currentFileSystem();
// Replaces it; an empty pointer restores the host's.
PLATFORM_EXPORT void setCurrentFileSystem(std::shared_ptr<FileSystem> fileSystem);

}  // namespace platform
