// The end of a program, bounded: once it has begun, the process ends within a few seconds with the
// exit code given, having let go of what the next start needs, unless main returns first. Each case
// runs in a child process of its own, which the bound may end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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

// A termination signal begins the bound from its handler: the end is bounded also when no thread of
// the program ever gets to the signal (its user-interface thread waits for a card that never
// answers), and it lets go of what the program had planned to.
TEST(BoundedEndTest, ASignalBeginsTheBoundWhereOnlyItsHandlerRuns) {
  EXPECT_EXIT(
      {
        platform::boundTheEnd();
        platform::planTheEnd(9, [] { std::fputs("let go\n", stderr); });
        struct sigaction action {};
        action.sa_handler = [](int) { platform::endBeginsAtASignal(); };
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        std::raise(SIGTERM);
        // Never cut short: the main thread waits on, as for a card.
        std::this_thread::sleep_for(platform::kEndWithin + 5s);
        std::_Exit(99);
      },
      testing::ExitedWithCode(9), "let go");
}

// Main leaving while a thread is left behind in the kernel: the process ends there with its exit
// code. Returning, main would run the destructors of static objects under that thread, which can
// still reach them once its card answers.
TEST(BoundedEndTest, LeavingMainWithAThreadLeftBehindEndsTheProcessThere) {
  EXPECT_EXIT(
      {
        platform::countThreadLeftBehind();
        std::thread([] {
          for (;;) std::this_thread::sleep_for(1s);
        }).detach();
        const int code = platform::leaveMain(5);
        std::fputs("main returned\n", stderr);
        std::_Exit(code + 100);
      },
      testing::ExitedWithCode(5), "");
}

}  // namespace
