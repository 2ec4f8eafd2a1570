/*
 * Checks how DriveFolders turns drive-letter paths into host paths, makes the folders that are
 * missing, and remembers what it has already looked up. The fixture maps E: to a temporary card
 * folder and installs a file system that forwards to the host's while recording lookups and folder
 * flushes. Each test uses a fresh DriveFolders, so nothing remembered carries over from one test
 * to the next. The tests' own direct fs:: calls bypass the recorder and change the disk without
 * DriveFolders being told.
 */
#include "platform/drive_folders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>

#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/system_error_of.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::systemErrorOf;

// The host's file system, counting the lookups made through it.
class CountingFileSystem final : public testsupport::ForwardingFileSystem {
 public:
  // Mutable because the const lookups below have to count themselves.
  mutable std::atomic<int> statuses{0};
  mutable std::atomic<int> listings{0};

  platform::EntryStatus status(const fs::path& path) const override {
    ++statuses;
    return inner_->status(path);
  }
  std::vector<platform::FolderEntry> list(const fs::path& folder) const override {
    ++listings;
    return inner_->list(folder);
  }
  // Records the folder before forwarding, so the list keeps the order of the calls and includes a
  // flush that throws.
  void flushFolder(const fs::path& folder) override {
    flushed.push_back(folder);
    inner_->flushFolder(folder);
  }

  std::vector<fs::path> flushed;
};

class DriveFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(card_ / "Position/vctmap");
    mapCard(card_);
    platform::setCurrentFileSystem(counting_);
  }
  // Without this, later tests in the process would keep the counting file system and an E: that
  // points into a deleted folder.
  void TearDown() override {
    platform::setCurrentFileSystem(nullptr);
    platform::setCurrentDrives(platform::DriveTable());
  }
  static void mapCard(const fs::path& folder) {
    platform::setCurrentDrives(platform::DriveTable({{'E', platform::DriveKind::Removable, folder, {}}}));
  }

  testsupport::TempDir dir_;
  // Declared after dir_, because its initializer uses dir_ and members are initialized in
  // declaration order.
  fs::path card_ = dir_ / "card";
  std::shared_ptr<CountingFileSystem> counting_ = std::make_shared<CountingFileSystem>();
};

TEST_F(DriveFoldersTest, AFolderMadeIsSyncedIntoItsParent) {
  platform::DriveFolders folders;
  folders.makeFolder("E:\\POSITION\\VCTMAP\\QRV\\0");
  // Two folders are new, QRV and 0, so two parents are flushed, outermost first: vctmap for QRV,
  // then QRV for 0.
  EXPECT_EQ(counting_->flushed,
            (std::vector<fs::path>{card_ / "Position/vctmap", card_ / "Position/vctmap/QRV"}));
  counting_->flushed.clear();
  folders.prepareFile("E:\\POSITION\\VCTMAP\\QRV\\0\\11.MAP");  // nothing new to make
  EXPECT_TRUE(counting_->flushed.empty());
}

TEST_F(DriveFoldersTest, ExistingFoldersAreMatchedInAnyCaseAndMissingOnesMade) {
  platform::DriveFolders folders;
  // Existing parts come back in the disk's spelling (Position/vctmap), while parts that had to be
  // made keep the spelling asked for (QRV/0/00).
  EXPECT_EQ(folders.prepareFile("E:\\POSITION\\VCTMAP\\QRV\\0\\00\\11.MAP"),
            card_ / "Position/vctmap/QRV/0/00/11.MAP");
  EXPECT_TRUE(fs::is_directory(card_ / "Position/vctmap/QRV/0/00"));
  EXPECT_EQ(folders.makeFolder("e:/position/vctmap/qrv/DATA/"), card_ / "Position/vctmap/QRV/DATA");
  EXPECT_TRUE(fs::is_directory(card_ / "Position/vctmap/QRV/DATA"));
  std::ofstream(card_ / "Position/vctmap/vender.dat") << "x";
  EXPECT_EQ(folders.prepareFile("E:\\POSITION\\VCTMAP\\VENDER.DAT"), card_ / "Position/vctmap/vender.dat");
  EXPECT_EQ(folders.find("E:\\POSITION\\VCTMAP\\Vender.Dat"), card_ / "Position/vctmap/vender.dat");
  // From the first part that matches nothing, the rest is kept as asked: position becomes
  // Position, NONE\X stays.
  EXPECT_EQ(folders.find("E:\\position\\NONE\\X"), card_ / "Position/NONE/X");
  EXPECT_EQ(folders.find("E:"), card_);
}

