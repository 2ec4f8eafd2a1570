#include "platform/card_hold.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "beneath.h"
#include "platform/drive_folders.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "testing/support/card_change.h"
#include "testing/support/card_images.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/parts_needed.h"
#include "testing/support/refused_calls.h"
#include "testing/support/system_error_of.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::changesBetween;
using testsupport::folderContents;
using testsupport::FolderContents;
using testsupport::systemErrorOf;

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CardHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& folder : {card_, other_}) makeCard(folder);
    mapDrives("E=removable:" + card_.string());
  }
  void TearDown() override {
    platform::pretendNoOpenat2ForTests(false);
    platform::setCurrentDrives(platform::DriveTable());
  }
  // Both cards hold files of the same names: a change that reached the wrong one would show.
  static void makeCard(const fs::path& folder) {
    fs::create_directories(folder / "MAPS");
    std::ofstream(folder / "MAPS" / "A.MAP") << folder.filename().string();
    std::ofstream(folder / "MAPS" / "B.MAP") << folder.filename().string();
  }
  static void mapDrives(const std::string& table) {
    platform::setCurrentDrives(platform::DriveTable::parse(table));
  }
  static fs::path onE(const std::string& below) { return platform::resolveWindowsPath("E:\\" + below); }

  // What a run does on its card, each change through the calling thread's file system by the
  // card's drive paths, and the sync it ends with; the sync's errno.
  static int changeAndSync() {
    const auto files = platform::currentFileSystem();
    files->createFolder(onE("MORE"));
    const auto written = files->openForWrite(onE("MORE\\NEW.MAP"));
    written->write("new", 3);
    written->close();
    files->rename(onE("MAPS\\A.MAP"), onE("MAPS\\C.MAP"));
    files->remove(onE("MAPS\\B.MAP"));
    return systemErrorOf([&] { files->flushTogether({onE("MAPS"), onE("MORE")}); });
  }
  // The changes of changeAndSync, seen on the card they were made on.
  static void expectChanged(const fs::path& card) {
    EXPECT_EQ(contentsOf(card / "MORE" / "NEW.MAP"), "new");
    EXPECT_TRUE(fs::exists(card / "MAPS" / "C.MAP"));
    EXPECT_FALSE(fs::exists(card / "MAPS" / "A.MAP"));
    EXPECT_FALSE(fs::exists(card / "MAPS" / "B.MAP"));
  }

  testsupport::TempDir dir_;
  fs::path card_ = dir_ / "card";
  fs::path other_ = dir_ / "other";
  fs::path away_ = dir_ / "card-out";
};

// A run's changes reach the card it holds, whatever happens at its drive letter meanwhile: another
// card put in the card's folder, another disk taking the letter, the card moving to another
// letter. Only the card itself gone (at no letter any more, its folder removed) stops the run:
// its syncs fail as a pulled card's do. Whatever is at the letter now is left as it was.
TEST_F(CardHoldTest, ARunChangesTheCardItHoldsAndOnlyItsCardGoneStopsIt) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool gone;
    bool inItsDrive;                     // whether drive E: still leads to the held card
    fs::path heldCardNow, otherCardNow;  // where the held card and the other one are afterwards
  };
  const Case cases[] = {
      {"another card put in the card's folder",
       [&] {
         fs::rename(card_, away_);
         fs::rename(other_, card_);
       },
       true, false, away_, card_},
      {"another disk takes the letter", [&] { mapDrives("E=removable:" + other_.string()); }, true, false, card_,
       other_},
      {"the letter moves: another disk at E:, the card at F:",
       [&] { mapDrives("E=removable:" + other_.string() + ";F=removable:" + card_.string()); }, false, false,
       card_, other_},
      {"another disk comes at F:, the card stays at E:",
       [&] { mapDrives("E=removable:" + card_.string() + ";F=removable:" + other_.string()); }, false, true,
       card_, other_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(card_);
    fs::remove_all(other_);
    fs::remove_all(away_);
    makeCard(card_);
    makeCard(other_);
    mapDrives("E=removable:" + card_.string());
    std::weak_ptr<const platform::CardHold> hold;
    {
      const platform::CardRun run('e');
      hold = platform::currentCardHold();
      ASSERT_NE(hold.lock(), nullptr);
      EXPECT_FALSE(platform::runCardLost());
      EXPECT_TRUE(hold.lock()->inItsDrive());
      c.change();
      const FolderContents other = folderContents(c.otherCardNow);
      EXPECT_EQ(platform::runCardLost(), c.gone);
      EXPECT_EQ(hold.lock()->inItsDrive(), c.inItsDrive);
      EXPECT_EQ(platform::DriveFolders().driveGone("E:\\MAPS"), c.gone);
      EXPECT_EQ(changeAndSync(), c.gone ? ENOMEDIUM : 0);
      expectChanged(c.heldCardNow);
      EXPECT_EQ(changesBetween(other, folderContents(c.otherCardNow)), std::vector<std::string>{});
      // Another thread runs under no hold: the letter's path leads where the drive table says.
      std::thread([&] { EXPECT_EQ(platform::currentCardHold(), nullptr); }).join();
    }
    EXPECT_EQ(platform::currentCardHold(), nullptr);
    EXPECT_TRUE(hold.expired()) << "the card is still held after its run";
  }
}

