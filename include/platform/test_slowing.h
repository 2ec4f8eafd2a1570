#pragma once
// The test build's brake: it slows the program where what a test judges comes from another thread,
// so that a test judging before the event that brings it fails on every run, not only on a busy
// machine. Every look at a card and every measurement of one (all made by the card looker) waits
// ORLIQUE_TEST_SLOW_LOOKS_MS milliseconds before it starts and again before what it found is handed
// over, and a map window's drawing thread waits
// ORLIQUE_TEST_SLOW_DRAWING_MS before each message it takes; unset or 0, nothing waits. A build
// without the tests has none of it: there the call returns at once and reads no variable.

#include <atomic>

#include "platform/platform_export.h"

namespace platform {

enum class SlowedStep {
  kCardLook,        // a look at a card, card work or a measurement, on the looker's thread
  kDrawingMessage,  // a message a drawing thread takes
};

// The milliseconds the test run asks `step` to wait (0: none), for the tests' own limits.
PLATFORM_EXPORT int testSlowingMs(SlowedStep step);

// Waits as long as the test run asks for `step`; ends early once `stop` is set.
PLATFORM_EXPORT void slowForTests(SlowedStep step, const std::atomic<bool>* stop = nullptr);

}  // namespace platform
