#include "folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_system_kind.h"
#include "folder_writers.h"
#include "mount_doubts.h"
#include "path_steps.h"
#include "process_files.h"

namespace permora {
namespace {

using platform::FileDescriptor;
using Reason = WalkRefusal::Reason;

// Links followed on one walk before it is taken for a loop, as the system counts them.
constexpr int kMaxLinks = 40;

bool sameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// Opens for reading the folder an O_PATH descriptor holds, through its name under /proc.
FileDescriptor reopenForReading(int pathFd) {
  std::string name;
  if (!pathOfDescriptor(pathFd, name)) return FileDescriptor();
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
  explicit Walk(WalkRefusal& why) : why_(why) {}

  bool start(int root) {
    // The walk's root is the administrator's to name, whatever it lies on.
    root_.fd = FileDescriptor(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    root_.path = "/";
    if (!root_.fd.valid() || ::fstat(root_.fd.get(), &root_.stat) != 0) return false;
    if (!mountIdOf(root_.fd.get(), root_.mountId)) root_.mountId = 0;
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
        if (!sameObject(current_.stat, root_.stat)) {
          Place parent;
          if (!enter(FileDescriptor(::openat(current_.fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)),
                     parentOf(current_.path), parent))
            return false;
          // Where a folder lies is decided by whoever may move it.
          if (!judge(parent, current_, false)) return false;
          current_ = std::move(parent);
        }
        todo = remaining;
        continue;
      }

      Place child;
      if (!enter(FileDescriptor(::openat(current_.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)),
                 joined(current_.path, name), child))
        return false;
      const bool link = S_ISLNK(child.stat.st_mode);
      // The links of the process file system (/proc/self/cwd, /proc/<pid>/root...) lead to objects
      // the system keeps, whatever way a process took to them.
      if (link && onProcessFileSystem(child.fd.get())) return refuse(Reason::kProcessLink, ELOOP, child.path);
      if (!judge(current_, child, link)) return false;

      if (link) {
        // The folder named must be the last component itself, never what a link there points at.
        if (last && namesFolder) return refuse(Reason::kLastIsLink, ENOTDIR, child.path);
        if (++linksFollowed_ > kMaxLinks) return refuse(Reason::kTooManyLinks, ELOOP, child.path);
        // The link's own size is not trusted (some file systems report 0): a buffer of the longest
        // path, and a target that fills it is too long.
        std::string target(PATH_MAX, '\0');
        const ssize_t got = ::readlinkat(child.fd.get(), "", target.data(), target.size());
        if (got < 0) return false;
        if (got == 0) return fail(ENOENT);
        if (static_cast<std::size_t>(got) >= target.size()) return fail(ENAMETOOLONG);
        target.resize(static_cast<std::size_t>(got));
        // An absolute link leads back to the root, a folder no user but root decides.
        if (target.front() == '/' && !toRoot()) return false;
        todo = target + "/" + remaining;
        continue;
      }
      if (!S_ISDIR(child.stat.st_mode)) return fail(ENOTDIR);
      current_ = std::move(child);
      todo = remaining;
    }
  }

  // Whether the folder reached is one the walk may end in: any, while no one but root decided a
  // step; else one of whoever's hands it is in.
  bool endsInHoldersFolder() {
    if (holder_.who.kind == Decider::Kind::kRoot) return true;
    Hand owner = handOf(current_, Hand::By::kFolderOwner, current_.path, current_);
    if (owner.who == holder_.who) return true;
    why_.holder = holder_;
    why_.owner = std::move(owner);
    return refuse(Reason::kNotHoldersFolder, ELOOP, current_.path);
  }

  int folder() const { return current_.fd.get(); }
  const struct stat& folderStat() const { return current_.stat; }

 private:
  // An object the walk holds: its descriptor, what it is, the mount it lies on, and its path as
  // walked.
  struct Place {
    FileDescriptor fd;
    struct stat stat {};
    std::uint64_t mountId = 0;
    std::string path;
  };

  static bool fail(int error) {
    errno = error;
    return false;
  }

  bool refuse(Reason reason, int error, const std::string& step) {
    why_.reason = reason;
    why_.step = step;
    return fail(error);
  }

  // Takes `fd` (failed or not) as the object at `path`, next to where the walk stands. A step onto
  // another mount is judged by the mount table before anything is asked of the file system there:
  // a user's program may answer for all of it, and keep every call waiting for as long as it
  // likes.
  bool enter(FileDescriptor fd, const std::string& path, Place& place) {
    place.fd = std::move(fd);
    place.path = path;
    if (!place.fd.valid()) return false;
    if (!mountIdOf(place.fd.get(), place.mountId)) place.mountId = 0;
    if (place.mountId == 0 || place.mountId != current_.mountId) {
      MountDoubts mount = doubtsAboutMountOf(place.fd.get());
      if (mount.mayBeUsersProgram()) {
        why_.mount = std::move(mount);
        return refuse(Reason::kUsersProgramMount, ELOOP, path);
      }
    }
    return ::fstat(place.fd.get(), &place.stat) == 0;
  }

