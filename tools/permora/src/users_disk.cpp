#include "users_disk.h"

#include <linux/magic.h>
#include <linux/major.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace permora {

// A disk, image or network of a user's is never mounted so that the system honours what it
// records: a set-user-ID program of root's there would make its owner root. So every mount made
// for a user (udisks for removable disks and images, fusermount, the fstab option "user") is nosuid
// and nodev, and a file system mounted so is one the system itself does not take at its word. A
// FUSE file system says whatever its daemon answers, and one read from an image file (a loop
// device) what whoever wrote the file put there. Memory file systems (tmpfs, ramfs), often nosuid
// and nodev too, record no owner the kernel did not set as it made each entry: what they show is
// true.
bool onUsersDisk(int fd, const struct stat& object, bool& usersDisk) {
  struct statfs fileSystem;
  if (::fstatfs(fd, &fileSystem) != 0) return false;
  if (fileSystem.f_type == TMPFS_MAGIC || fileSystem.f_type == RAMFS_MAGIC)
    usersDisk = false;
  else
    usersDisk = fileSystem.f_type == FUSE_SUPER_MAGIC || (fileSystem.f_flags & (ST_NOSUID | ST_NODEV)) != 0 ||
                major(object.st_dev) == LOOP_MAJOR;
  return true;
}

}  // namespace permora
