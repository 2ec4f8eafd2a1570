#include "card_looker.h"

#include <memory>
#include <utility>

namespace stowell::ui {

using Looker = platform::ui::CardLooker;

void CardLooker::look(CardLook look, Done done) {
  const std::uint64_t serial = ++asked_;
  looks_.start([this, serial, look = std::move(look), done = std::move(done)]() -> Looker::Look {
    return [this, serial, look, done](const std::atomic<bool>&) -> Looker::Handle {
      CardLookResult result = lookAtCard(look);
      return [this, serial, done, result = std::move(result)] {
        if (serial == asked_ && done) done(result);
      };
    };
  });
}

bool CardLooker::runAndWait(const std::function<void()>& work) {
  return looks_.runAndWait([&work](const std::atomic<bool>&) { work(); });
}

void CardLooker::waitUntilIdle() {
  looks_.waitUntil([this] { return looks_.idle(); }, false);
}

void CardLooker::forget() {
  ++asked_;
  looks_.dropWaiting();
}

}  // namespace stowell::ui
