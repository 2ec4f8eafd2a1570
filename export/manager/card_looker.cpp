#include "card_looker.h"

#include <QCoreApplication>
#include <utility>

#include "platform/ui/modal_loops.h"

namespace convoya {

CardLooker::~CardLooker() { stop(); }

void CardLooker::start(Prepare prepare, bool first) {
  if (first)
    waiting_.push_front(std::move(prepare));
  else
    waiting_.push_back(std::move(prepare));
  if (!running_ && !handling_) startNext();
}

void CardLooker::startNext() {
  while (!running_ && !waiting_.empty()) {
    Prepare prepare = std::move(waiting_.front());
    waiting_.pop_front();
    Look look = prepare();
    if (look) launch(std::move(look));
  }
}

void CardLooker::launch(Look look) {
  if (thread_.joinable()) thread_.join();
  running_ = true;
  thread_ = std::thread([this, look = std::move(look)] {
    Handle found = look(stop_);
    {
      std::lock_guard lock(mutex_);
      found_ = std::move(found);
    }
    platform::ui::postMessage(this, kLookDone);
  });
}

bool CardLooker::runAndWait(const std::function<void(const std::atomic<bool>& stop)>& work) {
  // The work is joined before this returns (handled, or the looks ended): it may use what this
  // frame holds.
  bool done = false;
  Look look = [&work, &done](const std::atomic<bool>& stop) -> Handle {
    work(stop);
    return [&done] { done = true; };
  };
  const unsigned stops = stops_;
  if (handling_) {
    // Looks wait for the handling to end, and so for this: only other such work may be running.
    waitUntil([&] { return !running_ || stops_ != stops; }, false);
    if (stops_ != stops) return false;
    launch(std::move(look));
  } else {
    start([look = std::move(look)] { return look; }, true);
  }
  waitUntil([&] { return done || stops_ != stops; }, false);
  return done;
}

platform::ui::LRESULT CardLooker::handleMessage(platform::ui::UINT message, platform::ui::WPARAM,
                                                platform::ui::LPARAM) {
  if (message != kLookDone || !running_) return 0;
  thread_.join();
  Handle found;
  {
    std::lock_guard lock(mutex_);
    found = std::exchange(found_, nullptr);
  }
  running_ = false;
  // The next look starts once this one is handled: it may ask for looks of its own, first. Work
  // run while a look is handled is handled within that handling, which goes on after it.
  const bool within = std::exchange(handling_, true);
  if (found) found();
  handling_ = within;
  if (within) {
    wakeWaiters();
    return 0;
  }
  startNext();
  if (idle() && whenIdle_) whenIdle_();
  wakeWaiters();
  return 0;
}

void CardLooker::wakeWaiters() {
  for (const QPointer<QEventLoop>& loop : loops_)
    if (loop) loop->quit();
}

void CardLooker::waitUntil(const std::function<bool()>& done, bool userInput) {
  const platform::ui::ModalLoopScope serving;
  while (!done()) {
    QEventLoop loop;
    loops_.push_back(&loop);
    if (!done()) loop.exec(userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    loops_.pop_back();
  }
}

void CardLooker::stop() {
  waiting_.clear();
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  stop_ = false;
  // What it found goes unhandled.
  QCoreApplication::removePostedEvents(this);
  {
    std::lock_guard lock(mutex_);
    found_ = nullptr;
  }
  running_ = false;
  ++stops_;
  wakeWaiters();
}

}  // namespace convoya
