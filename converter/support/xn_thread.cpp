#include "support/xn_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "support/xn_exception.h"

namespace tilewright {
namespace {

// Serialises every Start of the process, so two starts never interleave their checks.
std::mutex& startLock() {
  static std::mutex lock;
  return lock;
}

// Nice value for the thread priorities below normal (-1, -2, -15); raising a thread's priority
// needs privileges a desktop program does not have, so higher priorities run as normal.
int niceFor(int priority) {
  switch (priority) {
    case -1:
      return 5;
    case -2:
      return 10;
    case -15:
      return 19;
    default:
      return 0;
  }
}

}  // namespace

XnThread::~XnThread() { CancelAndJoin(); }

int XnThread::MappedPriority(int priority) {
  switch (priority) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 15;
    case -1:
      return -1;
    case -2:
      return -2;
    case -3:
      return -15;
    default:
      return 0;
  }
}

bool XnThread::Start(int priority) {
  std::lock_guard<std::mutex> start(startLock());
  std::lock_guard<std::mutex> state(stateMutex_);
  if (running_ || cancelEvent_) return false;
  if (thread_.joinable()) thread_.join();  // an ended run's thread
  cancelEvent_ = std::make_shared<CancelEvent>();
  running_ = true;
  try {
    thread_ = std::thread(&XnThread::Procedure, this, MappedPriority(priority));
  } catch (const std::system_error&) {
    running_ = false;
    cancelEvent_.reset();
    return false;
  }
  return true;
}

void XnThread::Procedure(int priority) {
  if (const int nice = niceFor(priority); nice != 0) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);  // best effort
  }
  int result;
  try {
    result = Run();
  } catch (const XnException&) {
    result = 0;  // XnThreadAborted among them
  } catch (...) {
    result = -1;
  }
  std::lock_guard<std::mutex> state(stateMutex_);
  cancelEvent_.reset();
  exitCode_ = result;
  running_ = false;
  ended_.notify_all();
}

bool XnThread::Wait(unsigned ms) {
  std::unique_lock<std::mutex> state(stateMutex_);
  if (!running_ && !thread_.joinable()) return true;
  if (thread_.get_id() == std::this_thread::get_id()) return false;  // a thread cannot wait for itself
  const auto ended = [this] { return !running_; };
  if (ms == 0) {
    ended_.wait(state, ended);
  } else if (!ended_.wait_for(state, std::chrono::milliseconds(ms), ended)) {
    return false;
  }
  if (thread_.joinable()) thread_.join();  // the procedure has finished; only its return is left
  return true;
}

bool XnThread::Suspend() { return false; }
bool XnThread::Resume() { return false; }
bool XnThread::Terminate() { return false; }

bool XnThread::Cancel() {
  std::shared_ptr<CancelEvent> event;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    if (!running_) return false;
    event = cancelEvent_;
  }
  if (event) {
    std::lock_guard<std::mutex> lock(event->mutex);
    event->set = true;
    event->signalled.notify_all();
  }
  return true;
}

bool XnThread::CancelAndWait(unsigned ms) {
  Cancel();
  return Wait(ms);
}

void XnThread::CancelAndJoin() {
  Cancel();
  Wait(0);
}

bool XnThread::IsRunning() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return running_;
}

int XnThread::ExitCode() const {
  std::lock_guard<std::mutex> state(stateMutex_);
  return exitCode_;
}

void XnThread::CheckCancel(unsigned ms) {
  std::shared_ptr<CancelEvent> event;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    event = cancelEvent_;
  }
  if (!event) throw XnWINAPI(EBADF);  // no run to belong to
  std::unique_lock<std::mutex> lock(event->mutex);
  if (ms != 0) {
    event->signalled.wait_for(lock, std::chrono::milliseconds(ms), [&] { return event->set; });
  }
  if (event->set) throw XnThreadAborted();
}

}  // namespace tilewright
