#pragma once
// Lets the user-interface thread wait for a worker thread to end while it goes on handling
// events: the worker may itself be waiting for the user-interface thread (a message box sent
// from a converter thread), so a plain join could hang both.

#include <QEventLoop>
#include <QPointer>
#include <thread>

#include "platform/ui/messages.h"

namespace convoya {

class ThreadEndNotifier : public platform::ui::MessageTarget<QObject> {
 public:
  // Called by a worker as its last act: wakes a user-interface thread waiting in join().
  void threadEnded() { platform::ui::postMessage(this, kThreadEnded); }

  // Joins `thread`, handling events until `finished()` says the thread is done.
  template <class Finished>
  void join(std::thread& thread, Finished finished) {
    if (!thread.joinable()) return;
    while (!finished()) {
      QEventLoop loop;
      loop_ = &loop;
      if (!finished()) loop.exec();
      loop_ = nullptr;
    }
    thread.join();
  }

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM,
                                      platform::ui::LPARAM) override {
    if (message == kThreadEnded && loop_) loop_->quit();
    return 0;
  }

 private:
  static constexpr platform::ui::UINT kThreadEnded = platform::ui::WM_USER + 100;
  QPointer<QEventLoop> loop_;
};

}  // namespace convoya