// The card's folder removed with everything in it is gone too, though its descriptor is open.
TEST_F(CardHoldTest, ARemovedFolderIsACardGone) {
  const platform::CardRun run('E');
  fs::remove_all(card_);
  fs::create_directories(card_);  // a new folder of the same name is no card of the run's
  EXPECT_TRUE(platform::runCardLost());
}

// One hold serves a run across its threads: a thread that adopts it changes the held card, after
// a swap too, where a thread that holds anew would take the other card.
TEST_F(CardHoldTest, AThreadThatAdoptsTheHoldWorksOnTheRunsCard) {
  const std::shared_ptr<const platform::CardHold> hold = platform::holdCard('E');
  ASSERT_TRUE(hold->held());
  EXPECT_EQ(hold->letter(), 'E');
  EXPECT_EQ(hold->root(), card_);
  fs::rename(card_, away_);
  fs::rename(other_, card_);
  const FolderContents other = folderContents(card_);
  std::thread([&] {
    const platform::CardRun run(hold);
    EXPECT_EQ(platform::currentCardHold(), hold);
    changeAndSync();
    {
      // A run begun inside it on the same letter, or on a letter that leads to its card, keeps it.
      const platform::CardRun inner('E');
      EXPECT_EQ(platform::currentCardHold(), hold);
    }
  }).join();
  expectChanged(away_);
  EXPECT_EQ(changesBetween(other, folderContents(card_)), std::vector<std::string>{});
}

// A run begun where the drive had no card holds none: nothing of the letter is its own, not even
// a card put in later. A run on another drive's card inside it holds that card until it ends.
TEST_F(CardHoldTest, ARunWithoutACardHasNoneAndARunOnAnotherDriveHoldsItsOwn) {
  mapDrives("E=removable:" + away_.string() + ";F=removable:" + other_.string());
  {
    const platform::CardRun run('E');
    ASSERT_NE(platform::currentCardHold(), nullptr);
    EXPECT_FALSE(platform::currentCardHold()->held());
    fs::rename(card_, away_);  // a card put in after the run began
    EXPECT_TRUE(platform::runCardLost());
    EXPECT_EQ(systemErrorOf([] { onE("MAPS"); }), ENOMEDIUM);
    {
      const platform::CardRun elsewhere('F');
      EXPECT_EQ(platform::currentCardHold()->letter(), 'F');
      EXPECT_TRUE(platform::currentCardHold()->held());
    }
    EXPECT_EQ(platform::currentCardHold()->letter(), 'E');
    EXPECT_EQ(systemErrorOf([] { platform::currentFileSystem()->createFolder(onE("MORE")); }), ENOMEDIUM);
  }
  EXPECT_FALSE(fs::exists(away_ / "MORE"));
  EXPECT_EQ(systemErrorOf([] { platform::currentFileSystem()->createFolder(onE("MORE")); }), 0);
}

