#pragma once
// Where another thread of this process stands, for tests that must act while it waits: a thread
// that sleeps in the kernel (on a lock, an event or a read) has reached its wait.

#include <sys/types.h>

#include <chrono>

namespace testsupport {

// The kernel's id of the calling thread.
pid_t currentThreadId();

// Waits up to `limit` (longer under the brakes) until thread `tid` of this process sleeps; false
// when it never did (or has ended).
bool waitUntilAsleep(pid_t tid, std::chrono::milliseconds limit);

}  // namespace testsupport
