#pragma once
// The file system a thread running on a pinned card (CardRun) is given: every change it asks for
// is made only while the drive still leads to the run's card.

#include <memory>

#include "platform/file_system.h"

namespace platform {

// `files` as the calling thread may use it: held to its run's card, or `files` itself outside a
// run.
std::shared_ptr<FileSystem> heldToRunCard(std::shared_ptr<FileSystem> files);

}  // namespace platform
