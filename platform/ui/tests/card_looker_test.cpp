#include "platform/ui/card_looker.h"

#include <gtest/gtest.h>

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
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/look_give_up.h"
#include "platform/system_error.h"
#include "platform/threads_left_behind.h"
#include "platform/ui/application.h"
#include "platform/ui/modal_loops.h"
#include "testing/support/brake_limits.h"
#include "testing/support/event_wait.h"
#include "testing/support/held_gate.h"
#include "testing/support/window_system_input.h"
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
// newest. Card work goes before them all, and what waits for it after it.
TEST_F(CardLookerTest, TheLooksThatWaitAreMadeAsTheLookersPolicySays) {
  struct Case {
    CardLooker::Waiting waiting;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {CardLooker::Waiting::kEveryLook, {"held", "work", "went on", "asked first", "a", "b", "after them"}},
      {CardLooker::Waiting::kNewestLook, {"held", "work", "went on", "b", "after them"}},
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
    // Made once the held look was handled, and before anything else is made: one look at a time.
    looker.work([&](const std::atomic<bool>&) { order.push_back("work"); }, [&] { order.push_back("went on"); });
    looker.after([&] { order.push_back("after them"); });
    gate.letGo();
    ASSERT_TRUE(looker.waitUntil([&] { return looker.idle(); }));
    EXPECT_EQ(order, c.order);
  }
}

