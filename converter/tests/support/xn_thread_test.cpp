#include "support/xn_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>

#include "support/xn_exception.h"

namespace tilewright {
namespace {

using namespace std::chrono_literals;

// Runs until released or cancelled, polling its cancellation point the way the worker does.
class PollingThread : public XnThread {
 public:
  ~PollingThread() override { CancelAndJoin(); }
  int Run() override {
    started.set_value();
    for (;;) {
      CheckCancel(5);
      ++polls;
      if (release) return 42;
    }
  }
  std::promise<void> started;
  std::atomic<bool> release{false};
  std::atomic<int> polls{0};
};

class ThrowingThread : public XnThread {
 public:
  explicit ThrowingThread(int kind) : kind_(kind) {}
  ~ThrowingThread() override { CancelAndJoin(); }
  int Run() override {
    if (kind_ == 1) throw XnWINAPI(EIO);
    if (kind_ == 2) throw std::runtime_error("boom");
    return 7;
  }

 private:
  int kind_;
};

TEST(XnThreadTest, StartWaitAndEnd) {
  PollingThread thread;
  EXPECT_TRUE(thread.Wait(0));  // nothing runs yet
  ASSERT_TRUE(thread.Start(0));
  thread.started.get_future().wait();
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_FALSE(thread.Start(0));  // a second start while the first runs
  EXPECT_FALSE(thread.Wait(20));  // time-out
  thread.release = true;
  EXPECT_TRUE(thread.Wait(0));
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.ExitCode(), 42);
  EXPECT_TRUE(thread.Wait(0));    // an ended thread answers at once
  EXPECT_FALSE(thread.Cancel());  // nothing to cancel

  // The wrapper can run again once the earlier run has ended.
  thread.started = std::promise<void>();
  thread.release = false;
  ASSERT_TRUE(thread.Start(-3));
  thread.release = true;
  EXPECT_TRUE(thread.Wait(5000));
}

TEST(XnThreadTest, CancelEndsTheRunAtItsNextCancellationPoint) {
  PollingThread thread;
  ASSERT_TRUE(thread.Start(1));
  thread.started.get_future().wait();
  EXPECT_TRUE(thread.CancelAndWait(5000));
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.ExitCode(), 0);  // XnThreadAborted is caught by the thread procedure
}

TEST(XnThreadTest, SuspendResumeAndTerminateAreNotAvailable) {
  PollingThread thread;
  ASSERT_TRUE(thread.Start(0));
  thread.started.get_future().wait();
  EXPECT_FALSE(thread.Suspend());
  EXPECT_FALSE(thread.Resume());
  EXPECT_FALSE(thread.Terminate());
  EXPECT_TRUE(thread.IsRunning());
}  // the destructor cancels and joins

TEST(XnThreadTest, ExitCodeOfWhatEscapesRun) {
  for (const auto& [kind, code] : {std::pair{0, 7}, std::pair{1, 0}, std::pair{2, -1}}) {
    ThrowingThread thread(kind);
    ASSERT_TRUE(thread.Start(0));
    ASSERT_TRUE(thread.Wait(0));
    EXPECT_EQ(thread.ExitCode(), code) << "kind " << kind;
  }
}

TEST(XnThreadTest, PriorityMapping) {
  const std::pair<int, int> table[] = {{1, 1},   {2, 2},    {3, 15}, {-1, -1},
                                       {-2, -2}, {-3, -15}, {0, 0},  {7, 0}};
  for (const auto& [argument, priority] : table) EXPECT_EQ(XnThread::MappedPriority(argument), priority);
}

TEST(XnExceptionTest, MessagesFitTheirBuffer) {
  EXPECT_EQ(XnThreadAborted().Message(), "XnThreadAborted");
  const XnWINAPI error(ENOSPC);
  EXPECT_EQ(error.ErrorNumber(), ENOSPC);
  EXPECT_EQ(error.Message(), std::string("XnWINAPI:") + std::strerror(ENOSPC));

  char buffer[12];
  std::memset(buffer, 'Z', sizeof buffer);
  error.what(buffer, 10);
  EXPECT_STREQ(buffer, "XnWINAPI:");  // 9 characters and the NUL
  EXPECT_EQ(buffer[10], 'Z');
  XnThreadAborted().what(buffer, 1);
  EXPECT_STREQ(buffer, "");

  errno = EROFS;
  EXPECT_EQ(XnWINAPI().ErrorNumber(), EROFS);  // taken when made
}

}  // namespace
}  // namespace tilewright
