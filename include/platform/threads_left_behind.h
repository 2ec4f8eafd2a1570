#pragma once
// Threads stuck in the kernel, left behind. A thread in a call to a card that never answers (a FUSE
// driver that stopped, a reader in I/O timeouts) cannot be joined and cannot be told to give up:
// its owner waits for it a few seconds at the most, then leaves it behind, detached, owning
// everything it uses and handing nothing back. The process then ends without it: whatever it might
// still reach of the program's static objects is not destroyed under it.

#include <chrono>

#include "platform/platform_export.h"

namespace platform {

// How long an owner waits for a thread it stops: a look told to give up ends at its next call to
// the card, on a card that takes half a second a call well within this. One still running after
// it is stuck in the kernel.
inline constexpr std::chrono::milliseconds kStuckAfter{2000};

// The owner counts a thread as it leaves it behind; the thread says so as its very last act.
PLATFORM_EXPORT void countThreadLeftBehind();
PLATFORM_EXPORT void threadLeftBehindEnded();
// How many threads left behind still run.
PLATFORM_EXPORT int threadsLeftBehind();

// What main returns: `exitCode`, once the program has ended. While a thread left behind still
// runs, the process ends here with `exitCode` instead (its output flushed), without the destructors
// of static objects, which that thread could still reach.
PLATFORM_EXPORT int leaveMain(int exitCode);

}  // namespace platform
