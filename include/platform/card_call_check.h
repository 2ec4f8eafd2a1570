#pragma once
// The test build's check that the window's thread never calls a card. Every call that reaches a
// card passes here: each call of the process's file system on a path on a card (a removable drive's
// folder, or a card a thread holds), a card's root held, and each call of the card readers that
// read a card through descriptors of their own (giveUpIfTold). With the check on, in a build with
// the tests and ORLIQUE_TEST_CARD_CALL_CHECK=1 (ctest sets it for every test), such a call made on
// the window's thread prints what it was, with the calls that led to it, and ends the process
// there: the test that made it fails, naming the call. A build without the tests has none of it:
// the calls return at once and read no variable.

#include <filesystem>
#include <memory>

#include "platform/file_system.h"
#include "platform/platform_export.h"

namespace platform {

// Whether the calling thread is the window's thread; the user-interface layer gives it as it loads.
using WindowThreadTest = bool (*)();
PLATFORM_EXPORT void setWindowThreadTest(WindowThreadTest test);

// A call that reaches the card `path` lies on (any path on a card). An empty path: a call to a card
// whatever it names.
PLATFORM_EXPORT void noteCardCall(const char* call, const std::filesystem::path& path = {});

// `files` with every call on a card noted, when the check is on; else `files` itself.
PLATFORM_EXPORT std::shared_ptr<FileSystem> cardCallsNoted(std::shared_ptr<FileSystem> files);

}  // namespace platform
