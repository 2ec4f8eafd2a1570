#pragma once
// Where a file operation acts: a path the system resolves as usual, or a path below a held
// card's root resolved from the held descriptor without ever leaving it (card_hold.h). Each file
// operation is written once over a Place with the *at system calls.

#include <fcntl.h>
#include <sys/types.h>

#include <string>

#include "platform/file_descriptor.h"

namespace platform {

struct Place {
  int base = AT_FDCWD;  // or the held card's root
  std::string path;     // the path as given, or the path below the card's root ("" for the root)
  bool beneath = false;
};

// Opens the place. Beneath a card: openat2 with RESOLVE_BENEATH, so that no symbolic link and no
// ".." leads off the card (EXDEV), or where the system has no openat2 or a sandbox's filter refuses
// it, each folder on the way opened without following symbolic links at all. Returns an invalid
// descriptor with errno set.
FileDescriptor openPlace(const Place& place, int flags, mode_t mode = 0);

// The folder an entry is in and the entry's name, for mkdirat, renameat and unlinkat: for a place
// beneath a card its parent opened there; else the system's own resolution of the whole path.
struct Entry {
  FileDescriptor owned;
  int folder = AT_FDCWD;
  std::string name;
};
// False with errno set when the parent folder cannot be opened.
bool entryOf(const Place& place, Entry& entry);

// Tests make the system look as if it had no openat2, to see the walk that stands in for it.
void pretendNoOpenat2ForTests(bool pretend);

}  // namespace platform
