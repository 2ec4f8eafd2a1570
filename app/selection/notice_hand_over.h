#pragma once
// A converter worker's notice to the user (the card is write-protected). The box shows on the
// user-interface thread and the worker waits until it is closed, except while that thread cancels
// the run and waits for it (closing the map ends its converter, which joins the worker): the
// worker must not wait for that thread then. Whether such a cancel runs is decided under one lock
// with the worker's choice to wait, and a cancel that starts while the worker waits sets it free,
// so neither can end up waiting for the other. The notice itself is always shown, once, when the
// user-interface thread gets to it.

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace orlique {

class NoticeHandOver : public std::enable_shared_from_this<NoticeHandOver> {
 public:
  // Runs `show` on the thread of `window` (directly when that is this thread) and waits until it
  // has returned, or was dropped with the window, or a cancel starts. Without a window: nothing.
  void showAndWait(QObject* window, std::function<void()> show);

  // The user-interface thread, around a cancel that waits for the worker.
  void cancelStarted();
  void cancelEnded();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool cancelling_ = false;
  unsigned cancelsStarted_ = 0;
};

}  // namespace orlique
