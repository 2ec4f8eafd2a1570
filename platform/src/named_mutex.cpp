#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "platform/system_error.h"

namespace platform {
namespace {

bool isGlobal(std::string_view name) { return name.substr(0, 7) == "Global\\"; }

// The folder must be a real directory (not a link someone planted) that nobody else can rename
// our lock files in: private for the user's folder, sticky when shared by all users.
void prepareFolder(const std::filesystem::path& folder, bool global) {
  if (::mkdir(folder.c_str(), global ? 01777 : 0700) == 0) {
    if (global && ::chmod(folder.c_str(), 01777) != 0) throw SystemError(errno, "chmod " + folder.string());
  } else if (errno != EEXIST) {
    throw SystemError(errno, "mkdir " + folder.string());
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) throw SystemError(errno, "lstat " + folder.string());
  const bool othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  const bool safe = S_ISDIR(st.st_mode) && (global ? !othersMayWrite || (st.st_mode & S_ISVTX) != 0
                                                   : st.st_uid == ::geteuid() && !othersMayWrite);
  if (!safe) throw SystemError(EACCES, "unsafe lock folder " + folder.string());
}

int openLockFile(const std::filesystem::path& file, bool global) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, global ? 0666 : 0600);
  if (fd < 0) throw SystemError(errno, "open " + file.string());
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno ? errno : EINVAL;
    ::close(fd);
    throw SystemError(error, "lock file " + file.string());
  }
  // Other users must be able to open a machine-wide lock despite our umask; only the owner can
  // change the mode, and a file someone else made is theirs to keep open.
  if (global && st.st_uid == ::geteuid()) ::fchmod(fd, 0666);
  return fd;
}

// Every open handle holds a read lock on byte 0; a write-lock probe then finds the others.
// Open-file-description locks belong to the descriptor, so handles in one process see each other
// and closing one descriptor leaves the other handles' locks alone. They are independent of the
// flock() that carries ownership.
bool markOpenAndProbeOthers(int fd, const std::filesystem::path& file) {
  struct flock range {};
  range.l_type = F_RDLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &range) != 0) throw SystemError(errno, "fcntl F_OFD_SETLK " + file.string());
  range = {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &range) != 0) throw SystemError(errno, "fcntl F_OFD_GETLK " + file.string());
  return range.l_type != F_UNLCK;
}

}  // namespace

NamedMutex::NamedMutex(std::string_view name) : name_(name) {
  if (name_.empty()) return;
  lockFile_ = namedMutexPath(name_);
  prepareFolder(lockFile_.parent_path(), isGlobal(name_));
  fd_ = openLockFile(lockFile_, isGlobal(name_));
  try {
    alreadyExisted_ = markOpenAndProbeOthers(fd_, lockFile_);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

NamedMutex::~NamedMutex() {
  if (depth_ > 0 && fd_ >= 0) {
    (void)::ftruncate(fd_, 0);
    ::flock(fd_, LOCK_UN);
  }
  if (fd_ >= 0) ::close(fd_);
}

WaitResult NamedMutex::tryLock() {
  std::lock_guard lock(state_);
  const std::thread::id self = std::this_thread::get_id();
  if (depth_ > 0) {
    if (owner_ != self) return WaitResult::Timeout;
    ++depth_;
    return WaitResult::Signalled;
  }
  bool abandoned = false;
  if (fd_ >= 0) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK || errno == EINTR) return WaitResult::Timeout;
      throw SystemError(errno, "flock " + lockFile_.string());
    }
    // An owner writes its process id into the file and empties it on release; a process that
    // died holding the lock leaves its id behind.
    char mark[32];
    abandoned = ::pread(fd_, mark, sizeof mark, 0) > 0;
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
      const int error = errno;
      ::flock(fd_, LOCK_UN);
      throw SystemError(error, "write " + lockFile_.string());
    }
  }
  owner_ = self;
  depth_ = 1;
  return abandoned ? WaitResult::Abandoned : WaitResult::Signalled;
}

WaitResult NamedMutex::lock(std::uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    const WaitResult result = tryLock();
    if (result != WaitResult::Timeout) return result;
    if (timeoutMs != kInfinite) {
      const auto now = Clock::now();
      if (now >= deadline) return WaitResult::Timeout;
      std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    } else {
      std::this_thread::sleep_for(pause);
    }
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

bool NamedMutex::unlock() {
  std::lock_guard lock(state_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
  if (--depth_ > 0) return true;
  owner_ = {};
  if (fd_ >= 0) {
    (void)::ftruncate(fd_, 0);
    ::flock(fd_, LOCK_UN);
  }
  return true;
}

void NamedMutex::letGo() {
  std::lock_guard lock(state_);
  if (fd_ < 0) return;
  if (depth_ > 0) {
    (void)::ftruncate(fd_, 0);
    ::flock(fd_, LOCK_UN);
  }
  depth_ = 0;
  owner_ = {};
  // Nor is the handle open for another's probe any more.
  struct flock range {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  (void)::fcntl(fd_, F_OFD_SETLK, &range);
}

bool NamedMutex::ownedByCurrentThread() const {
  std::lock_guard lock(state_);
  return depth_ > 0 && owner_ == std::this_thread::get_id();
}

}  // namespace platform
