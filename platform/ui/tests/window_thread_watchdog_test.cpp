// The test build's watchdog on the window's thread (platform/ui/window_thread_watchdog.h): a window's
// thread that leaves the user's input untaken for longer than the tests' limit while a window is
// shown ends the test, printing where it waits; one that takes the input (a modal box's loop), that
// shows no window, or that is held on purpose and says so, goes on.
#include "platform/ui/window_thread_watchdog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/ui/application.h"
#include "testing/support/brake_limits.h"

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

// A little longer than the watchdog allows.
std::chrono::milliseconds beyondTheLimit() {
  return testsupport::underTheBrakes(testsupport::kWindowThreadTakesInputWithin) + 1s;
}

// Each holds the window's thread for `length`. Named, so that the stack the watchdog prints shows them.
[[gnu::noinline]] void sleepOnTheWindowThread(std::chrono::milliseconds length) {
  std::this_thread::sleep_for(length);
  asm volatile("");
}

[[gnu::noinline]] void loopWithoutTheUsersInput(std::chrono::milliseconds length) {
  QEventLoop loop;
  QTimer::singleShot(length, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  asm volatile("");
}

void modalBox(std::chrono::milliseconds length) {
  QDialog box;
  QTimer::singleShot(length, &box, &QDialog::reject);
  box.exec();
}

void heldOnPurpose(std::chrono::milliseconds length) {
  const WindowThreadHeldOnPurpose held("the test holds the window's thread to see the watchdog let it");
  sleepOnTheWindowThread(length);
}

struct Hold {
  const char* name;
  void (*hold)(std::chrono::milliseconds);
  bool windowShown;
  // What the watchdog prints as it ends the process; empty: the hold goes on to its end.
  const char* ended;
  friend void PrintTo(const Hold& hold, std::ostream* out) { *out << hold.name; }
};

const Hold kHolds[] = {
    {"WaitingThread", sleepOnTheWindowThread, true,
     "left the user's input untaken for [0-9]+ ms \\(the limit is [0-9]+ ms\\); its "
     "stack:.*sleepOnTheWindowThread"},
    {"LoopExcludingInput", loopWithoutTheUsersInput, true, "untaken.*loopWithoutTheUsersInput"},
    {"ModalBox", modalBox, true, ""},
    {"HeldOnPurpose", heldOnPurpose, true, ""},
    {"NoWindowShown", sleepOnTheWindowThread, false, ""},
};

class WindowThreadWatchdog : public ::testing::TestWithParam<Hold> {
 protected:
  void SetUp() override {
    const char* on = std::getenv("ORLIQUE_TEST_WINDOW_WATCHDOG");
    if (!on || std::string(on) != "1") GTEST_SKIP() << "the watchdog is off (ORLIQUE_TEST_WINDOW_WATCHDOG)";
    ensureApplication();
  }
};

TEST_P(WindowThreadWatchdog, EndsTheTestOnlyWhenTheWindowsThreadLeavesTheUsersInputUntaken) {
  const Hold& hold = GetParam();
  QWidget window;
  if (hold.windowShown) window.show();
  QCoreApplication::processEvents();
  if (*hold.ended) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // This thread waits for the child that runs the hold, and the child lets its own go first.
    std::optional<WindowThreadHeldOnPurpose> waiting(std::in_place, "the test waits for its child to end");
    // Held until the watchdog has ended it, however long it takes to print the stack.
    EXPECT_DEATH((waiting.reset(), hold.hold(beyondTheLimit() + 60s)), hold.ended);
  } else {
    hold.hold(beyondTheLimit());
  }
}

INSTANTIATE_TEST_SUITE_P(Holds, WindowThreadWatchdog, ::testing::ValuesIn(kHolds),
                         [](const ::testing::TestParamInfo<Hold>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace platform::ui
