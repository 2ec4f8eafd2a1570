#pragma once
// The test build's watchdog on the window's thread: the window's thread takes the user's input at
// every moment, whatever a card does. With the watchdog on, in a build with the tests and
// ORLIQUE_TEST_WINDOW_WATCHDOG=1 (ctest sets it for every test, and the programs a test starts
// inherit it), every application with windows sends a window system's close to a hidden window of
// its own every 100 ms, as user input comes: held back wherever the user's input is (a thread that
// waits, a loop that excludes the user's input), taken wherever it is taken (a modal box, a menu).
// A thread of the watchdog's own checks that each is taken: while a window of the application is
// shown, a close left untaken for longer than the tests' limit (testing/support/brake_limits.h,
// a few seconds, grown with the brakes) prints the window's thread's stack and ends the process
// there: the test fails, showing where its window's thread waited. A build without the tests has
// none of it.

#include <QCoreApplication>
#include <QPointer>
#include <QVariant>

namespace platform::ui {

// The application's property through which holds on purpose reach the watchdog: how many are
// alive. Only the window's thread sets it; the watchdog reads it as it changes.
inline constexpr char kWindowThreadHeldOnPurpose[] = "orlique.windowThreadHeldOnPurpose";

// While one lives, the window's thread may leave the user's input untaken: a test, or the user's
// hands of a test, that holds the window's thread on purpose says so where it does, and why. The
// watchdog's count starts afresh once the last one has gone. Made and ended on the window's thread.
class WindowThreadHeldOnPurpose {
 public:
  explicit WindowThreadHeldOnPurpose(const char* /*why*/) : application_(QCoreApplication::instance()) { count(+1); }
  ~WindowThreadHeldOnPurpose() { count(-1); }
  WindowThreadHeldOnPurpose(const WindowThreadHeldOnPurpose&) = delete;
  WindowThreadHeldOnPurpose& operator=(const WindowThreadHeldOnPurpose&) = delete;

 private:
  void count(int by) {
    if (application_)
      application_->setProperty(kWindowThreadHeldOnPurpose,
                                application_->property(kWindowThreadHeldOnPurpose).toInt() + by);
  }

  const QPointer<QCoreApplication> application_;
};

}  // namespace platform::ui
