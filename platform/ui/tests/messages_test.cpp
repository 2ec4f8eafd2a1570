/*
 * Exercises postMessage and sendMessage against a target that records what reaches it. A post
 * waits in Qt's event queue until events are processed. A send on the target's own thread calls
 * the handler directly, while one from another thread waits until the target's thread has served
 * it from its event loop.
 */
#include "platform/ui/messages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/application.h"

namespace platform::ui {
namespace {

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class Recorder : public MessageTarget<QObject> {
 public:
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    received.push_back({message, wParam, lParam});
    // The reply is derived from the message, so the sender's result shows that this handler made
    // it: WM_USER + 12 must come back as WM_USER + 1012.
    return static_cast<LRESULT>(message) + 1000;
  }
  std::vector<Received> received;
};

class MessagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureApplication(); }
};

TEST_F(MessagesTest, PostedMessagesArriveThroughTheEventLoopInOrderWithBothParameters) {
  Recorder target;
  const WPARAM bigW = static_cast<WPARAM>(0xDEADBEEFCAFEF00Dull);
  ASSERT_TRUE(postMessage(&target, WM_USER + 8, 1, 0));
  ASSERT_TRUE(postMessage(&target, WM_USER + 3, bigW, -7));
  EXPECT_TRUE(target.received.empty()) << "posting must not deliver synchronously";

  QCoreApplication::processEvents();
  ASSERT_EQ(target.received.size(), 2u);
  EXPECT_EQ(target.received[0].message, WM_USER + 8);
  EXPECT_EQ(target.received[0].wParam, 1u);
  EXPECT_EQ(target.received[1].message, WM_USER + 3);
  EXPECT_EQ(target.received[1].wParam, bigW);
  EXPECT_EQ(target.received[1].lParam, -7);
}

TEST_F(MessagesTest, ObjectsThatHandleNoMessagesRefuseThem) {
  QObject plain;
  EXPECT_FALSE(postMessage(&plain, WM_USER));
  EXPECT_FALSE(postMessage(nullptr, WM_USER));
  EXPECT_EQ(sendMessage(&plain, WM_USER), 0);
}

TEST_F(MessagesTest, SendingOnTheTargetsThreadIsADirectCall) {
  Recorder target;
  EXPECT_EQ(sendMessage(&target, WM_CLOSE, 2, 3), WM_CLOSE + 1000);
  ASSERT_EQ(target.received.size(), 1u);
  EXPECT_EQ(target.received[0].lParam, 3);
}

TEST_F(MessagesTest, SendingFromAWorkerBlocksUntilTheUiThreadHandledIt) {
  Recorder target;
  std::atomic<LRESULT> result{-1};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = sendMessage(&target, WM_USER + 12, 5, 6);
    done = true;
  });
  // The worker's send needs this thread to deliver it, so joining straight away would hang. The
  // loop keeps serving events, and the 1 ms timer ends it once done is set.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done) loop.quit();
  });
  poll.start(1);
  loop.exec();
  worker.join();
  EXPECT_EQ(result, WM_USER + 12 + 1000);
  ASSERT_EQ(target.received.size(), 1u);
  EXPECT_EQ(target.received[0].wParam, 5u);
}

TEST_F(MessagesTest, ABlockingSenderIsReleasedWhenItsTargetDiesFirst) {
  auto reply = std::make_shared<std::promise<LRESULT>>();
  auto answer = reply->get_future();
  {
    Recorder target;
    // Posting the event by hand gives the test a share in the promise, so no second thread is
    // needed. Leaving the block destroys the target while the event is still queued.
    QCoreApplication::postEvent(&target, new MessageEvent(WM_USER, 0, 0, reply));
  }
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 0);
}

}  // namespace
}  // namespace platform::ui
