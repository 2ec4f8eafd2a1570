#pragma once
// Lets the user-interface thread wait for a worker thread to end while it goes on handling
// events: the worker may itself be waiting for the user-interface thread (a message box sent
// from a converter thread), so a plain join could hang both.

#include <QEventLoop>
#include <QPointer>
#include <functional>
#include <thread>
#include <vector>

#include "platform/ui/messages.h"
#include "platform/ui/modal_loops.h"

namespace convoya {

class ThreadEndNotifier : public platform::ui::MessageTarget<QObject> {
 public:
  // Called by a worker as its last act: wakes a user-interface thread waiting in join(), and
  // calls what whenThreadEnds() gave on the user-interface thread.
  void threadEnded() { platform::ui::postMessage(this, kThreadEnded); }
  void whenThreadEnds(std::function<void()> call) { whenThreadEnds_ = std::move(call); }

  // Joins `thread`, handling events until `finished()` says the thread is done. The user's input
  // waits meanwhile: a click then would start new work on the card beside the thread's (a box the
  // thread asks for runs a loop of its own, which takes input).
  template <class Finished>
  void join(std::thread& thread, Finished finished) {
    if (!thread.joinable()) return;
    {
      const platform::ui::ModalLoopScope serving;
      while (!finished()) {
        QEventLoop loop;
        loops_.push_back(&loop);
        if (!finished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        loops_.pop_back();
      }
    }
    // A join started by an event served above may have joined it already.
    if (thread.joinable()) thread.join();
  }

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM,
                                      platform::ui::LPARAM) override {
    // Joins may nest (an event served by one starts another): every waiting one looks again.
    if (message == kThreadEnded) {
      for (const QPointer<QEventLoop>& loop : loops_) {
        if (loop) loop->quit();
      }
      if (whenThreadEnds_) whenThreadEnds_();
    }
    return 0;
  }

 private:
  static constexpr platform::ui::UINT kThreadEnded = platform::ui::WM_USER + 100;
  std::vector<QPointer<QEventLoop>> loops_;
  std::function<void()> whenThreadEnds_;
};

}  // namespace convoya
