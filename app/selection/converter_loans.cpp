/*
 * Lets a converter be destroyed only when no call is using it, without making the caller that
 * gives it up wait. Loans share one count per converter: lend adds to it, and the end of a loan
 * takes one off. retire swaps in a fresh count and starts a detached thread, which waits for the
 * old count to reach zero before it runs destroy. Those threads and endRetired meet in the shared
 * retired list.
 */
#include "converter_loans.h"

#include <thread>
#include <utility>

#include "platform/threads_left_behind.h"

namespace orlique {

// The loans out of one converter.
struct ConverterLoan::Count {
  std::mutex mutex;
  std::condition_variable allBack;
  int out = 0;
};

// The converters handed over that have not gone yet, each on its thread.
struct ConverterLoans::Retired {
  struct One {
    bool gone = false;
    bool leftBehind = false;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<One>> going;
};

ConverterLoan::ConverterLoan(ConverterLoan&& other) noexcept
    : converter_(std::exchange(other.converter_, nullptr)), count_(std::move(other.count_)) {}

// An empty or moved-from loan has no count and gives nothing back. With two loans out, the first
// end takes `out` from 2 to 1 and wakes no one; the second reaches 0 and notifies.
ConverterLoan::~ConverterLoan() {
  if (!count_) return;
  std::lock_guard<std::mutex> lock(count_->mutex);
  if (--count_->out == 0) count_->allBack.notify_all();
}

ConverterLoans::ConverterLoans()
    : count_(std::make_shared<ConverterLoan::Count>()), retired_(std::make_shared<Retired>()) {}

ConverterLoans::~ConverterLoans() { endRetired(platform::kStuckAfter); }

ConverterLoan ConverterLoans::lend(KDF2MapManager* converter) {
  if (!converter) return {};
  std::lock_guard<std::mutex> lock(count_->mutex);
  ++count_->out;
  return ConverterLoan(converter, count_);
}

void ConverterLoans::retire(std::function<void()> destroy, std::function<void()> whileOut) {
  auto count = std::exchange(count_, std::make_shared<ConverterLoan::Count>());
  auto one = std::make_shared<Retired::One>();
  {
    std::lock_guard<std::mutex> lock(retired_->mutex);
    retired_->going.push_back(one);
  }
  // Owns all it uses: a converter whose caller a card holds in the kernel outlives this object.
  std::thread([count = std::move(count), destroy = std::move(destroy), whileOut = std::move(whileOut),
               retired = retired_, one = std::move(one)] {
    {
      std::unique_lock<std::mutex> lock(count->mutex);
      if (count->out != 0 && whileOut) {
        // Unlocked while whileOut runs, since a loan coming back needs this mutex. One that
        // returns meanwhile is not missed: the wait below tests the count before it sleeps.
        lock.unlock();
        whileOut();
        lock.lock();
      }
      count->allBack.wait(lock, [&] { return count->out == 0; });
    }
    destroy();
    bool leftBehind = false;
    {
      std::lock_guard<std::mutex> lock(retired->mutex);
      one->gone = true;
      // Read under the lock endRetired sets it under, so a thread counted as left behind also
      // reports its end.
      leftBehind = one->leftBehind;
      std::erase(retired->going, one);
      retired->changed.notify_all();
    }
    if (leftBehind) platform::threadLeftBehindEnded();
  }).detach();
}

bool ConverterLoans::retiring() const {
  std::lock_guard<std::mutex> lock(retired_->mutex);
  return !retired_->going.empty();
}

void ConverterLoans::endRetired(std::chrono::milliseconds within) {
  std::unique_lock<std::mutex> lock(retired_->mutex);
  retired_->changed.wait_for(lock, within, [&] { return retired_->going.empty(); });
  for (const std::shared_ptr<Retired::One>& one : retired_->going) {
    if (one->leftBehind) continue;
    one->leftBehind = true;
    platform::countThreadLeftBehind();
  }
}

}  // namespace orlique
