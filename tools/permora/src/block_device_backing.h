#pragma once
// What a block device reads, as the kernel's sysfs tells: a disk of the machine, or a file through
// a loop device, whether the device mounted is the loop device itself, a partition of one, or a
// device built on one (device mapper, RAID).

#include "mount_doubts.h"

namespace permora {

enum class BlockDevice {
  kNone,     // the number names no block device (the kernel's own numbers: btrfs, overlays, network)
  kUnknown,  // sysfs cannot tell
  kReadsNoFile,
  kReadsFile,  // `backing` says how
};

BlockDevice examineBlockDevice(unsigned major, unsigned minor, MountDoubts::FileBacking& backing);

}  // namespace permora
