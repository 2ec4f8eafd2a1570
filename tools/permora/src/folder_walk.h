#pragma once
// Finds the folder a path names the way a program run by root must: one component at a time from
// the root, never letting the system follow a link on its own. A link is read and followed only
// where no user but root could have aimed it: once the walk has entered a folder of a user other
// than root, every later folder and link must be that user's, for he could have swapped any of
// them for a link to a folder that is not his.

#include <string>

#include "platform/file_descriptor.h"

namespace permora {

// Opens the folder at `path` (relative paths start at the working folder), walking from `root`
// (an open folder standing for "/"). Gives a descriptor opened for reading, or an invalid one with
// errno set: ELOOP when a step would pass from one user's folder to another's (or too many links),
// ENOTDIR when the last component is a link or no folder, EINVAL when it is "..", and what the
// system says for a missing or unreachable component.
platform::FileDescriptor openFolderSafely(int root, const std::string& path);

}  // namespace permora
