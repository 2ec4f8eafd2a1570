// Giving sheets back takes them off the card for good or fails: a write that gives back every
// sheet has its record on the medium before the first tile goes, and removes it only once
// everything else is, so that a card pulled in between holds the record by which the next look
// completes the give-back rather than a map set whose tiles are missing; and a folder a given-back
// tile leaves empty that the card refuses to remove fails the write, which would otherwise report
// the sheet gone with its folders still on the card.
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

TEST_F(MapManagerGiveBackTest, TheWritesRecordIsOnTheMediumBeforeTheFirstTileGoesAndGoesLast) {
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
  const std::string record = RunRecord::kFileName;
  const auto recordIn = std::find_if(entries.begin(), entries.end(), [&](const std::string& e) {
    return startsWith(e, "rename ") && endsWith(e, " " + record);
  });
  const auto firstTile = std::find_if(entries.begin(), entries.end(), [](const std::string& e) {
    return startsWith(e, "remove ") && endsWith(e, ".MAP");
  });
  const auto recordOut = std::find(entries.begin(), entries.end(), "remove " + record);
  ASSERT_NE(recordIn, entries.end());
  ASSERT_NE(firstTile, entries.end());
  ASSERT_NE(recordOut, entries.end());
  const auto syncIn = [](auto from, auto to) {
    return std::find_if(from, to, [](const std::string& e) { return startsWith(e, "flush"); }) != to;
  };
  ASSERT_LT(recordIn, firstTile) << "the record comes first";
  EXPECT_TRUE(syncIn(recordIn, firstTile)) << "no sync between the record and " << *firstTile;
  // Every other change (the tiles, the map's files, the vendor list) is on the medium before the
  // record goes.
  const auto lastChange =
      std::find_if(std::make_reverse_iterator(recordOut), entries.rend(),
                   [](const std::string& e) { return startsWith(e, "remove ") || startsWith(e, "rename "); });
  ASSERT_NE(lastChange, entries.rend());
  EXPECT_TRUE(syncIn(lastChange.base(), recordOut))
      << "no sync between " << *lastChange << " and the record's removal";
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
