// The end of a program, bounded: once it has begun, the process ends within a few seconds with the
// exit code given, having let go of what the next start needs, unless main returns first. Each case
// runs in a child process of its own, which the bound may end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/threads_left_behind.h"

namespace {

using namespace std::chrono_literals;

// A main whose end never completes: its thread waits for ever, as one waiting for a thread that a
// card holds in the kernel.
[[noreturn]] void endThatHangs(bool bounded) {
  if (bounded) platform::boundTheEnd();
  platform::endBegins(7, [] { std::fputs("let go\n", stderr); });
  for (;;) std::this_thread::sleep_for(1s);
}

TEST(BoundedEndTest, AnEndThatHangsIsCutShortAfterLettingGo) {
  EXPECT_EXIT(endThatHangs(true), testing::ExitedWithCode(7), "let go");
}

// A test closing a window in its own process never asked for the bound: nothing ends it.
TEST(BoundedEndTest, AnEndNotBoundedIsNeverCutShort) {
  EXPECT_EXIT(
      {
        std::thread([] {
          std::this_thread::sleep_for(platform::kEndWithin + 1s);
          std::_Exit(3);
        }).detach();
        endThatHangs(false);
      },
      testing::ExitedWithCode(3), "");
}

// A normal end, main returning within the bound, is never cut short after it.
TEST(BoundedEndTest, AnEndThatCompletesIsNotCutShortAfterMainReturned) {
  EXPECT_EXIT(
      {
        platform::boundTheEnd();
        platform::endBegins(7, [] { std::fputs("let go\n", stderr); });
        const int code = platform::leaveMain(0);
        std::this_thread::sleep_for(platform::kEndWithin + 1s);
        std::_Exit(code + 3);
      },
      testing::ExitedWithCode(3), "");
}

}  // namespace
