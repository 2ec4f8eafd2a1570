#pragma once
// Whether root can vouch for the owners a file system records, judged by how its mount was made.
//
// The system takes a file system's owners at their word only where nobody but root decided them:
// a set-user-ID program of root's there runs as root. So a mount made for a user, or one whose
// contents come from a file or a program a user may have written, is mounted nosuid and nodev, and
// what it records as root's may be anyone's doing. Root vouches for recorded owners only on a file
// system mounted from a block device that reads no file (neither a loop device, nor a partition of
// one, nor a device built on one), mounted neither nosuid, nor nodev, nor by or for a user; and on
// memory file systems (tmpfs, ramfs, the kernel's /dev), whose owners only the kernel and root set,
// as each entry is made. Everything else is doubted: network file systems, overlays, FUSE, file
// systems without a block device of their own (btrfs, a file system read straight from a file),
// and any mount whose making cannot be told: one the mount table does not list, or lists in a line
// that does not read as the kernel writes it.
//
// A mount a user may have made is known by what it is, wherever the table lists it now: a mount of
// a device an fstab line lets users mount (see user_mount_records.h) is doubted at any place, and
// so is every copy or bind of one, made by the kernel's propagation or by root afterwards; lines
// that name no such device (a swap area) doubt nothing.

#include <string>
#include <vector>

namespace permora {

// What was seen of a mount that keeps root from vouching for its file system's owners.
struct MountDoubts {
  enum Doubt : unsigned {
    kUnlisted = 1u << 0,           // the mount table, read whole, lists no such mount (detached since)
    kNoSuid = 1u << 1,             // mounted nosuid
    kNoDev = 1u << 2,              // mounted nodev
    kUserMount = 1u << 3,          // mounted by or for a user, or may have been, as `userHand` says
    kFuse = 1u << 4,               // a FUSE file system: its program answers what it likes
    kNoBlockDevice = 1u << 5,      // its device number (`deviceNumber`) names no block device
    kReadsFile = 1u << 6,          // the block device it is mounted from reads a file (`backing`)
    kDeviceUnknown = 1u << 7,      // what its block device is could not be told
    kTableUnread = 1u << 8,        // the mount table could not be read, or not the line that may be its
    // A record of users' mounts (`unreadableRecords`: /etc/fstab, mount(8)'s own) could not be read.
    kRecordsUnreadable = 1u << 9,
  };
  // How the mount was made by or for a user (kUserMount), or may have been.
  struct UserHand {
    enum class How {
      kUserId,  // FUSE's `option` ("user_id=1000") names the user it was mounted for
      // An fstab line lets users mount (`option`) its device, `source`, which this mount is of,
      // wherever the mount table lists it: the user's own, or a copy or bind of it.
      kDevice,
      kDeviceUntold,  // ...and whether this mount's device carries the line's tag could not be told
      // An fstab line's device, `source`, lies at the end of a way someone besides root decides:
      // through it a user may mount (`option`) any device, this mount's too.
      kAnyDevice,
      // An fstab line lets users mount (`option`) at `target`, where this mount, or the one it is a
      // copy or bind of, lies.
      kPlace,
      // mount(8) recorded (`option`) a user's mount that this one is, or is a copy or bind of.
      kRecorded,
    };
    How how = How::kUserId;
    std::string option;  // the option that lets users mount or tells who did ("users", "user=alice")
    std::string source, target;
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
  UserHand userHand;                        // kUserMount
  std::vector<std::string> unreadableRecords;  // kRecordsUnreadable
  FileBacking backing;                        // kReadsFile

  bool vouched() const { return doubts == 0; }
  // Whether a user's program may answer for everything on it: a user's FUSE mount, or one of which
  // that cannot be told. A call into it waits for as long as that program likes.
  bool mayBeUsersProgram() const {
    if (doubts & (kUnlisted | kTableUnread)) return true;
    return (doubts & kFuse) && (doubts & (kUserMount | kRecordsUnreadable));
  }
};

// How the paths that the records of users' mounts name (mount points, devices) are read.
enum class MountPointReading {
  kAsPlaces,   // each as the place its way leads to, links followed (mount_point_place.h)
  kAsWritten,  // as written, escapes undone: for the mounts on such a way, which would otherwise ask
               // the same question again
};

// The doubts about the mount the open file `fd` (any kind, an O_PATH descriptor too) lies on;
// none when root can vouch for the owners its file system records. Never fails: what cannot be
// told is a doubt. Judged from the mount table, the records of users' mounts, sysfs and the labels
// on block devices that read no file alone: it makes no call into the file system itself, nor
// into one a device reads its file from.
MountDoubts doubtsAboutMountOf(int fd, MountPointReading reading = MountPointReading::kAsPlaces);

}  // namespace permora
