#pragma once
// Where another thread of this process stands, for tests that must act while it waits: a thread
// that sleeps in the kernel (on a lock, an event or a read) has reached its wait. And whether a
// program a test started has ended.

#include <sys/types.h>

#include <chrono>

namespace testsupport {

// The kernel's id of the calling thread.
pid_t currentThreadId();

// Waits up to `limit` (longer under the brakes) until thread `tid` of this process sleeps; false
// when it never did (or has ended).
bool waitUntilAsleep(pid_t tid, std::chrono::milliseconds limit);

// Whether the main thread of process `pid` has ended: the process has gone, or only threads that
// the kernel holds in a call are left of it (a card's that never answers), nothing of it running
// any more.
bool mainThreadEnded(pid_t pid);

// Waits up to `limit` (longer under the brakes) until every thread of process `pid` (a child of
// this one, say) is stopped by a signal; false when one never was (or the process has ended).
// SIGSTOP reaches each thread of a process in its own time: a thread not yet stopped still answers.
bool waitUntilEveryThreadStopped(pid_t pid, std::chrono::milliseconds limit);

}  // namespace testsupport
