#pragma once
// What the system's records of mounts say of a user's hand in one: the kernel's table does not
// keep the options that let users mount (they are for mount(8) alone), so they are read where it
// keeps them: /etc/fstab, whose line for a folder may let users mount there, and libmount's
// record of the mounts users made (/run/mount/utab). mount(8) records none of the mounts an fstab
// line lets every user make ("users"), so the fstab line counts whether or not a record names the
// mount.

#include <string>

#include "mount_doubts.h"
#include "platform/mount_info.h"

namespace permora {

enum class UserMountRecord {
  kNone,           // neither record tells of a user's hand in the mount
  kFound,          // `option` names the option that tells of it ("user", "users", "user=alice"...)
  kFoundAnywhere,  // an fstab line lets users mount (`option`) at `mountPoint`, whose way root alone
                   // did not decide: the mount may be one made there
  kUnreadable,     // a record that exists could not be read
};

// An fstab line's mount point is the mount's when it leads to the mount's place (with
// MountPointReading::kAsPlaces) or, either way, when it is spelled as the kernel lists the mount.
UserMountRecord userMountRecord(const platform::MountInfoEntry& mount, MountPointReading reading,
                                std::string& option, std::string& mountPoint);

}  // namespace permora
