#include "beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

namespace platform {
namespace {

std::atomic<bool> noOpenat2{false};

int openat2Beneath(int base, const char* path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, base, path, &how, sizeof how);
    if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
  }
}

int openatRetrying(int folder, const char* name, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::openat(folder, name, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Without openat2, or where it is refused: each folder on the way opened on its own, never through
// a symbolic link, and ".." refused, so that the walk cannot leave the card either (it refuses
// more than openat2 does: a card's own links too, which FAT cards cannot hold anyway).
FileDescriptor walkBeneath(int base, std::string_view path, int flags, mode_t mode) {
  FileDescriptor folder;
  int at = base;
  std::string_view rest = path;
  std::string last = ".";
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string part(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part == "..") {
      errno = EXDEV;
      return FileDescriptor();
    }
    const bool more = rest.find_first_not_of('/') != std::string_view::npos;
    if (part.empty() || part == ".") {
      if (!more) break;
      continue;
    }
    if (!more) {
      last = part;
      break;
    }
    FileDescriptor next(openatRetrying(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!next.valid()) {
      // A link on the way is refused as such, not taken for something that is no folder.
      struct stat link {};
      if (errno == ENOTDIR && ::fstatat(at, part.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(link.st_mode))
        errno = ELOOP;
      return FileDescriptor();
    }
    folder = std::move(next);
    at = folder.get();
  }
  // O_NOFOLLOW: a link as the last part fails (ELOOP), or with O_PATH is opened as itself, which
  // reads as something that is neither file nor folder.
  return FileDescriptor(openatRetrying(at, last.c_str(), flags | O_NOFOLLOW, mode));
}

}  // namespace

void pretendNoOpenat2ForTests(bool pretend) { noOpenat2 = pretend; }

FileDescriptor openPlace(const Place& place, int flags, mode_t mode) {
  flags |= O_CLOEXEC;
  if (!place.beneath) return FileDescriptor(openatRetrying(place.base, place.path.c_str(), flags, mode));
  const char* path = place.path.empty() ? "." : place.path.c_str();
  if (!noOpenat2) {
    const int fd = openat2Beneath(place.base, path, flags, mode);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return FileDescriptor(fd);
    // Missing on an older system: the walk from now on. Refused with EPERM, as the filters of
    // container and service sandboxes refuse calls they do not know: the walk for this open, which
    // gives the open's own refusal again where EPERM was the system's answer to it (a file that
    // may not be changed).
    if (errno == ENOSYS) noOpenat2 = true;
  }
  return walkBeneath(place.base, path, flags, mode);
}

bool entryOf(const Place& place, Entry& entry) {
  if (!place.beneath) {
    entry.owned = FileDescriptor();
    entry.folder = place.base;
    entry.name = place.path;
    return true;
  }
  std::string_view path = place.path;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  entry.name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (entry.name.empty() || entry.name == "." || entry.name == "..") {
    // The card's root itself, or a name that is no entry of a folder: nothing to make or remove.
    errno = entry.name.empty() ? EBUSY : EINVAL;
    return false;
  }
  if (slash == std::string_view::npos) {
    entry.owned = FileDescriptor();
    entry.folder = place.base;
    return true;
  }
  entry.owned = openPlace(Place{place.base, std::string(path.substr(0, slash)), true}, O_PATH | O_DIRECTORY);
  entry.folder = entry.owned.get();
  return entry.owned.valid();
}

}  // namespace platform
