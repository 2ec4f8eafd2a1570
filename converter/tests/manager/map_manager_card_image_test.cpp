// The size a calculation gives is what the write then takes from a real card's free space, and
// what giving the sheets back returns to it: measured on file system images (exFAT with 32 KB
// clusters, as most cards come, and ext4) mounted in the test's own mount namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "cardfiles/run_record.h"
#include "platform/drive_table.h"
#include "platform/file_descriptor.h"
#include "platform/file_system.h"
#include "testing/support/card_change.h"
#include "testing/support/card_images.h"
#include "testing/support/cut_off_file_system.h"
#include "testing/support/parts_needed.h"
#include "testing/support/temp_dir.h"
#include "tests/manager/manager_fixture.h"

namespace tilewright::testing {
namespace {

using testsupport::CardFileSystem;
namespace fs = std::filesystem;

class MapManagerCardImageTest : public ManagerFixture, public ::testing::WithParamInterface<CardFileSystem> {
 protected:
  testsupport::TempDir images_;
};

TEST_P(MapManagerCardImageTest, TheCalculatedSizeIsTheChangeOfTheCardsFreeSpace) {
  std::string whyNot;
  const std::unique_ptr<testsupport::MountedCardImage> card =
      testsupport::MountedCardImage::make(images_.path(), GetParam(), 300, whyNot);
  if (!card) ORLIQUE_CANNOT_SET_UP(whyNot);
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card->mountPoint().string()));
  struct Step {
    const char* what;
    std::vector<std::pair<int, int>> select, giveBack;
    // The write keeps tiles and gives some back: at its fullest it holds the new copy of its map set
    // file, its commit, a cluster, before its tiles go.
    bool commitOnly = false;
  };
  const Step steps[] = {
      {"a first write of two sheets", {{1, 1}, {2, 1}}, {}},
      {"a sheet given back", {}, {{2, 1}}, true},
      {"every sheet given back", {}, {{1, 1}}},
  };
  const auto clusterOf = [&] {
    return static_cast<std::int64_t>(platform::hostFileSystem()->space(card->mountPoint()).clusterSize);
  };
  OpenOnCard(0);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Reserve(step.select, true);
    Reserve(step.giveBack, false);
    const SizeAndChange size =
        CalculateAndWrite([&] { return -static_cast<std::int64_t>(card->freeBytes()); });
    if (step.commitOnly) {
      EXPECT_EQ(size.calculated, clusterOf());
      EXPECT_LT(size.changed, 0);
      continue;
    }
    EXPECT_EQ(size.calculated, size.changed) << "calculated " << size.calculated / 1024
                                             << " KB, the card changed by " << size.changed / 1024 << " KB";
  }

  // A first write to a card whose vendor list holds another map's record replaces the list: its
  // new copy is written whole beside the old before taking its name, and the size counts the room
  // the write takes at that moment, one cluster more than the card keeps (README, "Sizes").
  AddOtherMapFolder();
  Reopen(0);
  Reserve({{1, 1}}, true);
  const SizeAndChange size = CalculateAndWrite([&] { return -static_cast<std::int64_t>(card->freeBytes()); });
  const auto cluster =
      static_cast<std::int64_t>(platform::hostFileSystem()->space(card->mountPoint()).clusterSize);
  EXPECT_EQ(size.calculated, size.changed + cluster)
      << "calculated " << size.calculated / 1024 << " KB, the card changed by " << size.changed / 1024
      << " KB";
  if (manager_) manager_->Destroy();
  manager_ = nullptr;
}

