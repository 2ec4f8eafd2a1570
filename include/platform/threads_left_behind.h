#pragma once
// Threads stuck in the kernel, left behind. A thread in a call to a card that never answers (a FUSE
// driver that stopped, a reader in I/O timeouts) cannot be joined and cannot be told to give up:
// its owner waits for it a few seconds at the most, then leaves it behind, detached, owning
// everything it uses and handing nothing back. The process then ends without it: whatever it might
// still reach of the program's static objects is not destroyed under it.

#include <chrono>
#include <functional>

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

// The end of a program, bounded. Once a program's end has begun (its main window closed, or a
// termination signal taken), the process ends within kEndWithin whatever a card does: the user-
// interface thread may wait for a thread that a card which no longer answers holds in the kernel
// (a run writing to it, a map window drawing the sheets it holds), or for a lock such a thread
// holds, and neither can be told to give up nor left behind with what it uses still in place. A
// thread of the program's own then runs `letGo` and ends the process with the exit code given, its
// output flushed, unless main has returned through leaveMain first. A normal end is over long
// before. What the program keeps must be saved before its end begins; `letGo` lets go of what the
// next start needs that a process holds while a thread of it stays in the kernel (its one-instance
// locks), safely on any thread.
inline constexpr std::chrono::milliseconds kEndWithin{2 * kStuckAfter};

// Only a program's main asks for its end to be bounded, as its first act: a test that closes a
// window in its own process is never ended by it.
PLATFORM_EXPORT void boundTheEnd();
// The end begins (once), cut short with `exitCode` after letting go with `letGo`. Called again, it
// only gives the end as it stands now. Does nothing unless the end is bounded.
PLATFORM_EXPORT void endBegins(int exitCode, std::function<void()> letGo);
// What an end cut short does, before it has begun: the program says so as it comes to hold what its
// next start needs, so that an end begun where only a signal handler runs still lets go of it.
PLATFORM_EXPORT void planTheEnd(int exitCode, std::function<void()> letGo);
// The end begins at a termination signal, from its handler: async-signal-safe. The bound runs from
// the signal itself, also while every thread of the program waits (its user-interface thread for a
// card that never answers, say), and ends the process as last planned.
PLATFORM_EXPORT void endBeginsAtASignal();

// What main returns: `exitCode`, once the program has ended. While a thread left behind still
// runs, the process ends here with `exitCode` instead (its output flushed), without the destructors
// of static objects, which that thread could still reach.
PLATFORM_EXPORT int leaveMain(int exitCode);

}  // namespace platform
