#pragma once
// File systems that keep no owners or permissions (FAT, exFAT): every file and folder there shows
// the owner and permissions its mount options give, and no chmod or access list can change them.

#include <string>

namespace permora {

// The kind of the file system the open file `fd` lies on ("exfat", "vfat") when it keeps no owners
// or permissions; empty when it does, or when its kind cannot be told. The kind is the type the
// mount table gives, or for a FUSE mount that does not name it, what its block device holds.
std::string ownerlessFileSystemOf(int fd);

}  // namespace permora
