#include "platform/device_watcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/threads_left_behind.h"
#include "testing/support/brake_limits.h"
#include "testing/support/card_images.h"
#include "testing/support/parts_needed.h"
#include "testing/support/scoped_env.h"
#include "testing/support/slow_card.h"
#include "testing/support/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t bit(char letter) { return 1u << (letter - 'A'); }

void touch(const std::filesystem::path& path, const std::string& content = "disc") {
  std::ofstream(path, std::ios::binary) << content;
}

DriveTable cdrom(char letter, const std::filesystem::path& image) {
  return DriveTable({DriveInfo{letter, DriveKind::CdRom, {}, image}});
}

// Collects what the watcher delivers, for the test thread to wait on.
class Inbox {
 public:
  void operator()(const DeviceNotice& notice) {
    std::lock_guard lock(mutex_);
    notices_.push_back(notice);
    threads_.push_back(std::this_thread::get_id());
    arrived_.notify_all();
  }
  std::vector<DeviceNotice> waitFor(std::size_t count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, testsupport::underTheBrakes(limit), [&] { return notices_.size() >= count; });
    return notices_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<DeviceNotice> notices_;
  std::vector<std::thread::id> threads_;
};

// A drive table that the test changes while the watcher reads it.
class TestDrives {
 public:
  void set(DriveTable table) {
    std::lock_guard lock(mutex_);
    table_ = std::move(table);
  }
  DriveTable get() {
    std::lock_guard lock(mutex_);
    return table_;
  }

 private:
  std::mutex mutex_;
  DriveTable table_;
};

DeviceWatcher::Options quietOptions(TestDrives& drives) {
  DeviceWatcher::Options options;
  options.watchMountInfo = false;
  options.watchUdev = false;
  options.pollInterval = 0ms;
  options.loadDrives = [&drives] { return drives.get(); };
  return options;
}

TEST(DeviceNoticeTest, NoticeFieldsSurviveTheMessageParameters) {
  DeviceNotice notice{DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, 0x80010008u, DBTF_MEDIA};
  EXPECT_EQ(deviceNoticeFromMessage(notice.event, deviceNoticeLParam(notice)), notice);
  DeviceNotice port{DBT_DEVICEARRIVAL, 3, 0, 0};
  EXPECT_EQ(deviceNoticeFromMessage(port.event, deviceNoticeLParam(port)), port);
}

TEST(DriveSnapshotTest, MediaAreImageFilesFoldersAndNothingElse) {
  testsupport::TempDir dir;
  touch(dir / "disc.img");
  std::filesystem::create_directory(dir / "root");
  EXPECT_TRUE(driveMediaPresent({'Q', DriveKind::CdRom, {}, dir / "disc.img"}));
  EXPECT_TRUE(driveMediaPresent({'R', DriveKind::CdRom, dir / "root", {}}));
  EXPECT_FALSE(driveMediaPresent({'S', DriveKind::CdRom, {}, dir / "gone.img"}));
  EXPECT_FALSE(driveMediaPresent({'T', DriveKind::Removable, dir / "disc.img", {}}));  // root not a folder
  EXPECT_FALSE(driveMediaPresent({'U', DriveKind::CdRom, {}, {}}));
  // Neither an image file nor a block device.
  EXPECT_FALSE(driveMediaPresent({'V', DriveKind::CdRom, {}, "/dev/null"}));
}

