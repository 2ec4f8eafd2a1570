#pragma once
// The looks at the card drive, made one at a time on a thread of their own, each handled on the
// user-interface thread: a card that is slow to answer (thousands of tiles through FUSE, a reader
// that takes seconds) never stalls the screen, and two looks never overlap, so that each is
// handled in the order it was made and none reads a card another is still reading.
//
// A look has three parts: it is made ready on the user-interface thread as it starts (it takes
// the state it looks for then, not when it was asked for), it looks on the looker's thread, and
// what it found is handled on the user-interface thread before the next look starts.

#include <QEventLoop>
#include <QPointer>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/messages.h"

namespace convoya {

class CardLooker : public platform::ui::MessageTarget<QObject> {
 public:
  // What the user-interface thread does with what the look found.
  using Handle = std::function<void()>;
  // The look itself, on the looker's thread; `stop` is set when the looker ends, and a long look
  // then gives up.
  using Look = std::function<Handle(const std::atomic<bool>& stop)>;
  // Makes the look ready as it starts, on the user-interface thread; an empty look is none.
  using Prepare = std::function<Look()>;

  CardLooker() = default;
  ~CardLooker() override;

  // Starts the look once every look before it has been handled: after those asked for already,
  // or, `first`, before them (the looks that complete one being handled).
  void start(Prepare prepare, bool first = false);
  // No look runs, is being handled or waits.
  bool idle() const { return !running_ && !handling_ && waiting_.empty(); }
  // Called on the user-interface thread each time the looker has become idle.
  void whenIdle(std::function<void()> call) { whenIdle_ = std::move(call); }
  // Handles events until `done()`, looking again after each look handled. With `userInput` false
  // the user's input waits meanwhile (a look the program cannot go on without).
  void waitUntil(const std::function<bool()>& done, bool userInput);
  // Runs `work` on the looker's thread as the next look (at once when a look is being handled:
  // the work is part of that handling) and returns once it has run, this thread handling its
  // events meanwhile but not the user's input. Looks asked for meanwhile wait for it. False when
  // the looks were ended before it ran.
  bool runAndWait(const std::function<void(const std::atomic<bool>& stop)>& work);
  // Wakes every waitUntil() to look at its condition again.
  void wakeWaiters();
  // Ends the looks: the running one is told to give up and joined, those waiting are dropped.
  void stop();
  // How many times the looks were ended: a wait for a look that was dropped ends too.
  unsigned stops() const { return stops_; }

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;

 private:
  static constexpr platform::ui::UINT kLookDone = platform::ui::WM_USER + 101;
  void startNext();
  void launch(Look look);

  std::deque<Prepare> waiting_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Handle found_;  // what the running look found, under mutex_
  bool running_ = false;
  bool handling_ = false;
  unsigned stops_ = 0;
  std::function<void()> whenIdle_;
  std::vector<QPointer<QEventLoop>> loops_;
};

}  // namespace convoya
