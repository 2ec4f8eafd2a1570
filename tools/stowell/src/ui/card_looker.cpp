#include "card_looker.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <memory>
#include <utility>

namespace stowell::ui {

CardLooker::~CardLooker() {
  if (thread_.joinable()) thread_.join();
}

void CardLooker::look(CardLook look, Done done) {
  const std::uint64_t serial = ++asked_;
  const auto result = std::make_shared<CardLookResult>();
  Turn turn{[look = std::move(look), result] { *result = lookAtCard(look); },
            [this, serial, result, done = std::move(done)] {
              if (serial == asked_ && done) done(*result);
            }};
  if (running_) {
    waitingLook_.emplace(std::move(turn));
    return;
  }
  start(std::move(turn));
}

void CardLooker::runAndWait(const std::function<void()>& work) {
  bool ended = false;
  QEventLoop loop;
  Turn turn{work, [&ended, &loop] {
              ended = true;
              loop.quit();
            }};
  if (running_)
    work_.push_back(std::move(turn));
  else
    start(std::move(turn));
  while (!ended) {
    // The user's input waits; paints, timers and posted events go on.
    if (loop.exec(QEventLoop::ExcludeUserInputEvents) < 0) {
      // No loop runs once the application is ending: the turns end here, one after the other.
      finished(started_);
    }
  }
}

void CardLooker::forget() {
  ++asked_;
  waitingLook_.reset();
}

void CardLooker::start(Turn turn) {
  if (thread_.joinable()) thread_.join();
  running_ = true;
  after_ = std::move(turn.after);
  const std::uint64_t number = ++started_;
  thread_ = std::thread([this, number, onThread = std::move(turn.onThread)] {
    onThread();
    QMetaObject::invokeMethod(receiver_, [this, number] { finished(number); }, Qt::QueuedConnection);
  });
}

void CardLooker::finished(std::uint64_t number) {
  if (!running_ || number != started_) return;
  if (thread_.joinable()) thread_.join();
  running_ = false;
  const std::function<void()> after = std::exchange(after_, nullptr);
  if (!work_.empty()) {
    Turn next = std::move(work_.front());
    work_.pop_front();
    start(std::move(next));
  } else if (waitingLook_) {
    Turn next = std::move(*waitingLook_);
    waitingLook_.reset();
    start(std::move(next));
  }
  if (after) after();
  if (!running_ && idle_) std::exchange(idle_, nullptr)();
}

}  // namespace stowell::ui
