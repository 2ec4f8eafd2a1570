#include "platform/ui/termination_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <csignal>

#include "platform/ui/application.h"

namespace {

// A process forked from the program that has not yet become another program (the desktop's
// opener before its exec, which begins with the signals the program was started with) runs the
// program's handler when a termination signal comes: it ends by the signal, as its default would
// end it, and begins nothing of the program's end.
TEST(TerminationSignals, AChildOnItsWayToAnotherProgramEndsByTheSignalAndLeavesTheProgramAlone) {
  platform::ui::ensureApplication();
  // At its default, whatever this process was started with (a background job ignores SIGINT,
  // `nohup` SIGHUP): a signal ignored at the start gets no handler.
  struct sigaction atDefault {
  }, before{};
  atDefault.sa_handler = SIG_DFL;
  sigemptyset(&atDefault.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &atDefault, &before), 0);
  bool ending = false, closed = false;
  {
    const platform::ui::TerminationSignals handlers([&] { ending = true; }, [&] { closed = true; });
    const pid_t child = ::fork();
    if (child == 0) {
      ::raise(SIGTERM);
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // What the child wrote to the program's pipe is there before it ended: one look at the
    // program's events would find it.
    QCoreApplication::processEvents();
  }
  sigaction(SIGTERM, &before, nullptr);
  EXPECT_FALSE(ending);
  EXPECT_FALSE(closed);
}

}  // namespace
