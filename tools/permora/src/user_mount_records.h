#pragma once
// What the system's records of mounts say of a user's hand in one: the kernel's table does not
// keep the options that let users mount (they are for mount(8) alone), so they are read where it
// keeps them: /etc/fstab, whose line for a folder may let users mount there, and libmount's
// record of the mounts users made (/run/mount/utab).

#include <string>

#include "platform/mount_info.h"

namespace permora {

enum class UserMountRecord {
  kNone,        // neither record tells of a user's hand in the mount
  kFound,       // `option` names the option that tells of it ("user", "users", "user=alice"...)
  kUnreadable,  // a record that exists could not be read
};

UserMountRecord userMountRecord(const platform::MountInfoEntry& mount, std::string& option);

}  // namespace permora
