#include "mount_point_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>
#include <utility>

#include "folder_writers.h"
#include "mount_doubts.h"
#include "path_steps.h"
#include "platform/file_descriptor.h"
#include "process_files.h"

namespace permora {
namespace {

using platform::FileDescriptor;
using Kind = MountPointPlace::Kind;

// Links followed on one way before it is taken for a loop, as the system counts them.
constexpr int kMaxLinks = 40;

// The mounts on the way are judged with the records' mount points as written: judged as places,
// each would ask this same question again.
MountDoubts doubtsOnTheWay(int fd) { return doubtsAboutMountOf(fd, MountPointReading::kAsWritten); }

class Way {
 public:
  MountPointPlace follow(const std::string& path) {
    // A mount point relative to wherever the user stands leads wherever he likes.
    if (path.empty() || path.front() != '/' || !toRoot()) return anywhere();
    std::string todo = path;
    for (;;) {
      std::string_view rest = todo;
      const std::string name(takeComponent(rest));
      if (name.empty()) return placeAt(current_);
      const bool last = onlySeparators(rest);
      const std::string remaining(rest);
      todo = remaining;
      if (name == ".") continue;
      if (name == "..") {
        if (current_.path == "/") continue;
        Folder parent;
        if (!open(current_.fd.get(), "..", parentOf(current_.path), parent)) return failed(errno);
        // Where a folder lies is decided by whoever may move it.
        if (!rootsAlone(parent, &current_.stat)) return anywhere();
        current_ = std::move(parent);
        continue;
      }

      Folder entry;
      entry.fd = FileDescriptor(::openat(current_.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      entry.path = joined(current_.path, name);
      if (!entry.fd.valid()) {
        // A missing entry is one anyone who may write in the folder may make.
        const int error = errno;
        return rootsAlone(current_, nullptr) ? failed(error) : anywhere();
      }
      if (!mountIdOf(entry.fd.get(), entry.mountId)) return anywhere();
      // The root of another mount, never a link. One a user's program answers for is asked
      // nothing: it could keep the question waiting, and where it leads on is its own to say.
      if (entry.mountId != current_.mountId && doubtsOnTheWay(entry.fd.get()).mayBeUsersProgram())
        return last && rootsAlone(current_, nullptr) ? MountPointPlace{Kind::kPlace, entry.path} : anywhere();
      if (::fstat(entry.fd.get(), &entry.stat) != 0) return anywhere();
      if (!rootsAlone(current_, &entry.stat)) return anywhere();

      if (S_ISLNK(entry.stat.st_mode)) {
        if (entry.stat.st_uid != 0 || !doubtsOnTheWay(entry.fd.get()).vouched()) return anywhere();
        if (++linksFollowed_ > kMaxLinks) return nowhere();
        std::string target(PATH_MAX, '\0');
        const ssize_t got = ::readlinkat(entry.fd.get(), "", target.data(), target.size());
        if (got < 0 || static_cast<std::size_t>(got) >= target.size()) return anywhere();
        if (got == 0) return nowhere();
        target.resize(static_cast<std::size_t>(got));
        if (target.front() == '/' && !toRoot()) return anywhere();
        todo = target + "/" + remaining;
        continue;
      }
      // At the end of the way, a file may be a mount point too, and a device file is a source.
      if (!S_ISDIR(entry.stat.st_mode)) return last ? placeAt(entry) : nowhere();
      current_ = std::move(entry);
    }
  }

 private:
  struct Folder {
    FileDescriptor fd;
    struct stat stat {};
    std::uint64_t mountId = 0;
    std::string path;
  };

  static MountPointPlace anywhere() { return {Kind::kAnywhere, {}}; }
  static MountPointPlace nowhere() { return {Kind::kNowhere, {}}; }
  static MountPointPlace placeAt(const Folder& reached) {
    return {Kind::kPlace, reached.path, reached.stat.st_mode & S_IFMT, reached.stat.st_rdev};
  }

  // A way that ends at a missing entry names no place now; any other failure leaves it untold.
  static MountPointPlace failed(int error) {
    return error == ENOENT || error == ENOTDIR ? nowhere() : anywhere();
  }

  static bool open(int at, const char* name, const std::string& path, Folder& folder) {
    folder.fd = FileDescriptor(::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC));
    folder.path = path;
    return folder.fd.valid() && mountIdOf(folder.fd.get(), folder.mountId) &&
           ::fstat(folder.fd.get(), &folder.stat) == 0;
  }

  bool toRoot() { return open(AT_FDCWD, "/", "/", current_); }

  // Whether root alone decides what the entry `entry` of `folder` is (null: an entry not looked
  // at): the folder is his, and no one else may write in it, or its sticky bit keeps the entry,
  // which is his, from the others.
  static bool rootsAlone(const Folder& folder, const struct stat* entry) {
    if (folder.stat.st_uid != 0) return false;
    if (!othersMayWrite(folder.fd.get(), folder.stat)) return true;
    return (folder.stat.st_mode & S_ISVTX) != 0 && entry && entry->st_uid == 0;
  }

  Folder current_;
  int linksFollowed_ = 0;
};

}  // namespace

MountPointPlace placeOfMountPoint(const std::string& path) { return Way().follow(path); }

}  // namespace permora