// Under a hold nothing leads off the card: no symbolic link on it (relative or absolute), no "..",
// and no change of a path that is not on it. Reading elsewhere goes on. With openat2, and with the
// walk that stands in for it where the system has none or a sandbox's filter refuses it (as it
// may refuse statx too): there the card works all the same.
TEST_F(CardHoldTest, NothingLeadsOffTheHeldCard) {
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "FILE") << "outside";
  fs::create_directory_symlink("../outside", card_ / "REL");
  fs::create_directory_symlink(outside, card_ / "ABS");
  const auto nothingLeadsOff = [&] {
    const FolderContents before = folderContents(outside);
    const platform::CardRun run('E');
    const auto files = platform::currentFileSystem();
    for (const char* link : {"REL", "ABS"}) {
      SCOPED_TRACE(link);
      const fs::path through = card_ / link;
      EXPECT_EQ(files->status(through / "FILE").kind, platform::EntryKind::kOther);
      EXPECT_NE(systemErrorOf([&] { files->openForWrite(through / "NEW"); }), 0);
      EXPECT_NE(systemErrorOf([&] { files->createFolder(through / "NEW"); }), 0);
      EXPECT_NE(systemErrorOf([&] { files->remove(through / "FILE"); }), 0);
      EXPECT_NE(systemErrorOf([&] { files->rename(card_ / "MAPS" / "A.MAP", through / "A.MAP"); }), 0);
      EXPECT_NE(systemErrorOf([&] { files->openForRead(through / "FILE"); }), 0);
    }
    EXPECT_EQ(systemErrorOf([&] { files->openForWrite(card_ / ".." / "outside" / "NEW"); }), EXDEV);
    EXPECT_EQ(systemErrorOf([&] { files->createFolder(outside / "NEW"); }), ENOMEDIUM);
    EXPECT_EQ(systemErrorOf([&] { files->rename(card_ / "MAPS" / "A.MAP", outside / "A.MAP"); }), ENOMEDIUM);
    EXPECT_EQ(files->status(outside / "FILE").kind, platform::EntryKind::kFile);
    EXPECT_EQ(changesBetween(before, folderContents(outside)), std::vector<std::string>{});
    // On the card itself, everything works as before.
    EXPECT_EQ(files->status(card_ / "MAPS" / "A.MAP").kind, platform::EntryKind::kFile);
    EXPECT_EQ(files->list(card_ / "MAPS").size(), 2u);
    EXPECT_GT(files->space(card_).totalBytes, 0u);
    EXPECT_FALSE(files->isWriteProtected(card_ / "MAPS"));
    EXPECT_FALSE(platform::runCardLost());
    EXPECT_EQ(changeAndSync(), 0);
    expectChanged(card_);
  };
  struct Mode {
    const char* what;
    bool noOpenat2;
    std::vector<long> refused;  // by a filter, with EPERM
  };
  const Mode modes[] = {
      {"openat2", false, {}},
      {"the walk without openat2", true, {}},
      {"openat2 refused by a filter", false, {SYS_openat2}},
      {"openat2 and statx refused by a filter", false, {SYS_openat2, SYS_statx}},
  };
  std::string skipped;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.what);
    fs::remove_all(card_ / "MAPS");
    fs::remove_all(card_ / "MORE");
    makeCard(card_);
    platform::pretendNoOpenat2ForTests(mode.noOpenat2);
    if (mode.refused.empty()) {
      nothingLeadsOff();
      continue;
    }
    // The filter is the thread's own: it goes with it.
    std::thread([&] {
      SCOPED_TRACE(mode.what);
      if (testsupport::refuseCallsOnThisThread(mode.refused, EPERM, skipped)) nothingLeadsOff();
    }).join();
  }
  if (!skipped.empty()) ORLIQUE_CANNOT_SET_UP("the filtered modes: " + skipped);
}

// The decorators in front of the host's file system keep meeting the card's host paths: a fault
// injected at the card's folder fails the held run's operations there.
TEST_F(CardHoldTest, FaultsAtTheCardsFolderReachTheHeldRun) {
  const testsupport::ScopedFileFault full(card_ / "MAPS", ENOSPC);
  const platform::CardRun run('E');
  const auto written = platform::currentFileSystem()->openForWrite(onE("MAPS\\NEW.MAP"));
  EXPECT_EQ(systemErrorOf([&] { written->write("x", 1); }), ENOSPC);
}

// Cards as file systems mounted one after the other at the card's folder: the run's changes reach
// the card it began on and leave the next one, which holds files of the same names, byte for byte
// as it was; its syncs tell the card gone. A card whose file system fails as a pulled card's does
// fails the run's changes as a pulled card: EIO.
TEST_F(CardHoldTest, CardsMountedInTurnAtTheFolderAreToldApart) {
  std::string why;
  if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
  const fs::path first = dir_ / "first.img", second = dir_ / "second.img";
  ASSERT_TRUE(testsupport::makeCardImage(first, why) && testsupport::makeCardImage(second, why)) << why;
  fs::remove_all(card_);
  testsupport::CardReader reader(card_);
  for (const fs::path& image : {second, first}) {
    ASSERT_TRUE(reader.insert(image));
    makeCard(card_);
    reader.pull();
  }
  ASSERT_TRUE(reader.insert(first));
  {
    const platform::CardRun run('E');
    reader.pull();  // lazily: the run holds it
    ASSERT_TRUE(reader.insert(second));
    const FolderContents other = folderContents(card_);
    EXPECT_TRUE(platform::runCardLost());
    EXPECT_EQ(changeAndSync(), ENOMEDIUM);
    EXPECT_EQ(changesBetween(other, folderContents(card_)), std::vector<std::string>{});
  }
  reader.pull();
  ASSERT_TRUE(reader.insert(first));
  expectChanged(card_);

  const platform::CardRun run('E');
  ASSERT_TRUE(reader.failAsPulled());
  EXPECT_EQ(systemErrorOf([] { platform::currentFileSystem()->createFolder(onE("LATER")); }), EIO);
}

}  // namespace
