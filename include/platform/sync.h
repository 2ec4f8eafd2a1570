#pragma once
// Synchronisation for the libraries' threads: wait results, millisecond time-outs with an
// "infinite" value, re-entrant critical sections, events and named mutexes.

#include <cstdint>
#include <mutex>

namespace platform {

enum class WaitResult {
  Signalled,
  Timeout,
  // A named mutex whose last owner ended without releasing it; the caller owns it now, but
  // whatever it guards may be half-written.
  Abandoned,
};

// A time-out that never expires.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// A lock that the thread holding it may take again (and must release as often).
using CriticalSection = std::recursive_mutex;

}  // namespace platform

#include "platform/event.h"
#include "platform/named_mutex.h"
