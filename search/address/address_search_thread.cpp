#include "address/address_search_thread.h"

#include <cctype>
#include <mutex>
#include <new>
#include <utility>

#include "disc/disc_index.h"
#include "disc/disc_searches.h"
#include "disc/given_up_searches.h"
#include "platform/event.h"
#include "platform/ui/messages.h"
#include "terrava/terrava_exception.h"

namespace search {

// What one search owns; shared with its thread, so that it outlives a page that gave it up.
struct AddressSearchThread::Run {
  platform::Event abort{platform::Event::Reset::Manual, false};
  platform::Event done{platform::Event::Reset::Manual, false};
  TerravaIndexItems results;
  // The open disc's trees as they were when the search started, with a walk state of its own.
  DiscIndexSet indexes;
  std::function<void()> beforeSearch;
  // Where the end is posted; cleared (under the lock) when the page gives the search up.
  std::mutex pageLock;
  QObject* page = nullptr;
  std::intptr_t generation = 0;
};

namespace {

std::function<void()>& beforeSearchHook() {
  static std::function<void()> hook;
  return hook;
}

bool beginsWithDigit(const std::string& key) {
  return !key.empty() && std::isdigit(static_cast<unsigned char>(key[0]));
}

}  // namespace

AddressSearchThread::AddressSearchThread() = default;

AddressSearchThread::~AddressSearchThread() { finish(true); }

void AddressSearchThread::setBeforeSearchHook(std::function<void()> hook) {
  beforeSearchHook() = std::move(hook);
}

bool AddressSearchThread::WaitGivenUp(std::uint32_t timeoutMs) {
  return discsearch::joinGivenUpSearches(timeoutMs);
}

bool AddressSearchThread::IsRunning() const { return run_ && !run_->abort.isSet(); }

void AddressSearchThread::Abort() {
  if (run_) run_->abort.set();
}

void AddressSearchThread::MarkIdle() { Abort(); }

void AddressSearchThread::Start(const std::string& key, QObject* page, std::intptr_t generation) {
  finish(true);
  discsearch::joinGivenUpSearches(0);
  auto run = std::make_shared<Run>();
  run->indexes.CopySearchTrees(DiscIndexSet::instance());
  run->beforeSearch = beforeSearchHook();
  run->page = page;
  run->generation = generation;
  run_ = run;
  thread_ = std::thread([run, key] { search(run, key); });
}

void AddressSearchThread::Stop() { finish(true); }

void AddressSearchThread::Join() { finish(false); }

TerravaIndexItems AddressSearchThread::TakeResults() {
  return run_ ? std::move(run_->results) : TerravaIndexItems();
}

void AddressSearchThread::finish(bool abort) {
  if (!thread_.joinable()) return;
  if (abort) run_->abort.set();
  if (run_->done.wait(kStopWaitMs) == platform::WaitResult::Signalled) {
    thread_.join();
    return;
  }
  {
    std::lock_guard lock(run_->pageLock);
    run_->page = nullptr;
  }
  // Nobody waits for what it finds any more, and the disc may close: it reads nothing more of it.
  run_->indexes.CloseStreams();
  // The thread keeps the run alive; only its end is waited for, by whoever joins it later.
  discsearch::keepGivenUpSearch(std::move(thread_), std::shared_ptr<platform::Event>(run_, &run_->done));
  run_.reset();
}

void AddressSearchThread::search(const std::shared_ptr<Run>& run, const std::string& key) {
  std::uintptr_t outcome = kFinished;
  try {
    if (run->beforeSearch) run->beforeSearch();
    int flag = 0;
    if (beginsWithDigit(key)) {
      SearchTelephoneIndex(run->indexes, nullptr, &run->abort, &run->done, key, run->results);
    } else if (key.find('/') == std::string::npos) {
      SearchAddress(run->indexes, nullptr, &run->abort, &run->done, key, run->results, flag, 0);
    } else {
      // Each piece into its own list, appended in order; a cancelled piece ends the run.
      std::size_t from = 0;
      while (from <= key.size() && !run->abort.isSet()) {
        const std::size_t slash = key.find('/', from);
        const std::string piece =
            key.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        TerravaIndexItems pieceResults;
        SearchAddress(run->indexes, nullptr, &run->abort, nullptr, piece, pieceResults, flag, 0);
        for (auto& item : pieceResults) run->results.push_back(std::move(item));
        if (slash == std::string::npos) break;
        from = slash + 1;
      }
    }
    if (run->abort.isSet()) outcome = kAborted;
  } catch (const TerravaSrchException&) {
    outcome = kFailed;
  } catch (const TerravaException&) {
    outcome = kFailed;
  } catch (const std::bad_alloc&) {
    outcome = kFailed;
  }
  if (outcome == kFailed) run->results.clear();
  // The page learns of the end on its own thread, unless it gave the search up: then the page may
  // be gone, and the notice is not posted.
  std::lock_guard lock(run->pageLock);
  run->done.set();
  if (run->page) platform::ui::postMessage(run->page, UM_SEARCH_DONE, outcome, run->generation);
}

}  // namespace search
