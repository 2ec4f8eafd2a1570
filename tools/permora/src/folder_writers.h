#pragma once
// Who besides a folder's owner may write in it, as its access list tells: the owning group, each
// named user and group whose entry lets him write (within the list's mask), or everyone. Without
// an extended list the permission bits are that list.

#include <sys/stat.h>

#include <vector>

#include "walk_refusal.h"

namespace permora {

// The writers of the folder `fd` holds (described by `folder`), everyone first. False when its
// access list cannot be read.
bool writersOf(int fd, const struct stat& folder, std::vector<Writer>& writers);

}  // namespace permora
