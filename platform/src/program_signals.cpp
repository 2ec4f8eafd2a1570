#include "platform/program_signals.h"

#include <pthread.h>

#include <csignal>
#include <system_error>
#include <thread>

namespace platform {
namespace {

constexpr int kTermination[3] = {SIGTERM, SIGINT, SIGHUP};

// Set before any static object is made, so nothing here may need one. The mask the program was
// started with, and the termination signals it blocked itself on top of it.
sigset_t startMask;
sigset_t blockedByUs;
bool blocked = false;

// The thread of their own: it waits for the termination signals, and for nothing else, for the
// program's whole life, so that a handler runs as a signal comes, whatever the other threads wait
// for.
void takeTheSignals() {
  sigset_t waitingFor;
  pthread_sigmask(SIG_SETMASK, nullptr, &waitingFor);
  for (const int signal : kTermination)
    if (sigismember(&blockedByUs, signal)) sigdelset(&waitingFor, signal);
  for (;;) sigsuspend(&waitingFor);
}

}  // namespace

void blockTerminationSignals() {
  sigset_t termination;
  sigemptyset(&termination);
  for (const int signal : kTermination) sigaddset(&termination, signal);
  if (pthread_sigmask(SIG_BLOCK, &termination, &startMask) != 0) return;
  blocked = true;
  sigemptyset(&blockedByUs);
  for (const int signal : kTermination)
    if (!sigismember(&startMask, signal)) sigaddset(&blockedByUs, signal);
}

void takeTerminationSignalsOnAThreadOfTheirOwn() {
  try {
    std::thread taker(takeTheSignals);
    pthread_setname_np(taker.native_handle(), "signals");
    taker.detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &blockedByUs, nullptr);
  }
}

void startWithTheSignalsWeWereStartedWith(const std::function<void()>& start) {
  // Without the first block (a test's own process), the thread's mask is the one it started with.
  sigset_t before;
  const bool restored = blocked && pthread_sigmask(SIG_SETMASK, &startMask, &before) == 0;
  try {
    start();
  } catch (...) {
    if (restored) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  if (restored) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace platform
