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

// Whether anyone besides the folder's owner may write in it. With an access list, the group's
// permission bits are its mask, which lets write only what the entries give: a folder chmod 775
// whose entries let no one else write is no one else's to change. When the list cannot be read,
// anyone the permission bits let write may.
bool othersMayWrite(int fd, const struct stat& folder);

}  // namespace permora
