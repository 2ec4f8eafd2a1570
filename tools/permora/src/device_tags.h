#pragma once
// Whether a block device carries a tag an fstab line names it by (LABEL=, UUID=, PARTLABEL=,
// PARTUUID=), as its first blocks and its disk's partition table tell now: mount(8) mounts
// whichever device carries the tag when a user asks.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace permora {

// The tag names mount(8) knows; ID= names a link of /dev/disk/by-id, not something on the device.
bool isDeviceTag(std::string_view name);

enum class TagMatch {
  kCarries,
  kDoesNot,
  kUntold,  // the device could not be found or read
};

// A tag's value as an fstab line spells it, without the one pair of quotes it may stand in.
std::string unquotedTagValue(const std::string& written);

// Whether `device` carries the tag. Only a device that reads no file is read: one that reads a file
// (a loop device, a partition of one, a device built on one) or whose making sysfs cannot tell is
// left untold, as its reads could wait on a user's file system.
TagMatch deviceCarriesTag(dev_t device, const std::string& name, const std::string& value);

// The same, read from the device whatever it reads.
TagMatch readDeviceTag(dev_t device, const std::string& name, const std::string& value);

}  // namespace permora
