#include "platform/pinned_card.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/drive_folders.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "run_card.h"
#include "testing/support/card_change.h"
#include "testing/support/system_error_of.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::systemErrorOf;

class PinnedCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& folder : {card_, other_}) {
      fs::create_directories(folder / "MAPS");
      std::ofstream(folder / "MAPS" / "A.MAP") << folder.filename().string();
    }
    mapE(card_);
  }
  void TearDown() override { platform::setCurrentDrives(platform::DriveTable()); }
  static void mapE(const fs::path& folder) {
    platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + folder.string()));
  }
  static fs::path onE(const std::string& below) { return platform::resolveWindowsPath("E:\\" + below); }

  // Makes each change a run makes on drive E (through the current file system, as every card
  // writer does) and expects it to fail as a pulled card does.
  static void expectEveryChangeToFail() {
    const auto files = platform::currentFileSystem();
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"write", [&] { files->openForWrite(onE("MAPS\\B.MAP"))->close(); }},
        {"make a folder", [&] { files->createFolder(onE("MORE")); }},
        {"rename", [&] { files->rename(onE("MAPS\\A.MAP"), onE("MAPS\\C.MAP")); }},
        {"remove", [&] { files->remove(onE("MAPS\\A.MAP")); }},
        {"remove a folder", [&] { files->removeFolder(onE("MAPS")); }},
        {"sync a folder", [&] { files->flushFolder(onE("MAPS")); }},
        {"sync together", [&] { files->flushTogether({onE("MAPS")}); }},
    };
    for (const auto& [what, change] : changes) EXPECT_EQ(systemErrorOf(change), ENOMEDIUM) << what;
  }

  testsupport::TempDir dir_;
  fs::path card_ = dir_ / "card";
  fs::path other_ = dir_ / "other";
  fs::path away_ = dir_ / "card-out";
};

// A run changes a card only while its drive leads to the card the run began on: after another
// card was put in the card's folder, or another disk took the drive's letter, or the card went,
// every change of the run's thread fails as a pulled card does and changes nothing; reading, and
// other threads, are not held to the run's card; the same card back is the run's again.
TEST_F(PinnedCardTest, ARunChangesOnlyTheCardItBeganOn) {
  struct Case {
    const char* what;
    std::function<void()> change, undo;
  };
  const Case cases[] = {
      {"another card in the folder",
       [&] {
         fs::rename(card_, away_);
         fs::rename(other_, card_);
       },
       [&] {
         fs::rename(card_, other_);
         fs::rename(away_, card_);
       }},
      {"another disk at the letter", [&] { mapE(other_); }, [&] { mapE(card_); }},
      {"the card gone", [&] { fs::rename(card_, away_); }, [&] { fs::rename(away_, card_); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::CardRun run('e');
    ASSERT_NE(platform::runCard(), nullptr);
    EXPECT_FALSE(platform::runCardLost());
    EXPECT_FALSE(platform::DriveFolders().driveGone("E:\\MAPS"));

    c.change();
    const testsupport::FolderContents there =
        fs::exists(onE("")) ? testsupport::folderContents(onE("")) : testsupport::FolderContents{};
    EXPECT_TRUE(platform::runCardLost());
    EXPECT_TRUE(platform::DriveFolders().driveGone("E:\\MAPS"));
    expectEveryChangeToFail();
    if (fs::exists(onE(""))) {
      EXPECT_EQ(testsupport::changesBetween(there, testsupport::folderContents(onE(""))),
                std::vector<std::string>{});
      EXPECT_EQ(platform::currentFileSystem()->list(onE("MAPS")).size(), 1u);  // reading goes on
      std::thread([] {
        EXPECT_EQ(systemErrorOf([] { platform::currentFileSystem()->flushFolder(onE("MAPS")); }), 0);
      }).join();
    }
    c.undo();
    EXPECT_FALSE(platform::runCardLost());
    EXPECT_EQ(systemErrorOf([] { platform::currentFileSystem()->flushFolder(onE("MAPS")); }), 0);
  }
  EXPECT_EQ(platform::runCard(), nullptr);
}

// A run begun inside another on the same drive keeps the card the thread began on; a run on a
// drive without a card has none: no card put in later is its card. Outside a run nothing is held.
TEST_F(PinnedCardTest, ARunKeepsTheCardItsThreadBeganOnAndACardPutInLaterIsNotIt) {
  {
    const platform::CardRun outer('E');
    mapE(other_);
    const platform::CardRun inner('E');
    EXPECT_TRUE(platform::runCardLost());
    {
      const platform::CardRun elsewhere('F');
      EXPECT_EQ(platform::runCard()->letter(), 'F');
    }
    EXPECT_EQ(platform::runCard()->letter(), 'E');
    EXPECT_TRUE(platform::runCardLost());
  }
  mapE(away_);
  {
    const platform::CardRun run('E');
    fs::rename(card_, away_);
    EXPECT_TRUE(platform::runCardLost());
    expectEveryChangeToFail();
    fs::rename(away_, card_);
  }
  EXPECT_FALSE(platform::runCardLost());
  mapE(card_);
  const auto files = platform::currentFileSystem();
  EXPECT_EQ(systemErrorOf([&] { files->createFolder(onE("MORE")); }), 0);
}

}  // namespace
