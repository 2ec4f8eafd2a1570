/*
 * Queues a call on a window's thread and blocks the calling thread until that call has been
 * destroyed, run or not. A shared guard's destructor reports this through a condition variable,
 * and a count of cancels under the same mutex ends the wait early.
 */
#include "notice_hand_over.h"

#include <QThread>

namespace orlique {
namespace {

// Marks the notice as done when the queued call goes: after it ran, or unrun with its window.
class CallOnExit {
 public:
  explicit CallOnExit(std::function<void()> call) : call_(std::move(call)) {}
  ~CallOnExit() { call_(); }
  CallOnExit(const CallOnExit&) = delete;
  CallOnExit& operator=(const CallOnExit&) = delete;

 private:
  std::function<void()> call_;
};

}  // namespace

void NoticeHandOver::showAndWait(QObject* window, std::function<void()> show) {
  if (!window) return;
  if (QThread::currentThread() == window->thread()) {
    show();
    return;
  }
  auto done = std::make_shared<bool>(false);
  std::unique_lock lock(mutex_);
  const bool wait = !cancelling_;
  // The flag could be set and cleared again before the waiter wakes; with 3 noted here, a cancel
  // makes it 4, which still ends the wait.
  const unsigned cancels = cancelsStarted_;
  lock.unlock();

  auto self = shared_from_this();
  auto exit = std::make_shared<CallOnExit>([self, done] {
    {
      std::lock_guard guard(self->mutex_);
      *done = true;
    }
    self->changed_.notify_all();
  });
  QMetaObject::invokeMethod(
      window, [show = std::move(show), exit] { show(); }, Qt::QueuedConnection);
  // Kept through the wait, this reference would stop the guard's destructor from setting `done`.
  exit.reset();  // the queued call holds the last reference
  if (!wait) return;
  lock.lock();
  changed_.wait(lock, [&] { return *done || cancelsStarted_ != cancels; });
}

void NoticeHandOver::cancelStarted() {
  {
    std::lock_guard lock(mutex_);
    cancelling_ = true;
    ++cancelsStarted_;
  }
  changed_.notify_all();
}

// Needs no wake-up: the flag is read only before a wait.
void NoticeHandOver::cancelEnded() {
  std::lock_guard lock(mutex_);
  cancelling_ = false;
}

}  // namespace orlique