TEST(DriveSnapshotTest, DifferencesBecomeRemovalsThenArrivalsWithLetterMasks) {
  testsupport::TempDir dir;
  touch(dir / "a.img");
  touch(dir / "b.img");
  auto snap = [](std::vector<DriveInfo> drives) { return snapshotDrives(DriveTable(std::move(drives))); };
  DriveInfo qA{'Q', DriveKind::CdRom, {}, dir / "a.img"};
  DriveInfo qB{'Q', DriveKind::CdRom, {}, dir / "b.img"};
  DriveInfo qGone{'Q', DriveKind::CdRom, {}, dir / "none.img"};
  DriveInfo rA{'R', DriveKind::CdRom, {}, dir / "a.img"};
  DriveInfo eCard{'E', DriveKind::Removable, dir.path(), {}};

  struct Case {
    const char* what;
    DriveSnapshot before, after;
    std::vector<DeviceNotice> expected;
  } cases[] = {
      {"unchanged", snap({qA}), snap({qA}), {}},
      {"disc inserted",
       snap({qGone}),
       snap({qA}),
       {{DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, bit('Q'), DBTF_MEDIA}}},
      {"disc taken out",
       snap({qA}),
       snap({qGone}),
       {{DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, bit('Q'), DBTF_MEDIA}}},
      {"drive letter gone",
       snap({qA, rA}),
       snap({rA}),
       {{DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, bit('Q'), DBTF_MEDIA}}},
      {"other disc in the drive",
       snap({qA}),
       snap({qB}),
       {{DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, bit('Q'), DBTF_MEDIA},
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, bit('Q'), DBTF_MEDIA}}},
      {"several letters in one notice",
       snap({qGone}),
       snap({eCard, qA, rA}),
       {{DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, bit('E') | bit('Q') | bit('R'), DBTF_MEDIA}}},
      {"empty drive appears", snap({}), snap({qGone}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(diffDriveSnapshots(c.before, c.after), c.expected) << c.what;
}

TEST(DriveSnapshotTest, ARewrittenImageAtTheSamePathIsAnotherDisc) {
  testsupport::TempDir dir;
  touch(dir / "a.img", "first");
  DriveTable table = cdrom('Q', dir / "a.img");
  DriveSnapshot before = snapshotDrives(table);
  std::filesystem::remove(dir / "a.img");
  touch(dir / "a.img", "second");
  EXPECT_EQ(diffDriveSnapshots(before, snapshotDrives(table)).size(), 2u);
}

TEST(DriveSnapshotTest, WritingToACardFolderIsNoNewMedium) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir / "card");
  DriveTable table({DriveInfo{'E', DriveKind::Removable, dir / "card", {}}});
  DriveSnapshot before = snapshotDrives(table);
  // What an export does to the card's root: folders and files come and go in it.
  std::filesystem::create_directories(dir / "card" / "POSITION" / "VCTMAP");
  touch(dir / "card" / "note.txt");
  std::filesystem::remove(dir / "card" / "note.txt");
  EXPECT_EQ(diffDriveSnapshots(before, snapshotDrives(table)), std::vector<DeviceNotice>{});

  // A folder put in the same place anew is another medium.
  std::filesystem::rename(dir / "card", dir / "old-card");
  std::filesystem::create_directory(dir / "card");
  EXPECT_EQ(diffDriveSnapshots(before, snapshotDrives(table)).size(), 2u);
}

TEST(DeviceWatcherTest, InjectedNoticesArriveInOrderOnTheWatcherThread) {
  TestDrives drives;
  Inbox inbox;
  DeviceWatcher watcher(std::ref(inbox), quietOptions(drives));
  watcher.start();
  DeviceNotice first{DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, bit('Q'), DBTF_MEDIA};
  DeviceNotice second{DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, bit('R'), DBTF_MEDIA};
  watcher.inject(first);
  watcher.inject(second);
  auto got = inbox.waitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], first);
  EXPECT_EQ(got[1], second);
  for (auto id : inbox.threads()) EXPECT_NE(id, std::this_thread::get_id());
  watcher.stop();
  EXPECT_FALSE(watcher.running());
}

TEST(DeviceWatcherTest, RescanReportsADiscComingAndGoingOnTheTestTable) {
  testsupport::TempDir dir;
  TestDrives drives;
  drives.set(cdrom('Q', dir / "disc.img"));  // empty drive at start
  Inbox inbox;
  DeviceWatcher watcher(std::ref(inbox), quietOptions(drives));
  watcher.start();

  touch(dir / "disc.img");
  watcher.rescan();
  auto got = inbox.waitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (DeviceNotice{DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, bit('Q'), DBTF_MEDIA}));

  // A new table with the drive under another letter: the old letter's disc goes, the new comes.
  drives.set(cdrom('R', dir / "disc.img"));
  watcher.rescan();
  got = inbox.waitFor(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], (DeviceNotice{DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, bit('Q'), DBTF_MEDIA}));
  EXPECT_EQ(got[2], (DeviceNotice{DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, bit('R'), DBTF_MEDIA}));

  watcher.rescan();  // nothing changed: nothing more
  watcher.inject({DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, 0, 0});
  got = inbox.waitFor(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3].unitMask, 0u);
}

