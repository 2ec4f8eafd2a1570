/*
 * Reports the space on a folder's file system and whether the folder refuses new files. Both
 * queries ask fileFaultFor first, so an injected fault can replace or adjust the real answer.
 * Space comes from statvfs, while write protection is found by creating and deleting a temporary
 * file. Errors that do not answer the question are thrown as SystemError with the operation and
 * folder.
 */
#include "platform/file_probes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace platform {
namespace {

// Only ENOMEDIUM stops the space query; other injected errors leave it running.
void throwIfRemoved(const std::filesystem::path& folder, const char* operation) {
  const auto fault = fileFaultFor(folder);
  if (fault && fault->errorNumber == ENOMEDIUM)
    throw SystemError(ENOMEDIUM, operation + (" " + folder.string()));
}

}  // namespace

bool isWriteProtectionError(int errorNumber) {
  return errorNumber == EROFS || errorNumber == EACCES || errorNumber == EPERM;
}

FileSystemSpace fileSystemSpace(const std::filesystem::path& folder) {
  throwIfRemoved(folder, "statvfs");
  struct statvfs info {};
  while (::statvfs(folder.c_str(), &info) != 0) {
    if (errno != EINTR) throw SystemError(errno, "statvfs " + folder.string());
  }
  // Block counts are in f_frsize units; f_bsize stands in when that is zero. With a unit of 4096,
  // 1000 available blocks give 4096000 bytes.
  const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  FileSystemSpace space;
  space.freeBytes = std::uint64_t{info.f_bavail} * unit;
  space.totalBytes = std::uint64_t{info.f_blocks} * unit;
  space.clusterSize = unit;
  if (const auto fault = fileFaultFor(folder)) {
    if (fault->errorNumber == ENOSPC) space.freeBytes = 0;
    // Applied after the ENOSPC case, so an explicit free size wins over zero.
    if (fault->freeBytes) space.freeBytes = *fault->freeBytes;
  }
  return space;
}

bool isWriteProtected(const std::filesystem::path& folder) {
  // A fault with error number 0 does not decide the result, and the real probe still runs.
  if (const auto fault = fileFaultFor(folder); fault && fault->errorNumber != 0) {
    if (isWriteProtectionError(fault->errorNumber)) return true;
    if (fault->errorNumber == ENOSPC) return false;
    throw SystemError(fault->errorNumber, "write probe in " + folder.string());
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) throw SystemError(errno, "stat " + folder.string());
  if (!S_ISDIR(info.st_mode)) throw SystemError(ENOTDIR, "write probe in " + folder.string());

  std::string probe = (folder / ".orlique-write-probe-XXXXXX").string();
  // mkostemp overwrites the X characters in place, so it needs a writable, null-terminated buffer,
  // which afterwards holds the name to unlink.
  std::vector<char> name(probe.begin(), probe.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (isWriteProtectionError(error)) return true;
    // A full card can still be written once space is freed: it is not protected.
    if (error == ENOSPC || error == EDQUOT) return false;
    throw SystemError(error, "write probe in " + folder.string());
  }
  ::close(fd);
  if (::unlink(name.data()) != 0) {
    const int error = errno;
    if (isWriteProtectionError(error)) return true;
    throw SystemError(error, "remove write probe " + std::string(name.data()));
  }
  return false;
}

}  // namespace platform
