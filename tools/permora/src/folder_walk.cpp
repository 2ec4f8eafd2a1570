#include "folder_walk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

namespace permora {
namespace {

using platform::FileDescriptor;

// Links followed on one walk before it is taken for a loop, as the system counts them.
constexpr int kMaxLinks = 40;

bool sameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A step from `from` to `to` may not pass from one user's folder to another owner's object: only
// a step out of root's folders may change the owner.
bool unsafeStep(const struct stat& from, const struct stat& to) {
  return from.st_uid != 0 && from.st_uid != to.st_uid;
}

FileDescriptor failWith(int error) {
  errno = error;
  return FileDescriptor();
}

// The path with trailing separators and "." components taken off: they name the same folder, and
// the folder itself, not what a link there points at, must be the last component. A last ".." is
// refused: the folder it reaches depends on the components before it, so it is not plainly the
// one the user named.
bool folderAsNamed(std::string_view path, std::string& folder) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() < 2 || !path.ends_with("/.")) break;
    path.remove_suffix(1);
  }
  if (path == ".." || path.ends_with("/..")) return false;
  folder = path;
  return true;
}

// The next component of `rest` (skipping separators); empty at the end.
std::string_view takeComponent(std::string_view& rest) {
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  const std::size_t end = rest.find('/');
  const std::string_view name = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return name;
}

bool onlySeparators(std::string_view rest) { return rest.find_first_not_of('/') == std::string_view::npos; }

// Opens for reading the folder an O_PATH descriptor holds, through its name under /proc, taken
// only when /proc is the process file system.
FileDescriptor reopenForReading(int pathFd) {
  struct statfs procfs;
  if (::statfs("/proc/self/fd", &procfs) != 0) return FileDescriptor();
  if (procfs.f_type != PROC_SUPER_MAGIC) return failWith(EXDEV);
  const std::string name = "/proc/self/fd/" + std::to_string(pathFd);
  FileDescriptor folder(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat held, opened;
  if (!folder.valid()) return folder;
  if (::fstat(pathFd, &held) != 0 || ::fstat(folder.get(), &opened) != 0) return FileDescriptor();
  if (!sameObject(held, opened)) return failWith(EXDEV);
  return folder;
}

}  // namespace

FileDescriptor openFolderSafely(int root, const std::string& path) {
  std::string named;
  if (!folderAsNamed(path, named)) return failWith(EINVAL);
  if (named.empty()) return failWith(ENOENT);
  if (named.front() != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return FileDescriptor();
    named = std::string(cwd) + (named == "." ? "" : "/" + named);
  }

  struct stat rootStat;
  if (::fstat(root, &rootStat) != 0) return FileDescriptor();
  FileDescriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) return current;
  struct stat currentStat = rootStat;

  std::string todo = named;
  int linksFollowed = 0;
  for (;;) {
    std::string_view rest = todo;
    const std::string name(takeComponent(rest));
    if (name.empty()) break;
    const bool last = onlySeparators(rest);
    std::string remaining(rest);

    if (name == ".") {
      todo = remaining;
      continue;
    }
    if (name == "..") {
      // The walk's root has no parent of its own: ".." there stays, as at "/".
      if (!sameObject(currentStat, rootStat)) {
        FileDescriptor parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat parentStat;
        if (!parent.valid() || ::fstat(parent.get(), &parentStat) != 0) return FileDescriptor();
        if (unsafeStep(currentStat, parentStat)) return failWith(ELOOP);
        current = std::move(parent);
        currentStat = parentStat;
      }
      todo = remaining;
      continue;
    }

    FileDescriptor child(::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat childStat;
    if (!child.valid() || ::fstat(child.get(), &childStat) != 0) return FileDescriptor();
    if (unsafeStep(currentStat, childStat)) return failWith(ELOOP);

    if (S_ISLNK(childStat.st_mode)) {
      // The folder named must be the last component itself, never what a link there points at.
      if (last) return failWith(ENOTDIR);
      if (++linksFollowed > kMaxLinks) return failWith(ELOOP);
      // The link's own size is not trusted (some file systems report 0): a buffer of the longest
      // path, and a target that fills it is too long.
      std::string target(PATH_MAX, '\0');
      const ssize_t got = ::readlinkat(child.get(), "", target.data(), target.size());
      if (got < 0) return FileDescriptor();
      if (got == 0) return failWith(ENOENT);
      if (static_cast<std::size_t>(got) >= target.size()) return failWith(ENAMETOOLONG);
      target.resize(static_cast<std::size_t>(got));
      if (target.front() == '/') {
        // An absolute link leads back to the root: a step like any other.
        if (unsafeStep(currentStat, rootStat)) return failWith(ELOOP);
        current = FileDescriptor(::fcntl(root, F_DUPFD_CLOEXEC, 0));
        if (!current.valid()) return current;
        currentStat = rootStat;
      }
      todo = target + "/" + remaining;
      continue;
    }
    if (!S_ISDIR(childStat.st_mode)) return failWith(ENOTDIR);
    current = std::move(child);
    currentStat = childStat;
    todo = remaining;
  }
  return reopenForReading(current.get());
}

}  // namespace permora