TEST(DeviceWatcherTest, ThePollNoticesAnImageTakenAwayWithoutBeingAsked) {
  testsupport::TempDir dir;
  touch(dir / "disc.img");
  TestDrives drives;
  drives.set(cdrom('Q', dir / "disc.img"));
  Inbox inbox;
  DeviceWatcher::Options options = quietOptions(drives);
  options.pollInterval = 10ms;
  DeviceWatcher watcher(std::ref(inbox), options);
  watcher.start();
  std::filesystem::remove(dir / "disc.img");
  auto got = inbox.waitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(got[0].unitMask, bit('Q'));
}

TEST(DeviceWatcherTest, DefaultSourcesFollowTheEnvironmentsDriveTable) {
  testsupport::TempDir dir;
  {
    testsupport::ScopedEnv drivesEnv("ORLIQUE_DRIVES", "Q=cdrom:" + (dir / "disc.img").string());
    reloadDrives();
    Inbox inbox;
    DeviceWatcher::Options options;
    options.pollInterval = 0ms;
    DeviceWatcher watcher(std::ref(inbox), options);
    watcher.start();
    EXPECT_TRUE(watcher.watchingMountInfo());
    touch(dir / "disc.img");
    watcher.rescan();
    auto got = inbox.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].unitMask, bit('Q'));
  }
  reloadDrives();
}

TEST(DeviceWatcherTest, DestroyingARunningWatcherJoinsItsThread) {
  TestDrives drives;
  Inbox inbox;
  {
    DeviceWatcher watcher(std::ref(inbox), quietOptions(drives));
    watcher.start();
    watcher.start();  // a second start changes nothing
    EXPECT_TRUE(watcher.running());
  }
  SUCCEED();
}

// A map disc in Q and, in E, a card through the slow card's driver, which a test stops.
class WatcherBesideAStoppedCard : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!testsupport::enterOwnMountNamespaceForFuse(why)) ORLIQUE_CANNOT_SET_UP(why);
    touch(dir_ / "disc.img");
    std::filesystem::create_directory(dir_ / "card");
    card_ = testsupport::SlowCard::mount(dir_ / "card", dir_ / "mounted", 0, why);
    if (!card_) ORLIQUE_CANNOT_SET_UP(why);
    drives_.set(DriveTable({DriveInfo{'E', DriveKind::Removable, card_->mountPoint(), {}},
                            DriveInfo{'Q', DriveKind::CdRom, {}, dir_ / "disc.img"}}));
  }
  // Once the card answers again, its look that waited has ended: what it found is the watcher's.
  static bool theLooksEnded() {
    return testsupport::pollUntil([] {
      std::error_code ec;
      for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name == "drive look") return false;
      }
      return true;
    }, 5s);
  }
  void takeTheDiscOut() { std::filesystem::rename(dir_ / "disc.img", dir_ / "out.img"); }
  void putTheDiscBack() { std::filesystem::rename(dir_ / "out.img", dir_ / "disc.img"); }

  const DeviceNotice removed_{DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, bit('Q'), DBTF_MEDIA};
  const DeviceNotice arrived_{DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, bit('Q'), DBTF_MEDIA};
  // Injected after a rescan, it comes after everything the rescan brought.
  const DeviceNotice marker_{DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, 0, 0};
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::SlowCard> card_;
  TestDrives drives_;
  Inbox inbox_;
};

