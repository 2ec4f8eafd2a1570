/*
 * Keeps threads that could not be joined in time in one process-wide list, each paired with the
 * event that tells when it has ended. A later join call waits on those events, joins the threads
 * whose event is set and drops them from the list. One mutex guards the list and is held during
 * the waits, so adding a thread can block for as long as a join call runs.
 */
#include "disc/given_up_searches.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

namespace discsearch {
namespace {

// Never destroyed: a search still held by a read at the end of the program is not waited for.
struct GivenUpSearches {
  std::mutex lock;
  std::vector<std::pair<std::thread, std::shared_ptr<platform::Event>>> threads;
};

GivenUpSearches& givenUp() {
  static auto* searches = new GivenUpSearches;
  return *searches;
}

}  // namespace

void keepGivenUpSearch(std::thread thread, std::shared_ptr<platform::Event> ended) {
  GivenUpSearches& all = givenUp();
  std::lock_guard lock(all.lock);
  all.threads.emplace_back(std::move(thread), std::move(ended));
}

bool joinGivenUpSearches(std::uint32_t timeoutMs) {
  GivenUpSearches& all = givenUp();
  std::lock_guard lock(all.lock);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto& threads = all.threads;
  for (auto it = threads.begin(); it != threads.end();) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
    // All waits share one deadline; once it has passed, the rest are tested with a zero wait, so
    // searches already ended are still joined.
    if (it->second->wait(static_cast<std::uint32_t>(left.count())) == platform::WaitResult::Signalled) {
      it->first.join();
      it = threads.erase(it);
    } else {
      ++it;
    }
  }
  return threads.empty();
}

}  // namespace discsearch
