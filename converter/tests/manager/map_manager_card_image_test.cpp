// The size a calculation gives is what the write then takes from a real card's free space, and
// what giving the sheets back returns to it: measured on file system images (exFAT with 32 KB
// clusters, as most cards come, and ext4) mounted in the test's own mount namespace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "testing/support/card_images.h"
#include "testing/support/temp_dir.h"
#include "tests/manager/manager_fixture.h"

namespace tilewright::testing {
namespace {

using testsupport::CardFileSystem;

class MapManagerCardImageTest : public ManagerFixture, public ::testing::WithParamInterface<CardFileSystem> {
 protected:
  testsupport::TempDir images_;
};

TEST_P(MapManagerCardImageTest, TheCalculatedSizeIsTheChangeOfTheCardsFreeSpace) {
  std::string whyNot;
  const std::unique_ptr<testsupport::MountedCardImage> card =
      testsupport::MountedCardImage::make(images_.path(), GetParam(), 300, whyNot);
  if (!card) GTEST_SKIP() << whyNot;
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card->mountPoint().string()));
  struct Step {
    const char* what;
    std::vector<std::pair<int, int>> select, giveBack;
  };
  const Step steps[] = {
      {"a first write of two sheets", {{1, 1}, {2, 1}}, {}},
      {"a sheet given back", {}, {{2, 1}}},
      {"every sheet given back", {}, {{1, 1}}},
  };
  OpenOnCard(0);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Reserve(step.select, true);
    Reserve(step.giveBack, false);
    const SizeAndChange size =
        CalculateAndWrite([&] { return -static_cast<std::int64_t>(card->freeBytes()); });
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

INSTANTIATE_TEST_SUITE_P(Images, MapManagerCardImageTest,
                         ::testing::Values(CardFileSystem::kExFat32K, CardFileSystem::kExt4),
                         [](const ::testing::TestParamInfo<CardFileSystem>& info) {
                           return info.param == CardFileSystem::kExFat32K ? "ExFat32K" : "Ext4";
                         });

}  // namespace
}  // namespace tilewright::testing
