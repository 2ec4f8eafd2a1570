#include "card_looker.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/system_error.h"
#include "window_thread.h"

namespace stowell::ui {

using Looker = platform::ui::CardLooker;

namespace {

// Card work asked for from a command's thread, as that thread waits for it: handled, or let go of
// by the looker (its part that runs, and its part that is handled) without being handled.
struct Waited {
  std::mutex mutex;
  std::condition_variable changed;
  bool handled = false;
  bool workGone = false;
  bool handlingGone = false;
};

// Tells the waiting thread, as the last copy of the part it sits in goes, that the part has gone.
class Gone {
 public:
  Gone(std::shared_ptr<Waited> waited, bool Waited::*flag) : waited_(std::move(waited)), flag_(flag) {}
  ~Gone() {
    std::lock_guard lock(waited_->mutex);
    waited_.get()->*flag_ = true;
    waited_->changed.notify_all();
  }
  Gone(const Gone&) = delete;
  Gone& operator=(const Gone&) = delete;

 private:
  std::shared_ptr<Waited> waited_;
  bool Waited::*flag_;
};

}  // namespace

CardLooker::~CardLooker() { *alive_ = false; }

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

void CardLooker::workFromACommand(const std::function<void()>& work) {
  auto waited = std::make_shared<Waited>();
  {
    // Each part tells of its end as it goes: the work once it has run (or was dropped unrun), the
    // handling once it was handled or dropped.
    auto workGone = std::make_shared<Gone>(waited, &Waited::workGone);
    auto handlingGone = std::make_shared<Gone>(waited, &Waited::handlingGone);
    onTheWindowThread([&] {
      if (!*alive_) return;
      looks_.work([&work, workGone](const std::atomic<bool>&) { work(); },
                  [waited, handlingGone] {
                    std::lock_guard lock(waited->mutex);
                    waited->handled = true;
                  });
    });
  }
  std::unique_lock lock(waited->mutex);
  waited->changed.wait(lock, [&] { return waited->handled || (waited->workGone && waited->handlingGone); });
  if (!waited->handled) throw platform::SystemError(ECANCELED, "the card work was given up: the program ends");
}

void CardLooker::end() { looks_.end(); }

void CardLooker::forget() {
  ++asked_;
  looks_.dropWaiting();
}

}  // namespace stowell::ui
