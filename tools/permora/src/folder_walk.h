#pragma once
// Finds the folder a path names the way a program run by root must: one component at a time from
// the root, never letting the system follow a link on its own. Each step is judged by who could
// have decided where it leads: the owner of the folder it is taken in; whoever else may rename or
// replace that folder's entries (in a folder others may write in, any of them, unless the sticky
// bit keeps each entry its owner's: then the entry's owner); and the owner of a link. A link in a
// folder others may write in is never followed, whoever owns it: its owner is whoever made it, not
// whoever put it there, and moving it there needs only the right to write in the folder.
//
// On a file system whose recorded owners root cannot vouch for (see mount_doubts.h) no link is
// followed either, whoever it is recorded as owned by: a disk image says whatever its maker wrote.
// Its folders are judged as anywhere else, by the owners recorded. A mount for all of which a
// user's program may answer (a user's FUSE mount, or one the mount table cannot tell) is not
// stepped onto at all, and that is judged from the table before anything is asked of it: the
// program could keep any call waiting for as long as it liked.
//
// Once anyone but root could have decided a step, the walk is in his hands: every later step must
// be his or root's alone, and the folder found must be his, for he could have aimed the path at
// any folder. A link the process file system shows is refused as
// well: its text names where an object is, not the way anybody took to it.

#include <string>

#include "platform/file_descriptor.h"
#include "walk_refusal.h"

namespace permora {

// The working folder as the user's shell spells it: $PWD when it is absolute and names the very
// folder the process works in; empty otherwise. Only this spelling tells through which links the
// user reached his working folder; the system keeps just where it is.
std::string shellWorkingFolder();

// Opens the folder at `path`, walking from `root` (an open folder standing for "/"); a relative
// path starts at `workingFolder`, the shell's spelling of the working folder, walked by the same
// rule. Gives a descriptor opened for reading, or an invalid one with errno set: ELOOP when the
// walk is refused (see above; also too many links), ENOTDIR when the last component is a link or
// no folder, EINVAL when it is "..", EXDEV when `workingFolder` no longer leads to the working
// folder, and what the system says for a missing or unreachable component. `why` tells, for each
// refusal of the walk's own, which step was refused and why; it stays empty for the system's own
// failures.
platform::FileDescriptor openFolderSafely(int root, const std::string& path, const std::string& workingFolder,
                                          WalkRefusal& why);

}  // namespace permora
