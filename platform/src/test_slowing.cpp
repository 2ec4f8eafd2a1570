#include "platform/test_slowing.h"

#ifdef ORLIQUE_TEST_SLOWING
#include <chrono>
#include <cstdlib>
#include <thread>
#endif

namespace platform {

#ifdef ORLIQUE_TEST_SLOWING

namespace {

// The milliseconds the variable names; 0 when it is unset or names none.
int millisecondsFrom(const char* variable) {
  const char* text = std::getenv(variable);
  if (!text) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end != text && value > 0 && value <= 60'000 ? static_cast<int>(value) : 0;
}

}  // namespace

int testSlowingMs(SlowedStep step) {
  // Read once: the run sets them before the process starts.
  static const int looks = millisecondsFrom("ORLIQUE_TEST_SLOW_LOOKS_MS");
  static const int drawing = millisecondsFrom("ORLIQUE_TEST_SLOW_DRAWING_MS");
  return step == SlowedStep::kCardLook ? looks : drawing;
}

void slowForTests(SlowedStep step, const std::atomic<bool>* stop) {
  const int wait = testSlowingMs(step);
  if (wait == 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  // In steps, so that a look told to give up does so at once, as it would at its next call.
  while (std::chrono::steady_clock::now() < until && !(stop && *stop))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

#else

int testSlowingMs(SlowedStep) { return 0; }

void slowForTests(SlowedStep, const std::atomic<bool>*) {}

#endif

}  // namespace platform
