#pragma once
// The worker of the address page: one thread per disc search, on a key that is a telephone number
// (it begins with a digit), one address, or several addresses joined by "/". It touches no widget:
// its results stay in its own array until it has posted UM_SEARCH_DONE to the page, and the page
// reads them only after that.
//
// The abort event is the only request the page makes to a running search. A search searches a copy
// of the open disc's index trees through streams of its own, both taken when it starts, so that one
// the page had to give up (a read that does not return) shares nothing with the page or the next
// disc, and ends on its own. Its streams are closed when it is given up: it reads nothing more.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "disc/given_up_searches.h"
#include "search/terrava_srch.h"

namespace search {

class AddressSearchThread {
 public:
  // UM_SEARCH_DONE's wParam: finished, aborted, or the search failed.
  static constexpr std::uintptr_t kAborted = 0;
  static constexpr std::uintptr_t kFinished = 1;
  static constexpr std::uintptr_t kFailed = 2;
  // How long an aborted search is waited for before it is given up.
  static constexpr std::uint32_t kStopWaitMs = discsearch::kStopWaitMs;

  AddressSearchThread();
  // Stops a running search as Stop does.
  ~AddressSearchThread();
  AddressSearchThread(const AddressSearchThread&) = delete;
  AddressSearchThread& operator=(const AddressSearchThread&) = delete;

  // Whether a search runs (its abort event is not signalled).
  bool IsRunning() const;
  // Starts one search on `key` over a copy of the open disc's index trees; its end is posted to
  // `page` as UM_SEARCH_DONE with lParam = `generation`, so that the page can tell the notice of
  // a search it has given up. A search before it is stopped first.
  void Start(const std::string& key, QObject* page, std::intptr_t generation);
  // Asks a running search to stop (it ends at its next test of the abort event).
  void Abort();
  // Asks a running search to stop and waits up to kStopWaitMs for it to end. A search still
  // running then is given up: it ends on its own later, and its notice never reaches the page.
  void Stop();
  // Joins a search that has posted its end (waiting at most as Stop does).
  void Join();
  // Marks the page idle again (no search): the abort event is signalled.
  void MarkIdle();
  // The results of the last search, taken out; only after its UM_SEARCH_DONE arrived.
  TerravaIndexItems TakeResults();

  // Runs on the worker before each search starts (null: nothing). For tests that hold a search
  // while they act on the page.
  static void setBeforeSearchHook(std::function<void()> hook);
  // Waits up to `timeoutMs` for the searches that were given up to end and joins them; true when
  // none is left.
  static bool WaitGivenUp(std::uint32_t timeoutMs);

 private:
  struct Run;
  static void search(const std::shared_ptr<Run>& run, const std::string& key);
  // Waits for the search to end (asking it to stop first when `abort`) and joins it, or gives it
  // up after kStopWaitMs.
  void finish(bool abort);

  std::shared_ptr<Run> run_;
  std::thread thread_;
};

}  // namespace search
