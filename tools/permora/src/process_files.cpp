#include "process_files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <fstream>
#include <limits>

namespace permora {

bool processFileSystemAtProc() {
  struct statfs procfs;
  return ::statfs("/proc", &procfs) == 0 && procfs.f_type == PROC_SUPER_MAGIC;
}

bool onProcessFileSystem(int fd) {
  struct statfs fileSystem;
  return ::fstatfs(fd, &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC;
}

bool pathOfDescriptor(int fd, std::string& path) {
  struct stat opened, named;
  path = "/proc/self/fd/" + std::to_string(fd);
  if (!processFileSystemAtProc()) {
    errno = EXDEV;
    return false;
  }
  if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    errno = EXDEV;
    return false;
  }
  return true;
}

bool mountIdOf(int fd, std::uint64_t& id) {
  struct statx seen {};
  // The mount is the system's to tell: the file system is not asked to bring its details up to date
  // (a FUSE program need not answer).
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_MNT_ID, &seen) == 0 &&
      (seen.stx_mask & STATX_MNT_ID)) {
    id = seen.stx_mnt_id;
    return true;
  }
  // Kernels before statx knew the mount show it with the descriptor's other details.
  if (!processFileSystemAtProc()) return false;
  std::ifstream details("/proc/self/fdinfo/" + std::to_string(fd));
  for (std::string key; details >> key;) {
    if (key == "mnt_id:") return static_cast<bool>(details >> id);
    details.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return false;
}

}  // namespace permora
