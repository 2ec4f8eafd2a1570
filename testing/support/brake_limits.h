#pragma once
// The one place every wait of the tests takes its limit from. The test build's brakes
// (include/platform/test_slowing.h) make the program slow on purpose: every look at a card waits
// ORLIQUE_TEST_SLOW_LOOKS_MS before it starts and again before it hands over what it found, and a
// map window's drawing thread waits ORLIQUE_TEST_SLOW_DRAWING_MS before each message. A test's own
// limit on what the program does (a line it says, a call it makes to the card, a dialog that
// closes) is chosen to hold on a busy machine; under the brakes it grows with them, by the factor by
// which ctest's limit of every test grows (cmake/test_limit.cmake): 1 without brakes,
// 1 + (looks + drawing) / 50 ms with them, room for a few hundred braked waits where the limit
// allowed for a busy machine's pace.
//
// A wait handles events through testsupport::waitFor (testing/support/event_wait.h); a thread that
// waits without an event loop polls through pollUntil below, or hands underTheBrakes(limit) to the
// condition it waits on.

#include <chrono>
#include <functional>

namespace testsupport {

// How long the window's thread may leave the user's input untaken while a window is shown, before
// the test build's watchdog ends the test (platform/ui/window_thread_watchdog.h): far longer than a
// window that answers ever keeps a user waiting, long enough that a busy machine never reaches it.
inline constexpr std::chrono::milliseconds kWindowThreadTakesInputWithin{5000};

double brakeFactor();

std::chrono::milliseconds underTheBrakes(std::chrono::milliseconds limit);
int underTheBrakes(int milliseconds);

// Looks at `done` every `every` on this thread, handling no events, until it holds or `limit` under
// the brakes has passed; whether it holds.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds every = std::chrono::milliseconds(1));

}  // namespace testsupport
