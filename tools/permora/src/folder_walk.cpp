#include "folder_walk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

namespace permora {
namespace {

using platform::FileDescriptor;

// Links followed on one walk before it is taken for a loop, as the system counts them.
constexpr int kMaxLinks = 40;

bool sameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Stands for any of several users other than root.
constexpr uid_t kSeveralUsers = static_cast<uid_t>(-1);

// Who besides root decides something that two users decide: 0 for root alone.
uid_t together(uid_t a, uid_t b) {
  if (a == 0) return b;
  if (b == 0 || a == b) return a;
  return kSeveralUsers;
}

bool othersMayWrite(const struct stat& folder) { return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Who besides root decides what a name in `folder` leads to, while it leads to `found`: the
// folder's owner, and anyone else who may write in the folder, for he may rename the entry away
// and put his own in its place; the sticky bit leaves that to the entry's owner.
uid_t entryDecider(const struct stat& folder, const struct stat& found) {
  if (!othersMayWrite(folder)) return folder.st_uid;
  if ((folder.st_mode & S_ISVTX) == 0) return kSeveralUsers;
  return together(folder.st_uid, found.st_uid);
}

// The links of the process file system (/proc/self/cwd, /proc/<pid>/root...) lead to objects the
// system keeps, whatever way a process took to them.
bool onProcessFileSystem(int fd) {
  struct statfs fileSystem;
  return ::fstatfs(fd, &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC;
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

// One walk from the root through any number of paths, remembering whose hands it is in.
class Walk {
 public:
  bool start(int root) {
    root_ = FileDescriptor(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!root_.valid() || ::fstat(root_.get(), &rootStat_) != 0) return false;
    return toRoot();
  }

  // Walks `path` from where the walk stands. With `namesFolder`, the path names the folder sought:
  // its last component must be that folder itself, never a link to it.
  bool follow(const std::string& path, bool namesFolder) {
    std::string todo = path;
    if (!todo.empty() && todo.front() == '/' && !toRoot()) return false;
    for (;;) {
      std::string_view rest = todo;
      const std::string name(takeComponent(rest));
      if (name.empty()) return true;
      const bool last = onlySeparators(rest);
      std::string remaining(rest);

      if (name == ".") {
        todo = remaining;
        continue;
      }
      if (name == "..") {
        // The walk's root has no parent of its own: ".." there stays, as at "/".
        if (!sameObject(currentStat_, rootStat_)) {
          FileDescriptor parent(::openat(current_.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
          struct stat parentStat;
          if (!parent.valid() || ::fstat(parent.get(), &parentStat) != 0) return false;
          // Where a folder lies is decided by whoever may move it.
          if (!decidedBy(entryDecider(parentStat, currentStat_))) return false;
          current_ = std::move(parent);
          currentStat_ = parentStat;
        }
        todo = remaining;
        continue;
      }

      FileDescriptor child(::openat(current_.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      struct stat childStat;
      if (!child.valid() || ::fstat(child.get(), &childStat) != 0) return false;
      const bool link = S_ISLNK(childStat.st_mode);
      if (link && onProcessFileSystem(child.get())) return fail(ELOOP);
      // Who put a link in a folder others may write in is unknown: its owner is whoever made it,
      // and moving it there needs only the right to write in the folder.
      if (link && othersMayWrite(currentStat_)) return fail(ELOOP);
      const uid_t decider = entryDecider(currentStat_, childStat);
      if (!decidedBy(link ? together(decider, childStat.st_uid) : decider)) return false;

      if (link) {
        // The folder named must be the last component itself, never what a link there points at.
        if (last && namesFolder) return fail(ENOTDIR);
        if (++linksFollowed_ > kMaxLinks) return fail(ELOOP);
        // The link's own size is not trusted (some file systems report 0): a buffer of the longest
        // path, and a target that fills it is too long.
        std::string target(PATH_MAX, '\0');
        const ssize_t got = ::readlinkat(child.get(), "", target.data(), target.size());
        if (got < 0) return false;
        if (got == 0) return fail(ENOENT);
        if (static_cast<std::size_t>(got) >= target.size()) return fail(ENAMETOOLONG);
        target.resize(static_cast<std::size_t>(got));
        // An absolute link leads back to the root, a folder no user but root decides.
        if (target.front() == '/' && !toRoot()) return false;
        todo = target + "/" + remaining;
        continue;
      }
      if (!S_ISDIR(childStat.st_mode)) return fail(ENOTDIR);
      current_ = std::move(child);
      currentStat_ = childStat;
      todo = remaining;
    }
  }

  // Whether the folder reached is one the walk may end in: any, while no user but root decided a
  // step; else one of the user in whose hands the walk is.
  bool endsInDecidersFolder() const {
    if (owner_ == 0 || currentStat_.st_uid == owner_) return true;
    errno = ELOOP;
    return false;
  }

  int folder() const { return current_.get(); }
  const struct stat& folderStat() const { return currentStat_; }

 private:
  static bool fail(int error) {
    errno = error;
    return false;
  }

  bool toRoot() {
    current_ = FileDescriptor(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
    currentStat_ = rootStat_;
    return current_.valid();
  }

  // A step `decider` decided (0: root alone) is taken only while the walk is in no other user's
  // hands; it puts the walk in his.
  bool decidedBy(uid_t decider) {
    if (decider == 0) return true;
    if (decider == kSeveralUsers || (owner_ != 0 && owner_ != decider)) return fail(ELOOP);
    owner_ = decider;
    return true;
  }

  FileDescriptor root_, current_;
  struct stat rootStat_ {};
  struct stat currentStat_ {};
  uid_t owner_ = 0;
  int linksFollowed_ = 0;
};

}  // namespace

std::string shellWorkingFolder() {
  const char* spelt = std::getenv("PWD");
  if (!spelt || spelt[0] != '/') return {};
  struct stat named, working;
  if (::stat(spelt, &named) != 0 || ::stat(".", &working) != 0 || !sameObject(named, working)) return {};
  return spelt;
}

FileDescriptor openFolderSafely(int root, const std::string& path, const std::string& workingFolder) {
  std::string named;
  if (!folderAsNamed(path, named)) return failWith(EINVAL);
  if (named.empty()) return failWith(ENOENT);
  Walk walk;
  if (!walk.start(root)) return FileDescriptor();
  if (named.front() != '/') {
    // The working folder as the user reached it; a link at its end is part of the way there.
    if (workingFolder.empty() || workingFolder.front() != '/') return failWith(EXDEV);
    struct stat working;
    if (!walk.follow(workingFolder, false) || ::stat(".", &working) != 0) return FileDescriptor();
    if (!sameObject(walk.folderStat(), working)) return failWith(EXDEV);
  }
  if (!walk.follow(named, true) || !walk.endsInDecidersFolder()) return FileDescriptor();
  return reopenForReading(walk.folder());
}

}  // namespace permora
