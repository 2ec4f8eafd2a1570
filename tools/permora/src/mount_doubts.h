#pragma once
// Whether root can vouch for the owners a file system records, judged by how its mount was made.
//
// The system takes a file system's owners at their word only where nobody but root decided them:
// a set-user-ID program of root's there runs as root. So a mount made for a user, or one whose
// contents come from a file or a program a user may have written, is mounted nosuid and nodev, and
// what it records as root's may be anyone's doing. Root vouches for recorded owners only on a file
// system mounted from a block device that reads no file (neither a loop device, nor a partition of
// one, nor a device built on one), mounted neither nosuid, nor nodev, nor by or for a user; and on
// memory file systems (tmpfs, ramfs), whose owners only the kernel sets, as it makes each entry.
// Everything else is doubted: network file systems, overlays, FUSE, file systems without a block
// device of their own (btrfs, a file system read straight from a file), and any mount whose making
// cannot be told: one the mount table does not list, or lists in a line that does not read as the
// kernel writes it.

#include <string>

namespace permora {

// What was seen of a mount that keeps root from vouching for its file system's owners.
struct MountDoubts {
  enum Doubt : unsigned {
    kUnlisted = 1u << 0,           // the mount table, read whole, lists no such mount (detached since)
    kNoSuid = 1u << 1,             // mounted nosuid
    kNoDev = 1u << 2,              // mounted nodev
    kUserMount = 1u << 3,          // mounted by or for a user, as `userOption` says
    kFuse = 1u << 4,               // a FUSE file system: its program answers what it likes
    kNoBlockDevice = 1u << 5,      // its device number (`deviceNumber`) names no block device
    kReadsFile = 1u << 6,          // the block device it is mounted from reads a file (`backing`)
    kDeviceUnknown = 1u << 7,      // what its block device is could not be told
    kTableUnread = 1u << 8,        // the mount table could not be read, or not the line that may be its
    kRecordsUnreadable = 1u << 9,  // a record of users' mounts (/etc/fstab, mount(8)'s) could not be read
    // A record lets users mount (`userOption`) at a mount point (`userMountPoint`) whose way root
    // alone did not decide, or that cannot be told: the mount may be one made there.
    kUserMountAnywhere = 1u << 10,
  };
  // How the block device mounted reads a file.
  struct FileBacking {
    enum class Through { kLoopDevice, kPartition, kDeviceOnTop };
    Through through = Through::kLoopDevice;
    std::string device;      // the block device mounted ("loop0p1", "dm-0")
    std::string loopDevice;  // the loop device that reads the file ("loop0")
    std::string file;        // the file, as the loop device names it
  };

  unsigned doubts = 0;
  std::string mountPoint;
  std::string fsType;
  std::string source;
  std::string deviceNumber;  // "major:minor"
  std::string userOption;  // kUserMount, kUserMountAnywhere: the option ("user", "users", "user_id=1000"...)
  std::string userMountPoint;  // kUserMountAnywhere: the record's mount point
  FileBacking backing;         // kReadsFile

  bool vouched() const { return doubts == 0; }
  // Whether a user's program may answer for everything on it: a user's FUSE mount, or one of which
  // that cannot be told. A call into it waits for as long as that program likes.
  bool mayBeUsersProgram() const {
    if (doubts & (kUnlisted | kTableUnread)) return true;
    return (doubts & kFuse) && (doubts & (kUserMount | kUserMountAnywhere | kRecordsUnreadable));
  }
};

// How the mount points that the records of users' mounts name are compared with a mount's.
enum class MountPointReading {
  kAsPlaces,   // each as the place its way leads to, links followed (mount_point_place.h)
  kAsWritten,  // as written, escapes undone: for the mounts on such a way, which would otherwise ask
               // the same question again
};

// The doubts about the mount the open file `fd` (any kind, an O_PATH descriptor too) lies on;
// none when root can vouch for the owners its file system records. Never fails: what cannot be
// told is a doubt. Judged from the mount table, the records of users' mounts and sysfs alone: it
// makes no call into the file system itself.
MountDoubts doubtsAboutMountOf(int fd, MountPointReading reading = MountPointReading::kAsPlaces);

}  // namespace permora
