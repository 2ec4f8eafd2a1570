#include "platform/sync.h"
#include "testing/support/brake_limits.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

using platform::Event;
using platform::NamedMutex;
using platform::WaitResult;

// Waits (bounded) until `condition` holds; tests use it to let threads reach a state.
template <typename Condition>
bool eventually(Condition condition) {
  return testsupport::pollUntil(condition, std::chrono::seconds(5));
}

TEST(EventTest, AutoResetLetsOneWaiterThroughPerSet) {
  Event event(Event::Reset::Auto);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      event.wait();
      ++woken;
    });
  }
  event.set();
  ASSERT_TRUE(eventually([&] { return woken == 1; }));
  // Give a wrongly released second waiter the chance to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(woken, 1);
  EXPECT_FALSE(event.isSet());
  event.set();
  ASSERT_TRUE(eventually([&] { return woken == 2; }));
  event.set();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken, 3);
  EXPECT_FALSE(event.isSet());

  // A set with nobody waiting is kept for the next wait, and only for that one.
  event.set();
  EXPECT_EQ(event.wait(0), WaitResult::Signalled);
  EXPECT_EQ(event.wait(0), WaitResult::Timeout);
}

TEST(EventTest, ManualResetReleasesEveryWaiterUntilReset) {
  Event event(Event::Reset::Manual);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (event.wait(platform::kInfinite) == WaitResult::Signalled) ++woken;
    });
  }
  event.set();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(woken, 4);
  EXPECT_TRUE(event.isSet());
  EXPECT_EQ(event.wait(0), WaitResult::Signalled);
  event.reset();
  EXPECT_EQ(event.wait(0), WaitResult::Timeout);
}

TEST(EventTest, TimedWaitTimesOutUnlessSet) {
  Event event(Event::Reset::Auto, true);
  EXPECT_EQ(event.wait(0), WaitResult::Signalled);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event.wait(30), WaitResult::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.set();
  });
  EXPECT_EQ(event.wait(testsupport::underTheBrakes(60000)), WaitResult::Signalled);
  setter.join();
}