  bool toRoot() {
    current_.fd = FileDescriptor(::fcntl(root_.fd.get(), F_DUPFD_CLOEXEC, 0));
    current_.stat = root_.stat;
    current_.mountId = root_.mountId;
    current_.path = root_.path;
    return current_.fd.valid();
  }

  // Who decides `object` as `by` says: its owner, as its file system records him.
  static Hand handOf(const Place& object, Hand::By by, const std::string& step, const Place& folder) {
    Hand hand;
    hand.by = by;
    hand.step = step;
    hand.folder = folder.path;
    if (object.stat.st_uid != 0) hand.who = {Decider::Kind::kUser, object.stat.st_uid};
    return hand;
  }

  // Judges the step in `folder` to `entry`: who besides root could have decided where it leads.
  bool judge(const Place& folder, const Place& entry, bool link) {
    const std::string& step = entry.path;
    const bool shared = othersMayWrite(folder.fd.get(), folder.stat);
    if (shared) {
      if (link) return refuseIn(folder, Reason::kLinkOthersMayPlace, step);
      if ((folder.stat.st_mode & S_ISVTX) == 0) return refuseIn(folder, Reason::kOthersMayReplace, step);
    }
    // Where root cannot vouch for the owners recorded, a link recorded as anyone's, root's too, may
    // be anyone's doing. Only links are at stake: a folder there lies on that file system and leads
    // nowhere else, and is judged by the owners recorded as on any other.
    if (link) {
      MountDoubts mount = doubtsAboutMountOf(entry.fd.get());
      if (!mount.vouched()) {
        why_.mount = std::move(mount);
        return refuse(Reason::kLinkOnDoubtedMount, ELOOP, step);
      }
    }
    if (!decidedBy(handOf(folder, Hand::By::kFolderOwner, step, folder))) return false;
    if (shared && !decidedBy(handOf(entry, Hand::By::kEntryOwner, step, folder))) return false;
    return !link || decidedBy(handOf(entry, Hand::By::kLinkOwner, step, folder));
  }

  bool refuseIn(const Place& folder, Reason reason, const std::string& step) {
    why_.folder = folder.path;
    why_.folderMode = folder.stat.st_mode & 07777;
    why_.folderGroup = folder.stat.st_gid;
    if (!writersOf(folder.fd.get(), folder.stat, why_.folderWriters)) why_.folderWriters.clear();
    why_.ownerlessFileSystem = ownerlessFileSystemOf(folder.fd.get());
    return refuse(reason, ELOOP, step);
  }

  // A step `hand` decided is taken only while the walk is in no one else's hands; it puts the walk
  // in his.
  bool decidedBy(Hand hand) {
    if (hand.who.kind == Decider::Kind::kRoot) return true;
    if (holder_.who.kind == Decider::Kind::kRoot) {
      holder_ = std::move(hand);
      return true;
    }
    if (holder_.who == hand.who) return true;
    why_.holder = holder_;
    why_.decider = std::move(hand);
    return refuse(Reason::kAnotherHand, ELOOP, why_.decider.step);
  }

  WalkRefusal& why_;
  Place root_, current_;
  Hand holder_;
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

FileDescriptor openFolderSafely(int root, const std::string& path, const std::string& workingFolder,
                                WalkRefusal& why) {
  why = WalkRefusal();
  std::string named;
  if (!folderAsNamed(path, named)) {
    why.reason = Reason::kLastIsDotDot;
    why.step = path;
    return failWith(EINVAL);
  }
  if (named.empty()) return failWith(ENOENT);
  Walk walk(why);
  if (!walk.start(root)) return FileDescriptor();
  if (named.front() != '/') {
    // The working folder as the user reached it; a link at its end is part of the way there.
    if (workingFolder.empty() || workingFolder.front() != '/') return failWith(EXDEV);
    struct stat working;
    if (!walk.follow(workingFolder, false) || ::stat(".", &working) != 0) return FileDescriptor();
    if (!sameObject(walk.folderStat(), working)) {
      why.reason = Reason::kWorkingFolderMoved;
      why.step = workingFolder;
      return failWith(EXDEV);
    }
  }
  if (!walk.follow(named, true) || !walk.endsInHoldersFolder()) return FileDescriptor();
  return reopenForReading(walk.folder());
}

}  // namespace permora
