#pragma once
// What the program asks of the process file system (/proc): a path for an open descriptor, for the
// calls that take only a path, and the mount an open file lies on. Each is taken only when /proc
// is the kernel's process file system, never whatever else may be mounted there.

#include <cstdint>
#include <string>

namespace permora {

// A path that reaches the object the descriptor `fd` holds: its name under /proc, used only when
// that name leads to that very object. False with errno set otherwise (EXDEV: /proc is not the
// process file system, or the name leads elsewhere).
bool pathOfDescriptor(int fd, std::string& path);

// The id of the mount the open file `fd` lies on, as the mount table lists it. Asks the system
// alone, never the file system the file lies on.
bool mountIdOf(int fd, std::uint64_t& id);

// Whether `fd` lies on the process file system.
bool onProcessFileSystem(int fd);

// Whether /proc is the process file system.
bool processFileSystemAtProc();

}  // namespace permora
