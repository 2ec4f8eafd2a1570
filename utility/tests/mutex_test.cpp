/*
 * Exercises tul::mutex from outside: taking and releasing, exclusion by name between objects,
 * threads and processes, failed creation, and transfer by move. The fixture points XDG_RUNTIME_DIR
 * at a temporary folder before a test body builds its mutexes. Most checks use a second object of
 * the same name as a witness, because a successful or refused sync_lock there shows who really
 * owns the lock.
 */
#include "tulbase/mutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <type_traits>

#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

static_assert(!std::is_copy_constructible_v<tul::mutex> && !std::is_copy_assignable_v<tul::mutex>,
              "copying would release one system handle twice");
static_assert(std::is_nothrow_move_constructible_v<tul::mutex> &&
              std::is_nothrow_move_assignable_v<tul::mutex>);

// Lock files go to a private folder of each test.
class MutexTest : public ::testing::Test {
 protected:
  // Must be declared before env_, whose initialiser reads its path. Destruction runs the other
  // way, so env_ goes while the folder object still exists.
  testsupport::TempDir runtime_;
  testsupport::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

TEST_F(MutexTest, UnnamedMutexIsHeldOnceByItsObject) {
  for (tul::mutex* m : {new tul::mutex(), new tul::mutex(nullptr), new tul::mutex("")}) {
    EXPECT_TRUE(m->valid());
    EXPECT_FALSE(m->sync_unlock()) << "not held yet";
    EXPECT_TRUE(m->sync_lock(0));
    EXPECT_TRUE(m->held());
    EXPECT_FALSE(m->sync_lock(0)) << "this object holds it already";
    EXPECT_TRUE(m->sync_unlock());
    EXPECT_FALSE(m->sync_unlock());
    EXPECT_TRUE(m->sync_lock(tul::mutex::infinite));
    delete m;  // releases the held mutex
  }
}

TEST_F(MutexTest, SameNameExcludesOtherObjectsAndThreads) {
  tul::mutex first("Local\\tulbase-test");
  tul::mutex second("tulbase-test");  // "Local\" names the same per-user mutex
  ASSERT_TRUE(first.sync_lock(0));
  EXPECT_FALSE(second.sync_lock(30)) << "times out while the first holds it";

  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    tul::mutex third("tulbase-test");
    acquired = third.sync_lock(tul::mutex::infinite);
    third.sync_unlock();
  });
  // Gives the waiter time to block. A thread that starts late also leaves the flag false, so a
  // slow machine cannot fail the next check.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired);
  EXPECT_TRUE(first.sync_unlock());
  // The release above has to come first: the waiter has no timeout, and joining it while first
  // holds the lock would never return.
  waiter.join();
  EXPECT_TRUE(acquired);
  EXPECT_TRUE(second.sync_lock(1000));
  EXPECT_FALSE(second.abandoned());
}

TEST_F(MutexTest, NameCannotLeaveTheLockFolder) {
  tul::mutex sneaky("../../escape/../x");
  ASSERT_TRUE(sneaky.sync_lock(0));
  for (auto const& entry : std::filesystem::recursive_directory_iterator(runtime_.path())) {
    EXPECT_TRUE(entry.is_directory() || entry.path().parent_path() == runtime_.path() / "orlique")
        << entry.path();
  }
  EXPECT_FALSE(std::filesystem::exists(runtime_.path().parent_path() / "escape"));
}

TEST_F(MutexTest, MutexThatCannotBeCreatedFailsEveryCall) {
  std::ofstream(runtime_ / "file") << "x";
  // Shadows the fixture's setting for this test: the path now names a regular file, and no folder
  // for locks can be made below it.
  testsupport::ScopedEnv blocked("XDG_RUNTIME_DIR", (runtime_ / "file").string());
  tul::mutex m("tulbase-test");
  EXPECT_FALSE(m.valid());
  EXPECT_FALSE(m.sync_lock(0));
  EXPECT_FALSE(m.sync_unlock());
}

TEST_F(MutexTest, MovingHandsOverOwnershipOnce) {
  // Lives outside the inner block so that it can test the lock both before and after the moved
  // objects are destroyed.
  tul::mutex other("tulbase-move");
  {
    tul::mutex original("tulbase-move");
    ASSERT_TRUE(original.sync_lock(0));
    tul::mutex moved(std::move(original));
    EXPECT_FALSE(original.valid());
    EXPECT_FALSE(original.sync_unlock());
    EXPECT_TRUE(moved.held());

    // Starts with an unnamed mutex of its own, so the assignment has to replace an existing state.
    tul::mutex assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.held());
    EXPECT_FALSE(other.sync_lock(0)) << "still held through the object it moved to";
  }
  EXPECT_TRUE(other.sync_lock(0)) << "released once, by the last owner";
}

TEST_F(MutexTest, AbandonedMutexIsOwnedByTheNextWaiter) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    tul::mutex m("tulbase-abandoned");
    ::_exit(m.sync_lock(1000) ? 0 : 1);  // ends holding it
  }
  int status = 0;
  // The child must have ended before the parent tries the lock; its exit code 0 then proves that
  // it did hold it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  tul::mutex m("tulbase-abandoned");
  EXPECT_TRUE(m.sync_lock(1000)) << "the waiter owns an abandoned mutex";
  EXPECT_TRUE(m.abandoned());
  EXPECT_TRUE(m.held());
  EXPECT_TRUE(m.sync_unlock());
  // Released properly, so the next owner finds it clean.
  EXPECT_TRUE(m.sync_lock(0));
  EXPECT_FALSE(m.abandoned());
}

}  // namespace
