// A size is the change of used card space, and the folders a write makes or removes are part of
// it: on a card of 32 KB clusters a first write of two sheets makes some twenty folders, 640 KB
// that a size of files alone leaves out, and giving every sheet back frees them again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/support/fault_file_system.h"
#include "tests/manager/manager_fixture.h"

namespace tilewright::testing {
namespace {

class MapManagerFolderSizeTest : public ManagerFixture, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(MapManagerFolderSizeTest, TheSizeIsTheChangeOfTheCardsFilesAndFolders) {
  const std::int64_t cluster = GetParam();
  // The card's file system says how large its clusters are.
  testsupport::ScopedFileFault clusters(card_.path(),
                                        testsupport::FileFault{0, std::nullopt, {}, std::uint64_t(cluster)});
  struct Step {
    const char* what;
    std::vector<std::pair<int, int>> select, giveBack;
    bool exact;  // a write that adds to a map may need room beyond its net change for a while
    // A write that keeps tiles and gives some back needs, at its fullest, a cluster for the new copy
    // of its map set file, its commit, before its tiles go.
    bool commitOnly = false;
  };
  const Step steps[] = {
      {"a first write of two sheets", {{1, 1}, {2, 1}}, {}, true},
      {"a sheet added far from them", {{0, 3}}, {}, false},
      {"a sheet given back", {}, {{2, 1}}, true, true},
      {"every sheet given back", {}, {{1, 1}, {0, 3}}, true},
  };
  OpenOnCard(0);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Reserve(step.select, true);
    Reserve(step.giveBack, false);
    const SizeAndChange size = CalculateAndWrite([&] { return CardBytes(cluster); });
    if (step.commitOnly) {
      EXPECT_EQ(size.calculated, cluster);
      EXPECT_LT(size.changed, 0);
    } else if (step.exact) {
      EXPECT_EQ(size.calculated, size.changed);
    } else {
      EXPECT_GE(size.calculated, size.changed);
      EXPECT_LT(size.calculated, size.changed + 16 * cluster);
    }
  }
  EXPECT_EQ(CardBytes(cluster), 2 * cluster) << "POSITION and VCTMAP stay";
}

// A folder that holds a file of the user's stays when the map leaves it, and is not counted as
// freed.
TEST_P(MapManagerFolderSizeTest, AFolderKeptByAnotherFileIsNotCountedAsFreed) {
  const std::int64_t cluster = GetParam();
  testsupport::ScopedFileFault clusters(card_.path(),
                                        testsupport::FileFault{0, std::nullopt, {}, std::uint64_t(cluster)});
  OpenOnCard(0);
  Reserve({{1, 1}}, true);
  ASSERT_EQ(RunToEnd(true), 0);
  const std::filesystem::path level = card_.path() / "POSITION" / "VCTMAP" / "QRVKDF2" / "1";
  ASSERT_TRUE(std::filesystem::is_directory(level));
  std::ofstream(level / "NOTE.TXT") << "the user's";
  Reserve({{1, 1}}, false);
  const SizeAndChange size = CalculateAndWrite([&] { return CardBytes(cluster); });
  EXPECT_TRUE(std::filesystem::exists(level / "NOTE.TXT"));
  EXPECT_EQ(size.calculated, size.changed);
}

INSTANTIATE_TEST_SUITE_P(Clusters, MapManagerFolderSizeTest, ::testing::Values(32 << 10, 128 << 10),
                         [](const ::testing::TestParamInfo<std::int64_t>& info) {
                           return std::to_string(info.param >> 10) + "KB";
                         });

}  // namespace
}  // namespace tilewright::testing