// A write keeps its record on the card from before its first change, and a give-back is no
// different: on a card without room for the record, giving sheets back (some, or every one) is
// refused as a full card before anything changes. A cut at any step of it, and the look at the card
// that follows, leave the card as it was; with room made, the same give-back goes through.
TEST_P(MapManagerCardImageTest, AGiveBackOnACardWithNoRoomForItsRecordChangesNothing) {
  std::string whyNot;
  const std::unique_ptr<testsupport::MountedCardImage> card =
      testsupport::MountedCardImage::make(images_.path(), GetParam(), 16, whyNot);
  if (!card) ORLIQUE_CANNOT_SET_UP(whyNot);
  const fs::path root = card->mountPoint();
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + root.string()));
  const std::vector<std::pair<int, int>> sheets{{1, 1}, {2, 1}, {1, 2}};
  OpenOnCard(0);
  Reserve(sheets, true);
  ASSERT_EQ(RunToEnd(true), 0);
  // Filled up by a file of the user's, to its last cluster.
  {
    const platform::FileDescriptor filler(
        ::open((root / "FILLER.BIN").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(filler.valid());
    // A file system that keeps room aside for writes under way gives part of it back once they are
    // on the medium: written until even a block fails after a sync.
    const std::string chunk(1 << 20, 'f');
    for (std::size_t size = chunk.size(); size >= 512;) {
      if (::write(filler.get(), chunk.data(), size) > 0) continue;
      ASSERT_EQ(errno, ENOSPC);
      ASSERT_EQ(::fsync(filler.get()), 0);
      if (::write(filler.get(), chunk.data(), 512) > 0) continue;
      size /= 2;
    }
    ASSERT_EQ(::fsync(filler.get()), 0);
  }
  {
    // Not a byte more: the card holds no room for any new file's bytes.
    const platform::FileDescriptor more(
        ::open((root / "MORE.BIN").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(more.valid());
    const bool refused = ::write(more.get(), "m", 1) < 0 || ::fsync(more.get()) != 0;
    ASSERT_TRUE(refused);
    fs::remove(root / "MORE.BIN");
  }
  const testsupport::FolderContents full = testsupport::folderContents(root);

  const struct {
    const char* what;
    std::vector<std::pair<int, int>> giveBack;
  } cases[] = {{"a sheet given back", {{2, 1}}}, {"every sheet given back", sheets}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reopen(0);
    Reserve(c.giveBack, false);
    const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
    auto whole = std::make_shared<testsupport::CutOffFileSystem>(host);
    platform::setCurrentFileSystem(whole);
    EXPECT_EQ(RunToEnd(true), KDF2MapManagerException::CardelMemoryExhausted);
    platform::setCurrentFileSystem(host);
    EXPECT_EQ(testsupport::changesBetween(full, testsupport::folderContents(root)),
              std::vector<std::string>{});
    EXPECT_GT(whole->changes(), 0u);  // the record's temporary file, made and taken away
    for (std::size_t n = 0; n < whole->changes(); ++n) {
      SCOPED_TRACE("cut off after " + std::to_string(n) + " changes");
      Reopen(0);
      Reserve(c.giveBack, false);
      platform::setCurrentFileSystem(std::make_shared<testsupport::CutOffFileSystem>(host, n));
      try {
        EXPECT_NE(RunToEnd(true), 0);
      } catch (const KDF2MapManagerException&) {
        // Cut off as the run started: no run.
      }
      platform::setCurrentFileSystem(host);
      Reopen(0);
      EXPECT_EQ(testsupport::changesBetween(full, testsupport::folderContents(root)),
                std::vector<std::string>{});
      if (HasFailure()) break;
    }
    if (HasFailure()) break;
  }

  // Room made, the sheets go.
  fs::remove(root / "FILLER.BIN");
  Reopen(0);
  Reserve({{2, 1}}, false);
  EXPECT_EQ(RunToEnd(true), 0);
  const testsupport::FolderContents after = testsupport::folderContents(root);
  std::size_t tiles = 0;
  for (const auto& [name, bytes] : after) tiles += fs::path(name).extension() == ".MAP" ? 1 : 0;
  EXPECT_GT(tiles, 0u);
  EXPECT_FALSE(after.count("POSITION/VCTMAP/QRVKDF2/" + std::string(RunRecord::kFileName)));
  if (manager_) manager_->Destroy();
  manager_ = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Images, MapManagerCardImageTest,
                         ::testing::Values(CardFileSystem::kExFat32K, CardFileSystem::kExt4),
                         [](const ::testing::TestParamInfo<CardFileSystem>& info) {
                           return info.param == CardFileSystem::kExFat32K ? "ExFat32K" : "Ext4";
                         });

}  // namespace
}  // namespace tilewright::testing