// A card that stops answering holds only its own notices: the map disc taken out while a look at
// the card waits in the kernel is told at once, and so is its coming back. The card, there all
// along, is told of neither way once it answers again.
TEST_F(WatcherBesideAStoppedCard, TheDiscIsToldOfWhileALookAtTheCardWaits) {
  DeviceWatcher watcher(std::ref(inbox_), quietOptions(drives_));
  watcher.start();
  ASSERT_TRUE(card_->stopAnswering());
  watcher.rescan();  // its look at the card does not come back

  takeTheDiscOut();
  watcher.rescan();
  EXPECT_EQ(inbox_.waitFor(1), std::vector<DeviceNotice>{removed_}) << "the disc's removal waited for the card";
  putTheDiscBack();
  watcher.rescan();
  EXPECT_EQ(inbox_.waitFor(2), (std::vector<DeviceNotice>{removed_, arrived_}))
      << "the disc's arrival waited for the card";

  card_->answerAgain();
  ASSERT_TRUE(theLooksEnded());
  takeTheDiscOut();
  watcher.rescan();
  ASSERT_EQ(inbox_.waitFor(3).size(), 3u);
  watcher.inject(marker_);
  EXPECT_EQ(inbox_.waitFor(4), (std::vector<DeviceNotice>{removed_, arrived_, removed_, marker_}));
}

// A card that does not answer the watcher's first look is no card that arrives once it answers:
// it was there as the watcher started.
TEST_F(WatcherBesideAStoppedCard, ACardThatAnswersTheFirstLookLateIsNoArrival) {
  ASSERT_TRUE(card_->stopAnswering());
  DeviceWatcher watcher(std::ref(inbox_), quietOptions(drives_));
  watcher.start();
  card_->answerAgain();
  ASSERT_TRUE(theLooksEnded());
  takeTheDiscOut();
  watcher.rescan();
  ASSERT_EQ(inbox_.waitFor(1).size(), 1u);
  watcher.inject(marker_);
  EXPECT_EQ(inbox_.waitFor(2), (std::vector<DeviceNotice>{removed_, marker_}));
}

// A look at the drives stuck in the kernel (a card's folder that never answers) does not keep the
// watcher's owner waiting: stopping it returns, the thread is left behind, and what it finds once
// the card answers is delivered to nobody.
TEST(DeviceWatcherTest, AWatcherStuckInALookAtTheDrivesIsLeftBehindAndDeliversNothingMore) {
  testsupport::TempDir dir;
  touch(dir / "disc.img");
  struct Card {
    std::mutex mutex;
    std::condition_variable answered;
    bool asked = false, answer = false;
  };
  const auto card = std::make_shared<Card>();
  TestDrives drives;
  drives.set(cdrom('Q', dir / "disc.img"));
  Inbox inbox;
  DeviceWatcher::Options options = quietOptions(drives);
  options.loadDrives = [&drives, card] {
    std::unique_lock lock(card->mutex);
    if (!card->asked) {
      card->asked = true;
      card->answered.notify_all();
      card->answered.wait(lock, [&] { return card->answer; });
    }
    return drives.get();
  };
  {
    DeviceWatcher watcher(std::ref(inbox), options);
    {
      // The first look is the start's own, on this thread; the card stops answering after it.
      std::lock_guard lock(card->mutex);
      card->asked = true;
    }
    watcher.start();
    {
      std::lock_guard lock(card->mutex);
      card->asked = false;
    }
    drives.set(DriveTable());  // the disc goes: the look would tell of it
    watcher.rescan();
    {
      std::unique_lock lock(card->mutex);
      ASSERT_TRUE(card->answered.wait_for(lock, testsupport::underTheBrakes(5s), [&] { return card->asked; }));
    }
    watcher.stop();
    EXPECT_EQ(threadsLeftBehind(), 1);
  }
  {
    std::lock_guard lock(card->mutex);
    card->answer = true;
  }
  card->answered.notify_all();
  (void)testsupport::pollUntil([] { return threadsLeftBehind() == 0; }, 5s);
  EXPECT_EQ(threadsLeftBehind(), 0);
  EXPECT_TRUE(inbox.waitFor(0, 0ms).empty());  // it has ended: all it would have delivered is there
}

}  // namespace
}  // namespace platform
