#include "card_looker.h"

#include <QMetaObject>
#include <QObject>

namespace stowell::ui {

CardLooker::~CardLooker() {
  if (thread_.joinable()) thread_.join();
}

void CardLooker::look(CardLook look, Done done) {
  ++asked_;
  if (running_) {
    waiting_.emplace(std::move(look), std::move(done));
    return;
  }
  start(std::move(look), std::move(done));
}

void CardLooker::forget() {
  ++asked_;
  waiting_.reset();
}

void CardLooker::start(CardLook look, Done done) {
  if (thread_.joinable()) thread_.join();
  running_ = true;
  done_ = std::move(done);
  thread_ = std::thread([this, serial = asked_, look = std::move(look)] {
    const CardLookResult result = lookAtCard(look);
    QMetaObject::invokeMethod(
        receiver_, [this, serial, result] { finished(serial, result); }, Qt::QueuedConnection);
  });
}

void CardLooker::finished(std::uint64_t serial, const CardLookResult& result) {
  thread_.join();
  running_ = false;
  const Done done = std::exchange(done_, nullptr);
  if (waiting_) {
    auto [look, next] = std::move(*waiting_);
    waiting_.reset();
    start(std::move(look), std::move(next));
    return;
  }
  if (serial == asked_ && done) done(result);
  if (!running_ && idle_) std::exchange(idle_, nullptr)();
}

}  // namespace stowell::ui