// A set releases the threads that are waiting at that moment, whatever happens to the event
// before they run: a second set of an auto-reset event is not swallowed by the first, and a
// manual-reset event reset at once still lets its waiters go.
TEST(EventTest, ASetReleasesTheThreadsWaitingAtThatMoment) {
  Event autoEvent(Event::Reset::Auto);
  std::atomic<bool> aboutToWait{false};
  std::atomic<int> passes{0};
  std::thread consumer([&] {
    aboutToWait = true;
    for (int i = 0; i < 2; ++i) {
      if (autoEvent.wait(testsupport::underTheBrakes(3000)) == WaitResult::Signalled) ++passes;
    }
  });
  ASSERT_TRUE(eventually([&] { return aboutToWait.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it block in its wait
  autoEvent.set();
  autoEvent.set();
  consumer.join();
  EXPECT_EQ(passes, 2);
  EXPECT_FALSE(autoEvent.isSet());

  Event manualEvent(Event::Reset::Manual);
  std::atomic<int> ready{0};
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      ++ready;
      if (manualEvent.wait(testsupport::underTheBrakes(3000)) == WaitResult::Signalled) ++released;
    });
  }
  ASSERT_TRUE(eventually([&] { return ready == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  manualEvent.set();
  manualEvent.reset();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(released, 3);
  EXPECT_EQ(manualEvent.wait(0), WaitResult::Timeout);
}

TEST(CriticalSectionTest, IsReentrant) {
  platform::CriticalSection section;
  std::lock_guard outer(section);
  EXPECT_TRUE(section.try_lock());
  section.unlock();
}

class NamedMutexTest : public ::testing::Test {
 protected:
  testsupport::TempDir runtime_;
  testsupport::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

TEST_F(NamedMutexTest, NamesBecomeFilesInsideTheLockFolder) {
  const auto folder = runtime_.path() / "orlique";
  EXPECT_EQ(platform::namedMutexPath("OrliqueConvert"), folder / "mutex-OrliqueConvert.lock");
  EXPECT_EQ(platform::namedMutexPath("Local\\OrliqueConvert"), folder / "mutex-OrliqueConvert.lock");
  EXPECT_EQ(platform::namedMutexPath("Global\\Disc"), "/tmp/orlique-global/mutex-Disc.lock");
  EXPECT_NE(platform::namedMutexPath("disc"), platform::namedMutexPath("Disc"));
  for (const char* hostile : {"../../etc/passwd", "a/b", "..", ".hidden", "x\\..\\y", "Global\\../z"}) {
    const auto path = platform::namedMutexPath(hostile);
    EXPECT_EQ(path.filename().string().find('/'), std::string::npos) << hostile;
    EXPECT_TRUE(path.parent_path() == folder || path.parent_path() == "/tmp/orlique-global") << hostile;
    EXPECT_EQ(path.filename().string().rfind("mutex-", 0), 0u) << hostile;
  }
  const std::string longA(1000, 'a');
  const std::string longB = std::string(999, 'a') + "b";
  EXPECT_LE(platform::namedMutexPath(longA).filename().string().size(), 255u);
  EXPECT_NE(platform::namedMutexPath(longA), platform::namedMutexPath(longB));
}

TEST_F(NamedMutexTest, SecondHandleInTheSameProcessWaits) {
  NamedMutex first("OrliqueTest");
  NamedMutex second("OrliqueTest");
  EXPECT_FALSE(first.alreadyExisted());
  EXPECT_TRUE(second.alreadyExisted());
  EXPECT_EQ(first.tryLock(), WaitResult::Signalled);
  EXPECT_EQ(second.tryLock(), WaitResult::Timeout);
  EXPECT_EQ(second.lock(20), WaitResult::Timeout);
  EXPECT_FALSE(second.unlock());
  EXPECT_TRUE(first.unlock());
  EXPECT_EQ(second.lock(1000), WaitResult::Signalled);
  EXPECT_TRUE(second.unlock());
}

TEST_F(NamedMutexTest, OwnerThreadReentersOtherThreadsWait) {
  NamedMutex mutex("OrliqueThreads");
  ASSERT_EQ(mutex.lock(platform::kInfinite), WaitResult::Signalled);
  EXPECT_EQ(mutex.tryLock(), WaitResult::Signalled);
  std::thread other([&] {
    EXPECT_EQ(mutex.tryLock(), WaitResult::Timeout);
    EXPECT_FALSE(mutex.unlock());
  });
  other.join();
  EXPECT_TRUE(mutex.unlock());
  EXPECT_TRUE(mutex.ownedByCurrentThread());
  EXPECT_TRUE(mutex.unlock());
  EXPECT_FALSE(mutex.unlock());
  std::thread next([&] {
    EXPECT_EQ(mutex.lock(1000), WaitResult::Signalled);
    EXPECT_TRUE(mutex.unlock());
  });
  next.join();

  // An unnamed mutex follows the same rules without a file.
  NamedMutex unnamed("");
  EXPECT_TRUE(unnamed.lockFile().empty());
  EXPECT_EQ(unnamed.tryLock(), WaitResult::Signalled);
  std::thread([&] { EXPECT_EQ(unnamed.tryLock(), WaitResult::Timeout); }).join();
}

// A process that ends while a thread of it stays in the kernel keeps its files open: the handle
// it lets go of, from another thread, neither holds the mutex nor counts as open any more.
TEST_F(NamedMutexTest, AHandleLetGoOfFromAnotherThreadNeitherHoldsNorCountsAsOpen) {
  NamedMutex owner("OrliqueLetGo");
  ASSERT_EQ(owner.tryLock(), WaitResult::Signalled);
  ASSERT_EQ(owner.tryLock(), WaitResult::Signalled);
  std::thread([&] { owner.letGo(); }).join();
  NamedMutex next("OrliqueLetGo");
  EXPECT_FALSE(next.alreadyExisted());
  EXPECT_EQ(next.tryLock(), WaitResult::Signalled);
  EXPECT_FALSE(owner.ownedByCurrentThread());
  EXPECT_TRUE(next.unlock());
}

TEST_F(NamedMutexTest, ExcludesAnotherProcessAndReportsAnOwnerThatDied) {
  const std::string name = "Global\\OrliqueTest-" + std::to_string(::getpid());
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    char byte = 'E';
    try {
      NamedMutex mutex(name);
      if (mutex.tryLock() == WaitResult::Signalled) byte = 'L';
      (void)::write(toParent[1], &byte, 1);
      (void)::read(toChild[0], &byte, 1);
      ::_exit(0);  // dies holding the lock
    } catch (...) {
    }
    (void)::write(toParent[1], &byte, 1);
    ::_exit(1);
  }
  char byte = 0;
  ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'L');
  std::optional<NamedMutex> mutex(std::in_place, name);
  EXPECT_TRUE(mutex->alreadyExisted());
  EXPECT_EQ(mutex->tryLock(), WaitResult::Timeout);
  EXPECT_EQ(mutex->lock(30), WaitResult::Timeout);
  ASSERT_EQ(::write(toChild[1], "x", 1), 1);
  EXPECT_EQ(mutex->lock(10000), WaitResult::Abandoned);
  EXPECT_TRUE(mutex->unlock());
  // Released properly this time, so the next owner gets a clean mutex.
  EXPECT_EQ(mutex->tryLock(), WaitResult::Signalled);
  EXPECT_TRUE(mutex->unlock());
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);

  // Once the other process and our handle are gone, the name no longer exists.
  const auto file = mutex->lockFile();
  mutex.reset();
  EXPECT_FALSE(NamedMutex(name).alreadyExisted());
  std::filesystem::remove(file);
}

}  // namespace
