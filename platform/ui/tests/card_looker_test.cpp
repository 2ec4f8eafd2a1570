#include "platform/ui/card_looker.h"

#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/look_give_up.h"
#include "platform/system_error.h"
#include "platform/threads_left_behind.h"
#include "platform/ui/application.h"
#include "testing/support/event_wait.h"
#include "testing/support/held_gate.h"
#include "testing/support/temp_dir.h"

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

class CardLookerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureApplication(); }
  // Pumps until `done` or 10 s (longer under the brakes).
  static bool pumpUntil(const std::function<bool()>& done) { return testsupport::waitFor(done, 10s); }
};

// Once the application quits, every event loop returns at once. The test's own quit is over once a
// main loop has run again and ended.
void endTheQuit() {
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

// A look that names itself in `order` as it is made.
CardLooker::Prepare noted(std::vector<std::string>& order, std::string name) {
  return [&order, name]() -> CardLooker::Look {
    return [&order, name](const std::atomic<bool>&) -> CardLooker::Handle {
      return [&order, name] { order.push_back(name); };
    };
  };
}

// The looks asked for while one runs: every one in turn, `first` ahead of the others, or only the
// newest. Card work waited for goes before them all.
TEST_F(CardLookerTest, TheLooksThatWaitAreMadeAsTheLookersPolicySays) {
  struct Case {
    CardLooker::Waiting waiting;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {CardLooker::Waiting::kEveryLook, {"held", "work", "asked first", "a", "b"}},
      {CardLooker::Waiting::kNewestLook, {"held", "work", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.waiting));
    CardLooker looker(c.waiting);
    testsupport::HeldGate gate;
    std::vector<std::string> order;
    looker.start([&]() -> CardLooker::Look {
      return [&](const std::atomic<bool>&) -> CardLooker::Handle {
        gate.holdHere();
        return [&] { order.push_back("held"); };
      };
    });
    ASSERT_TRUE(pumpUntil([&] { return gate.held(); }));
    looker.start(noted(order, "a"));
    looker.start(noted(order, "b"));
    if (c.waiting == CardLooker::Waiting::kEveryLook) looker.start(noted(order, "asked first"), true);
    QTimer::singleShot(0, [&] { gate.letGo(); });
    // Made once the held look was handled, and before anything else is made: one look at a time.
    EXPECT_TRUE(looker.runAndWait([&](const std::atomic<bool>&) { order.push_back("work"); }));
    ASSERT_TRUE(looker.waitUntil([&] { return looker.idle(); }, true));
    EXPECT_EQ(order, c.order);
  }
}

// Card work runs on the looker's thread, what it throws is thrown to the caller, and a look that
// throws hands its failure to the user-interface thread as it is handled.
TEST_F(CardLookerTest, WorkAndLooksRunOffTheUserInterfaceThreadAndTheirFailuresComeBack) {
  CardLooker looker;
  std::thread::id ranOn;
  EXPECT_TRUE(looker.runAndWait([&](const std::atomic<bool>&) { ranOn = std::this_thread::get_id(); }));
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_THROW(looker.runAndWait([](const std::atomic<bool>&) { throw std::runtime_error("card"); }),
               std::runtime_error);
}

// A wait on the looker ends when the application quits, whatever the loop it waits in returns from
// then on: the card work it waits for is told to give up (its card calls fail at once) and joined,
// and the wait returns; looks asked for afterwards are not made.
TEST_F(CardLookerTest, AWaitEndsWhenTheApplicationQuitsAndTheWorkGivesUp) {
  testsupport::TempDir card;
  CardLooker looker;
  std::atomic<bool> started{false};
  int refusal = 0;
  QTimer::singleShot(0, [&] {
    pumpUntil([&] { return started.load(); });
    QCoreApplication::exit(0);
  });
  const bool ran = looker.runAndWait([&](const std::atomic<bool>& stop) {
    started = true;
    // A slow card: a call every few milliseconds until the work is told to stop, then one more.
    try {
      for (;;) {
        currentFileSystem()->status(card.path());
        if (stop) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(2ms);
      }
    } catch (const SystemError& error) {
      refusal = error.errorNumber();
    }
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(refusal, ECANCELED);
  EXPECT_TRUE(looker.ending());
  bool made = false;
  looker.start([&]() -> CardLooker::Look {
    made = true;
    return {};
  });
  EXPECT_FALSE(made);
  EXPECT_FALSE(looker.runAndWait([](const std::atomic<bool>&) {}));
  EXPECT_FALSE(looker.waitUntil([] { return false; }, true));
  endTheQuit();
}

// Work that ended just before the application quit, its end not yet handled (no loop will handle
// it now), counts as done: the caller goes on with what it read.
TEST_F(CardLookerTest, WorkThatEndedAsTheApplicationQuitIsDone) {
  CardLooker looker;
  int read = 0;
  std::atomic<bool> quit{false};
  const bool ran = looker.runAndWait([&](const std::atomic<bool>&) {
    read = 42;
    // The application quits before the looker hears of the work's end.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          QCoreApplication::exit(0);
          quit = true;
        },
        Qt::QueuedConnection);
    while (!quit) std::this_thread::sleep_for(1ms);
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(read, 42);
  endTheQuit();
}

// A look stuck in the kernel (it never makes another call that could give up) is left behind when
// the looks stop: the stop returns, what it finds is never handed back, and once it ends the
// process no longer waits for it.
TEST_F(CardLookerTest, ALookStuckInTheKernelIsLeftBehindWhenTheLooksStop) {
  struct Stuck {
    std::mutex mutex;
    std::condition_variable answered;
    bool answer = false;
  };
  const auto stuck = std::make_shared<Stuck>();
  std::atomic<bool> inTheKernel{false};
  bool handed = false;
  {
    CardLooker looker;
    looker.start([&, stuck]() -> CardLooker::Look {
      return [&inTheKernel, stuck, &handed](const std::atomic<bool>&) -> CardLooker::Handle {
        inTheKernel = true;
        std::unique_lock lock(stuck->mutex);
        stuck->answered.wait(lock, [&] { return stuck->answer; });
        return [&handed] { handed = true; };
      };
    });
    ASSERT_TRUE(pumpUntil([&] { return inTheKernel.load(); }));
    looker.stop();
    EXPECT_EQ(threadsLeftBehind(), 1);
  }
  {
    std::lock_guard lock(stuck->mutex);
    stuck->answer = true;
  }
  stuck->answered.notify_all();
  EXPECT_TRUE(pumpUntil([] { return threadsLeftBehind() == 0; }));
  EXPECT_FALSE(handed);
  EXPECT_EQ(leaveMain(3), 3);
}

// A look told to give up (the looks stopped, the program ending) ends at its next call to the card,
// however many calls it had left, without asking its stop flag itself: the stop joins it at once,
// never leaving it behind, and what it found goes unhandled.
TEST_F(CardLookerTest, ALookToldToGiveUpEndsAtItsNextCallToTheCard) {
  struct Look {
    std::atomic<bool> looking{false};
    std::atomic<int> refusal{0};
    std::atomic<bool> handed{false};
  };
  // Owned by the look as well: a look left behind outlives this test.
  const auto seen = std::make_shared<Look>();
  testsupport::TempDir card;
  const int leftBefore = threadsLeftBehind();
  {
    CardLooker looker;
    looker.start([seen, path = card.path()]() -> CardLooker::Look {
      return [seen, path](const std::atomic<bool>&) -> CardLooker::Handle {
        seen->looking = true;
        // A slow card: a call every few milliseconds, for far longer than a stop waits for a look.
        const auto until = std::chrono::steady_clock::now() + 3 * kStuckAfter;
        try {
          while (std::chrono::steady_clock::now() < until) {
            currentFileSystem()->status(path);
            std::this_thread::sleep_for(2ms);
          }
        } catch (const SystemError& error) {
          seen->refusal = error.errorNumber();
        }
        return [seen] { seen->handed = true; };
      };
    });
    ASSERT_TRUE(pumpUntil([&] { return seen->looking.load(); }));
    looker.stop();
    EXPECT_EQ(threadsLeftBehind(), leftBefore) << "the look went on to its end and was left behind";
    EXPECT_EQ(seen->refusal, ECANCELED);
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(seen->handed);
  EXPECT_TRUE(pumpUntil([&] { return threadsLeftBehind() == leftBefore; }));
}

// Card work stuck in the kernel as the application quits still uses the waiting frame: the program
// ends where it stands, with what its end gives.
TEST_F(CardLookerTest, WorkStuckInTheKernelAsTheApplicationQuitsEndsTheProgramWhereItStands) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto quitUnderStuckWork = [] {
    ensureApplication();
    bool ended = false;
    setEndWhereItStands([&ended] {
      ended = true;
      return 7;
    });
    CardLooker looker;
    std::atomic<bool> started{false};
    QTimer::singleShot(0, [&] {
      (void)testsupport::waitFor([&] { return started.load(); }, 10s);
      QCoreApplication::exit(0);
    });
    looker.runAndWait([&](const std::atomic<bool>&) {
      started = true;
      for (;;) std::this_thread::sleep_for(1s);
    });
    std::fprintf(stderr, "the wait returned to its caller\n");
    std::exit(0);
  };
  EXPECT_EXIT(quitUnderStuckWork(), ::testing::ExitedWithCode(7), "");
}

// While the program waits for card work it cannot go on without, the user's input waits: a click
// made meanwhile reaches its button only after the work, not lost.
TEST_F(CardLookerTest, TheUsersInputWaitsForWorkTheProgramWaitsFor) {
  QPushButton button("OK");
  button.resize(80, 30);
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button, testsupport::underTheBrakes(5000)));
  bool waiting = false, clickedWhileWaiting = false, clicked = false;
  QObject::connect(&button, &QPushButton::clicked, [&] {
    clicked = true;
    clickedWhileWaiting = waiting;
  });
  CardLooker looker;
  testsupport::HeldGate gate;
  QTimer::singleShot(0, [&] {
    pumpUntil([&] { return gate.held(); });
    // As the window system hands a click over: queued with the user's input.
    QWindow* window = button.windowHandle();
    const QPointF at(button.rect().center());
    QWindowSystemInterface::handleMouseEvent(window, at, button.mapToGlobal(at), Qt::LeftButton,
                                             Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent(window, at, button.mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                                             QEvent::MouseButtonRelease);
    // Two turns of the loop later, the click would have been handled, had it not waited.
    QTimer::singleShot(0, [&] { QTimer::singleShot(0, [&] { gate.letGo(); }); });
  });
  waiting = true;
  looker.runAndWait([&](const std::atomic<bool>&) { gate.holdHere(); });
  waiting = false;
  EXPECT_FALSE(clickedWhileWaiting);
  EXPECT_TRUE(pumpUntil([&] { return clicked; }));
}

}  // namespace
}  // namespace platform::ui
