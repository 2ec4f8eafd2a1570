/*
 * Stretches time limits by a factor worked out anew at each call from the two slowings, and polls
 * a condition within such a limit. Slowings of 100 ms and 50 ms give 1 + 150 / 50 = 4, so 10 s
 * become 40 s.
 */
#include "testing/support/brake_limits.h"

#include <thread>

#include "platform/test_slowing.h"

namespace testsupport {
namespace {

// The braked milliseconds that add one time a limit to it.
constexpr double kBrakedMsPerLimit = 50.0;

}  // namespace

double brakeFactor() {
  return 1.0 + (platform::testSlowingMs(platform::SlowedStep::kCardLook) +
                platform::testSlowingMs(platform::SlowedStep::kDrawingMessage)) /
                   kBrakedMsPerLimit;
}

std::chrono::milliseconds underTheBrakes(std::chrono::milliseconds limit) {
  return std::chrono::milliseconds(underTheBrakes(static_cast<int>(limit.count())));
}

int underTheBrakes(int milliseconds) { return static_cast<int>(milliseconds * brakeFactor()); }

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds every) {
  const auto until = std::chrono::steady_clock::now() + underTheBrakes(limit);
  while (!done()) {
    // Looked at once more, since the condition may have come true after the last look.
    if (std::chrono::steady_clock::now() >= until) return done();
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace testsupport
