#pragma once
// The signals of a program and of the programs it starts. A program blocks the termination signals
// (SIGTERM, SIGINT, SIGHUP) from its first moment, so that every thread any library starts has them
// blocked, and takes them on a thread of its own that waits for nothing else: the kernel gives a
// signal to a thread that does not block it, and a thread that a card holds in a call (a FUSE
// driver that stopped) would take it and keep it there, its handler never run, until the card
// answers. A program it starts (a browser, a viewer) begins with the signal mask and the signal
// dispositions the program itself was started with, never with what it blocks for itself: one
// that began with the termination signals blocked would outlive a logout, Ctrl+C and a plain kill.

#include <functional>

#include "platform/platform_export.h"

namespace platform {

// Blocks the termination signals in the calling thread, for every thread it starts from then on,
// and notes the mask the program was started with. The program's first act, before the static
// objects of the libraries it links are made (any of them may start a thread): a program's main
// includes platform/termination_signals_first.h, which calls it from the program's .preinit_array.
PLATFORM_EXPORT void blockTerminationSignals();
// Starts the thread that takes the termination signals, which every other thread of the program
// blocks; main's first act. Until a handler is installed (platform/ui/termination_signals.h), and
// after it has gone, a signal does what it did when the program started: the default ends the
// program, an ignored one stays ignored. Without a thread of its own, the calling thread takes the
// signals again.
PLATFORM_EXPORT void takeTerminationSignalsOnAThreadOfTheirOwn();

// Runs `start`, which starts a program from the calling thread (fork and exec, QProcess, the
// desktop's opener), with the calling thread's signal mask as the program was started with, so
// that the program started begins with it; the mask the thread had comes back afterwards. A
// termination signal that comes meanwhile may be taken by the calling thread, which runs its
// handler as the thread of their own does. The dispositions need nothing: exec gives a handled
// signal its default, and the program ignores no signal it was not started with ignored.
PLATFORM_EXPORT void startWithTheSignalsWeWereStartedWith(const std::function<void()>& start);

}  // namespace platform
