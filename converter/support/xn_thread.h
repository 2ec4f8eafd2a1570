#pragma once
// A worker-thread wrapper with a cancel event and cancellation points. Linux has no way to
// suspend or kill a thread from outside, so cancelling is cooperative: Cancel() signals the
// event, the worker notices it at its next CheckCancel() and unwinds with XnThreadAborted, and
// the owner joins. Suspend, Resume and Terminate are kept for their callers' sake and report
// failure.
//
// A subclass must stop its thread (CancelAndJoin) in its own destructor: by the time this
// class's destructor runs, the subclass part that Run() works on is gone.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tilewright {

class XnThread {
 public:
  XnThread() = default;
  XnThread(const XnThread&) = delete;
  XnThread& operator=(const XnThread&) = delete;
  virtual ~XnThread();

  // False when a thread is running or an earlier run has not finished its cleanup; priorities
  // 1..3 raise and -1..-3 lower it (raising needs privileges and is skipped without them).
  virtual bool Start(int priority);
  // True at once when no thread runs; else waits for its end, without limit for ms = 0;
  // false on time-out. A thread that has ended is joined here.
  virtual bool Wait(unsigned ms);
  virtual bool Suspend();
  virtual bool Resume();
  // False when no thread runs; otherwise signals the cancel event.
  virtual bool Cancel();
  // No forced termination exists: false.
  virtual bool Terminate();
  virtual int Run() = 0;

  // Cancel, then wait up to ms (0 = no limit); false when the thread is still running.
  bool CancelAndWait(unsigned ms);
  // Cancel and wait without limit.
  void CancelAndJoin();
  bool IsRunning() const;
  // Result of the last finished run: Run's result, 0 after an XnException or -1 after anything
  // else escaped it.
  int ExitCode() const;

  // The thread priority for a Start argument (1 -> 1, 2 -> 2, 3 -> 15, -1 -> -1, -2 -> -2,
  // -3 -> -15, anything else 0).
  static int MappedPriority(int priority);

 protected:
  // Waits up to ms on the cancel event (0 = just test): throws XnThreadAborted when it is set.
  void CheckCancel(unsigned ms = 0);

 private:
  struct CancelEvent {
    std::mutex mutex;
    std::condition_variable signalled;
    bool set = false;
  };

  void Procedure(int priority);

  mutable std::mutex stateMutex_;
  std::condition_variable ended_;
  std::thread thread_;
  bool running_ = false;
  int exitCode_ = 0;
  std::shared_ptr<CancelEvent> cancelEvent_;  // exists from Start to the procedure's cleanup
};

}  // namespace tilewright