TEST_F(DriveFoldersTest, FoldersAreLookedUpOnceAndNamesInMadeFoldersNever) {
  platform::DriveFolders folders;
  folders.prepareFile("E:\\POSITION\\VCTMAP\\QRV\\0\\00\\00.MAP");
  // The baseline is taken after the first call, which has to look up the folders that were there
  // already.
  const int statuses = counting_->statuses;
  const int listings = counting_->listings;
  for (int i = 1; i < 100; ++i) {
    // Always two digits: i = 1 gives 11, i = 89 gives 99, i = 90 gives 10, and i = 91 to 99 repeat
    // 11 to 19.
    const std::string name = std::to_string(10 + i % 90) + ".MAP";
    EXPECT_EQ(folders.prepareFile("E:\\POSITION\\VCTMAP\\QRV\\0\\00\\" + name),
              card_ / "Position/vctmap/QRV/0/00" / name);
  }
  folders.prepareFile("E:\\POSITION\\VCTMAP\\QRV\\0\\01\\00.MAP");  // one new folder below a known one
  EXPECT_EQ(counting_->listings, listings);
  EXPECT_EQ(counting_->statuses, statuses);
}

TEST_F(DriveFoldersTest, ANewDriveTableOrAForgottenFolderIsLookedUpAgain) {
  platform::DriveFolders folders;
  folders.prepareFile("E:\\POSITION\\VCTMAP\\QRV\\A.DAT");
  fs::remove_all(card_ / "Position/vctmap/QRV");
  // The folder was removed behind the object's back; forgetting it makes the next call look again
  // and remake it.
  folders.forget("E:\\POSITION\\VCTMAP\\QRV");
  folders.prepareFile("E:\\POSITION\\VCTMAP\\QRV\\A.DAT");
  EXPECT_TRUE(fs::is_directory(card_ / "Position/vctmap/QRV"));

  const fs::path other = dir_ / "other";
  fs::create_directories(other);
  mapCard(other);
  // POSITION is now in capitals because the new card has no Position to match; a remembered folder
  // of the old card would give the wrong path.
  EXPECT_EQ(folders.prepareFile("E:\\POSITION\\A.DAT"), other / "POSITION/A.DAT");
}

TEST_F(DriveFoldersTest, AGoneCardAnUnknownDriveAndBadPathsAreReported) {
  platform::DriveFolders folders;
  EXPECT_EQ(systemErrorOf([&] { folders.prepareFile("Q:\\A.DAT"); }), ENODEV);
  EXPECT_EQ(systemErrorOf([&] { folders.prepareFile("E:\\..\\A.DAT"); }), EINVAL);
  EXPECT_EQ(systemErrorOf([&] { folders.prepareFile("\\A.DAT"); }), EINVAL);
  EXPECT_FALSE(folders.driveGone("E:\\A.DAT"));

  folders.prepareFile("E:\\POSITION\\A.DAT");
  // The drive table still maps E:, but its root is gone, hence ENOMEDIUM below rather than the
  // ENODEV of an unmapped letter.
  fs::rename(card_, dir_ / "pulled");
  EXPECT_TRUE(folders.driveGone("E:\\A.DAT"));
  EXPECT_EQ(systemErrorOf([&] { folders.find("E:\\POSITION\\A.DAT"); }), ENOMEDIUM);
  // With nothing remembered, prepareFile has to start from the root again, and must fail there
  // instead of creating the missing root as an ordinary folder.
  folders.forget();
  EXPECT_EQ(systemErrorOf([&] { folders.prepareFile("E:\\POSITION\\A.DAT"); }), ENOMEDIUM);
  EXPECT_FALSE(fs::exists(card_));  // nothing made in its place
}

}  // namespace