// Card work runs on the looker's thread and the program goes on from it on the user-interface
// thread, which never waits for it; a look that throws hands its failure to the user-interface
// thread as it is handled.
TEST_F(CardLookerTest, WorkRunsOffTheUserInterfaceThreadAndTheProgramGoesOnAtItsHandling) {
  CardLooker looker;
  std::thread::id ranOn;
  std::thread::id wentOnOn;
  testsupport::HeldGate gate;
  looker.work(
      [&](const std::atomic<bool>&) {
        ranOn = std::this_thread::get_id();
        gate.holdHere();
      },
      [&] { wentOnOn = std::this_thread::get_id(); });
  // Asked, and back at once, the work held on its thread.
  ASSERT_TRUE(gate.waitUntilHeld(std::chrono::milliseconds(testsupport::underTheBrakes(10'000))));
  EXPECT_EQ(wentOnOn, std::thread::id());
  gate.letGo();
  ASSERT_TRUE(pumpUntil([&] { return wentOnOn != std::thread::id(); }));
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(wentOnOn, std::this_thread::get_id());
}

// What fails where the looks are handled: a look that throws (its failure is thrown where it is
// handled), a handling, card work's going on, and what waits for the looks before it. The looker
// goes on working (the next look is made and handled) and hands the failure on to the window's
// thread's handling of its events, where the program reports it.
TEST_F(CardLookerTest, ALookOrAHandlingThatThrowsLeavesTheLookerWorkingAndHandsItsFailureOn) {
  const auto fails = [](const char* what) { return [what] { throw std::runtime_error(what); }; };
  struct Case {
    const char* name;
    std::function<void(CardLooker&)> ask;
  };
  const Case cases[] = {
      {"the look",
       [&](CardLooker& looker) {
         looker.start([&]() -> CardLooker::Look {
           return [&](const std::atomic<bool>&) -> CardLooker::Handle { fails("the look")(); return {}; };
         });
       }},
      {"its handling",
       [&](CardLooker& looker) {
         looker.start([&]() -> CardLooker::Look {
           return [&](const std::atomic<bool>&) -> CardLooker::Handle { return fails("its handling"); };
         });
       }},
      {"going on from card work",
       [&](CardLooker& looker) { looker.work([](const std::atomic<bool>&) {}, fails("going on from card work")); }},
      {"what waits for the looks", [&](CardLooker& looker) { looker.after(fails("what waits for the looks")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardLooker looker;
    // Asked while a look is held, so that it fails where the looker goes on from that look.
    testsupport::HeldGate gate;
    looker.work([&](const std::atomic<bool>&) { gate.holdHere(); }, [] {});
    ASSERT_TRUE(gate.waitUntilHeld(std::chrono::milliseconds(testsupport::underTheBrakes(10'000))));
    c.ask(looker);
    std::vector<std::string> order;
    looker.start(noted(order, "the next look"));
    gate.letGo();
    // The events handled one by one, as the program's application handles them: what a handler
    // throws is caught there.
    std::vector<std::string> handedOn;
    testsupport::pollUntil(
        [&] {
          try {
            QCoreApplication::sendPostedEvents();
          } catch (const std::runtime_error& failure) {
            handedOn.push_back(failure.what());
          }
          return looker.idle() && !order.empty() && !handedOn.empty();
        },
        10s);
    EXPECT_EQ(handedOn, std::vector<std::string>{c.name});
    EXPECT_EQ(order, std::vector<std::string>{"the next look"}) << "the looker stopped working";
    EXPECT_TRUE(looker.idle());
  }
}

// Once the application quits the card work on its way is told to give up (its card calls fail at
// once) and joined, and the program does not go on from it; looks asked for afterwards are not
// made.
TEST_F(CardLookerTest, WorkToldToGiveUpAsTheApplicationQuitsIsNotGoneOnFrom) {
  testsupport::TempDir card;
  CardLooker looker;
  std::atomic<bool> started{false};
  auto refusal = std::make_shared<std::atomic<int>>(0);
  bool wentOn = false;
  looker.work(
      [&started, refusal, path = card.path()](const std::atomic<bool>& stop) {
        started = true;
        // A slow card: a call every few milliseconds until the work is told to stop, then one more.
        try {
          for (;;) {
            currentFileSystem()->status(path);
            if (stop) std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(2ms);
          }
        } catch (const SystemError& error) {
          *refusal = error.errorNumber();
        }
      },
      [&] { wentOn = true; });
  ASSERT_TRUE(pumpUntil([&] { return started.load(); }));
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  EXPECT_FALSE(looker.waitUntil([] { return false; }));
  EXPECT_EQ(*refusal, ECANCELED);
  EXPECT_TRUE(looker.ending());
  bool made = false;
  looker.start([&]() -> CardLooker::Look {
    made = true;
    return {};
  });
  looker.work([&](const std::atomic<bool>&) { made = true; }, [&] { made = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(made);
  EXPECT_FALSE(wentOn);
  endTheQuit();
}

// A handling that waits for the user (a box of its own) lets the looks go on meanwhile: card work
// it asks for inside its box is made and gone on from before the box closes.
TEST_F(CardLookerTest, AHandlingThatWaitsForTheUserLetsTheLooksGoOn) {
  CardLooker looker;
  bool wentOn = false;
  bool wentOnInTheBox = false;
  looker.start([&]() -> CardLooker::Look {
    return [&](const std::atomic<bool>&) -> CardLooker::Handle {
      return [&] {
        // As a message box runs its loop.
        const ModalLoopScope box;
        looker.work([](const std::atomic<bool>&) {}, [&] { wentOn = true; });
        wentOnInTheBox = pumpUntil([&] { return wentOn; });
      };
    };
  });
  ASSERT_TRUE(pumpUntil([&] { return looker.idle(); }));
  EXPECT_TRUE(wentOnInTheBox);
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

// While card work is on its way, the window's thread goes on with the user's input: a click, and a
// close as the window system hands it over, are handled while the work is held on the card.
TEST_F(CardLookerTest, TheUsersInputAndCloseAreHandledWhileCardWorkIsOnItsWay) {
  QPushButton button("OK");
  button.resize(80, 30);
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button, testsupport::underTheBrakes(5000)));
  bool clicked = false;
  QObject::connect(&button, &QPushButton::clicked, [&] { clicked = true; });
  CardLooker looker;
  testsupport::HeldGate gate;
  bool wentOn = false;
  looker.work([&](const std::atomic<bool>&) { gate.holdHere(); }, [&] { wentOn = true; });
  ASSERT_TRUE(gate.waitUntilHeld(std::chrono::milliseconds(testsupport::underTheBrakes(10'000))));
  testsupport::clickAsTheWindowSystemDoes(button);
  EXPECT_TRUE(pumpUntil([&] { return clicked; }));
  testsupport::closeAsTheWindowSystemDoes(button);
  EXPECT_TRUE(pumpUntil([&] { return !button.isVisible(); }));
  EXPECT_FALSE(wentOn);
  gate.letGo();
  EXPECT_TRUE(pumpUntil([&] { return wentOn; }));
}

}  // namespace
}  // namespace platform::ui
