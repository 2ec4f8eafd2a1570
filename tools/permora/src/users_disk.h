#pragma once
// Tells a file system a user brought: one whose owners and links are whatever the disk records,
// so that what it records as root's is not root's word.

#include <sys/stat.h>

namespace permora {

// Whether the open file `fd` (described by `object`) lies on a file system a user brought. Gives
// false with errno set when the system cannot tell.
bool onUsersDisk(int fd, const struct stat& object, bool& usersDisk);

}  // namespace permora
