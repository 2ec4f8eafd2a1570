#pragma once
// The cancel test and the end-of-search notice shared by the searches that may run on a worker.

#include "disc/disc_searches.h"
#include "platform/event.h"

namespace discsearch {

// Tested without waiting, as a search step begins.
inline bool isCancelled(platform::Event* cancel) {
  return cancel && cancel->wait(0) == platform::WaitResult::Signalled;
}

// UM_SEARCH_DONE for the address searches: only when a cancel event was given, and not after a
// finished run that was asked to be quiet.
inline void postSearchDone(SearchDoneTarget* window, platform::Event* cancel, bool finished, int quiet) {
  if (!window || !cancel || (finished && quiet)) return;
  window->postMessage(UM_SEARCH_DONE, finished ? 1 : 0, 0);
}

}  // namespace discsearch
