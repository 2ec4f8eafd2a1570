#pragma once
// The process's file system as a look that may be told to give up uses it (look_give_up.h).

#include <memory>

#include "platform/file_system.h"

namespace platform {

// `files` for the calling thread: when it runs a look that can be told to give up, every read and
// every new change fails with ECANCELED once it is told; otherwise `files` itself.
std::shared_ptr<FileSystem> givingUpWhenTold(std::shared_ptr<FileSystem> files);

}  // namespace platform
