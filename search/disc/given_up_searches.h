#pragma once
// Worker threads of disc searches that were given up: a search asked to stop is waited for a
// bounded time, and one still running then (held in a disc read that does not return) is kept
// here with the event it sets when it ends, to be joined once it has. Whoever gives a search up
// closes its streams first, so that it reads nothing more of the disc.

#include <cstdint>
#include <memory>
#include <thread>

#include "platform/event.h"

namespace discsearch {

// How long a search asked to stop is waited for before it is given up. A search tests its cancel
// event between its reads, so it ends well within this unless a read does not return.
inline constexpr std::uint32_t kStopWaitMs = 2000;

// Keeps `thread` until `ended` is set; it is joined by a later joinGivenUpSearches.
void keepGivenUpSearch(std::thread thread, std::shared_ptr<platform::Event> ended);

// Joins the given-up searches that end within `timeoutMs` (0: those already ended); true when
// none is left.
bool joinGivenUpSearches(std::uint32_t timeoutMs);

}  // namespace discsearch
