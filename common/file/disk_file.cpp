/*
 * Reads and writes a file through a POSIX descriptor and reports failures as FileException. A
 * descriptor of -1 means closed, and transfers, seeks and queries check for that first. Read and
 * Write repeat the system call until the count is met, and position and length are asked of the
 * system rather than cached. Close reports a failure, while Abort, which the destructor and Open
 * use, ignores it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "basalis/file.h"
#include "basalis/file_exception.h"

namespace basalis {

// Open leaves the object closed when it fails, so throwing here leaks no descriptor even though
// the destructor will not run.
DiskFile::DiskFile(const std::filesystem::path& path, unsigned int flags) {
  FileException error(FileException::none, -1, std::string());
  if (!Open(path, flags, &error)) throw error;
}

DiskFile::~DiskFile() { Abort(); }

bool DiskFile::Open(const std::filesystem::path& path, unsigned int flags, FileException* error) {
  // Any file still open is dropped first, so even a failed Open leaves the object closed.
  Abort();
  int oflags = O_CLOEXEC;
  switch (flags & 0x3) {
    case modeWrite:
      oflags |= O_WRONLY;
      break;
    case modeReadWrite:
      oflags |= O_RDWR;
      break;
    default:
      oflags |= O_RDONLY;
      break;
  }
  // An existing file is emptied, not just opened.
  if (flags & modeCreate) oflags |= O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), oflags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved at once, because building the path string below could change errno.
    const int errorNumber = errno;
    if (error != nullptr) {
      *error = FileException(FileException::causeFromErrno(errorNumber), errorNumber, path.string());
    }
    return false;
  }
  // A folder opens read-only on Linux; as a file it is useless, so refuse it here.
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    if (error != nullptr) *error = FileException(FileException::accessDenied, EISDIR, path.string());
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void DiskFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Cleared before closing, so that an exception cannot leave a descriptor behind for the
  // destructor to close a second time.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) FileException::throwErrno(errno, path_.string());
}

void DiskFile::Abort() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void DiskFile::requireOpen() const {
  if (fd_ < 0) throw FileException(FileException::invalidFile, -1, path_.string());
}

unsigned int DiskFile::Read(void* buffer, unsigned int count) {
  requireOpen();
  auto* out = static_cast<char*>(buffer);
  unsigned int done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd_, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FileException::throwErrno(errno, path_.string());
    }
    // Zero means end of file: the caller gets a short count, not an exception.
    if (n == 0) break;
    done += static_cast<unsigned int>(n);
  }
  return done;
}

void DiskFile::Write(const void* buffer, unsigned int count) {
  requireOpen();
  const auto* in = static_cast<const char*>(buffer);
  unsigned int done = 0;
  while (done < count) {
    // A write may accept only part of the data: if 4 of 10 bytes go out, the next pass sends the
    // remaining 6 from in + 4.
    const ssize_t n = ::write(fd_, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FileException::throwErrno(errno, path_.string());
    }
    // Treated as a full disk, since retrying a write that makes no progress could loop forever.
    if (n == 0) FileException::throwErrno(ENOSPC, path_.string());
    done += static_cast<unsigned int>(n);
  }
}

long DiskFile::Seek(long offset, unsigned int from) {
  requireOpen();
  int whence = SEEK_SET;
  if (from == current)
    whence = SEEK_CUR;
  else if (from == end)
    whence = SEEK_END;
  else if (from != begin)
    throw FileException(FileException::badSeek, EINVAL, path_.string());
  const off_t position = ::lseek(fd_, offset, whence);
  if (position < 0) {
    // Every lseek failure here gets the badSeek cause, with errno kept as the detail, instead of
    // going through causeFromErrno.
    throw FileException(FileException::badSeek, errno, path_.string());
  }
  return static_cast<long>(position);
}

long DiskFile::GetPosition() const {
  requireOpen();
  // Moving by 0 from the current place returns the position without changing it.
  const off_t position = ::lseek(fd_, 0, SEEK_CUR);
  if (position < 0) FileException::throwErrno(errno, path_.string());
  return static_cast<long>(position);
}

unsigned long DiskFile::GetLength() const {
  requireOpen();
  struct stat info;
  if (::fstat(fd_, &info) != 0) FileException::throwErrno(errno, path_.string());
  return static_cast<unsigned long>(info.st_size);
}

}  // namespace basalis
