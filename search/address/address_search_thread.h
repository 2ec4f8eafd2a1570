#pragma once
// The worker of the address page: one thread per disc search, on a key that is a telephone number
// (it begins with a digit), one address, or several addresses joined by "/". It touches no widget:
// its results stay in its own array until it has posted UM_SEARCH_DONE to the page, and the page
// reads them only after that.
//
// The abort event is the only request the page makes to a running search; the owner cancels and
// joins the thread before it goes away, so a search never reports into a freed page.

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/event.h"
#include "search/terrava_srch.h"

namespace search {

class AddressSearchThread {
 public:
  // UM_SEARCH_DONE's wParam: finished, aborted, or the search failed.
  static constexpr std::uintptr_t kAborted = 0;
  static constexpr std::uintptr_t kFinished = 1;
  static constexpr std::uintptr_t kFailed = 2;

  AddressSearchThread();
  // Cancels and joins a running search.
  ~AddressSearchThread();
  AddressSearchThread(const AddressSearchThread&) = delete;
  AddressSearchThread& operator=(const AddressSearchThread&) = delete;

  // Whether a thread runs (the abort event is not signalled).
  bool IsRunning() const { return !abort_.isSet(); }
  // Starts one search on `key`; its end is posted to `page` as UM_SEARCH_DONE with lParam =
  // `generation`, so that the page can tell the notice of a search it has given up. A thread that
  // ended is joined first.
  void Start(const std::string& key, QObject* page, std::intptr_t generation);
  // Asks a running search to stop (it ends at its next test of the abort event).
  void Abort() { abort_.set(); }
  // Waits up to `timeoutMs` for the search to end; true when it has (or none ran).
  bool WaitDone(std::uint32_t timeoutMs);
  // Joins an ended or cancelled thread.
  void Join();
  // Marks the page idle again (no thread): the abort event is signalled.
  void MarkIdle() { abort_.set(); }

  // Runs on the worker before each search starts (null: nothing). For tests that hold a search
  // while they act on the page.
  static void setBeforeSearchHook(std::function<void()> hook);

  // The results of the last search; only read after its UM_SEARCH_DONE arrived.
  TerravaIndexItems& Results() { return results_; }

 private:
  void run(std::string key, QObject* page, std::intptr_t generation);

  platform::Event abort_{platform::Event::Reset::Manual, true};
  platform::Event done_{platform::Event::Reset::Manual, true};
  TerravaIndexItems results_;
  std::thread thread_;
};

}  // namespace search
