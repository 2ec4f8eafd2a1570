// Giving sheets back takes them off the card for good or fails: a write that gives back every
// sheet has the map set's removal on the medium before the first tile goes, so that a card pulled
// in between holds a folder the next look puts right rather than a map set whose tiles are
// missing; and a folder a given-back tile leaves empty that the card refuses to remove fails the
// write, which would otherwise report the sheet gone with its folders still on the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/journal_file_system.h"
#include "tests/manager/manager_fixture.h"

namespace tilewright::testing {
namespace {

using Code = KDF2MapManagerException;
namespace fs = std::filesystem;

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A card that will not remove one folder, as one whose directory entries cannot be written.
class RefusesFolderRemoval final : public testsupport::ForwardingFileSystem {
 public:
  RefusesFolderRemoval(std::shared_ptr<platform::FileSystem> inner, fs::path folder)
      : ForwardingFileSystem(std::move(inner)), folder_(std::move(folder)) {}
  bool removeFolder(const fs::path& folder) override {
    if (folder.lexically_normal() == folder_.lexically_normal())
      throw platform::SystemError(EACCES, "rmdir " + folder.string());
    return inner_->removeFolder(folder);
  }

 private:
  fs::path folder_;
};

class MapManagerGiveBackTest : public ManagerFixture {};

TEST_F(MapManagerGiveBackTest, TheMapSetsRemovalIsOnTheMediumBeforeTheFirstTileGoes) {
  OpenOnCard(0);
  Reserve({{1, 1}, {2, 1}}, true);
  ASSERT_EQ(RunToEnd(true), 0);
  Reserve({{1, 1}, {2, 1}}, false);
  std::vector<std::string> entries;
  {
    testsupport::ScopedFileSystemJournal journal;
    ASSERT_EQ(RunToEnd(true), 0);
    entries = journal.entries();
  }
  const auto mapSet = std::find_if(entries.begin(), entries.end(),
                                   [](const std::string& e) { return e == "remove MAPMNG.DAT"; });
  const auto firstTile = std::find_if(entries.begin(), entries.end(), [](const std::string& e) {
    return startsWith(e, "remove ") && endsWith(e, ".MAP");
  });
  ASSERT_NE(mapSet, entries.end());
  ASSERT_NE(firstTile, entries.end());
  ASSERT_LT(mapSet, firstTile) << "the map set goes first";
  EXPECT_NE(std::find_if(mapSet, firstTile, [](const std::string& e) { return startsWith(e, "flush"); }),
            firstTile)
      << "no sync between the map set's removal and " << *firstTile;
}

TEST_F(MapManagerGiveBackTest, AFolderThatEmptiesAndCannotBeRemovedFailsTheGiveBack) {
  OpenOnCard(0);
  Reserve({{1, 1}}, true);
  ASSERT_EQ(RunToEnd(true), 0);
  const std::vector<std::string> tiles = TilesOf(1);
  ASSERT_EQ(tiles.size(), 1u);
  // The digit folder that holds the sheet's tile empties as the tile goes.
  const fs::path folder = (card_.path() / tiles.front()).parent_path();
  Reserve({{1, 1}}, false);
  const std::shared_ptr<platform::FileSystem> current = platform::currentFileSystem();
  platform::setCurrentFileSystem(std::make_shared<RefusesFolderRemoval>(current, folder));
  const std::int32_t code = RunToEnd(true);
  platform::setCurrentFileSystem(current);
  EXPECT_EQ(code, Code::FileOperationError) << "a give-back that left " << folder << " on the card";
  EXPECT_TRUE(fs::exists(folder));
}

}  // namespace
}  // namespace tilewright::testing
