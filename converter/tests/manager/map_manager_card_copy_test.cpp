// A card is changed by the converter's look only where a run of the converter's own left a record of
// changes it did not finish. A card being copied into the card's folder while the program looks at
// it holds, between its files, what a cut-off write would have left (tiles without their map set, a
// vendor list without its folder, a map set without its tiles): all of it stays, whatever order the
// files come in, and so does a card moved in whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cardfiles/card_paths.h"
#include "cardfiles/run_record.h"
#include "manager/map_manager_impl.h"
#include "testing/support/card_change.h"
#include "tests/manager/manager_fixture.h"

namespace tilewright::testing {
namespace {

namespace fs = std::filesystem;

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

class MapManagerCardCopyTest : public ManagerFixture {
 protected:
  // The converter looks at the card as at the program's start (a new converter) or as when the
  // card comes back (the same converter).
  void Look() {
    if (++looks_ % 2 == 0)
      Reopen(0);
    else
      manager_->ReadCardAgain('E');
  }
  // Copies one file as a file manager does: its folders first, then its bytes in two writes, the
  // converter looking after the folders and between the writes.
  void CopyIn(const std::string& name, const std::string& bytes) {
    const fs::path to = card_.path() / name;
    fs::create_directories(to.parent_path());
    Look();
    std::ofstream out(to, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    out.flush();
    Look();
    out.write(bytes.data() + bytes.size() / 2, static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
    out.close();
    Look();
  }
  void EmptyTheCard() {
    for (const auto& entry : fs::directory_iterator(card_.path())) fs::remove_all(entry.path());
  }

  int looks_ = 0;
};

TEST_F(MapManagerCardCopyTest, ACardCopiedInWhileTheConverterLooksLosesNothing) {
  OpenOnCard(0);
  Reserve({{1, 1}, {2, 1}, {2, 2}}, true);
  ASSERT_EQ(RunToEnd(true), 0);
  // The start-position file a write leaves beside the map, and a file of the user's own.
  fs::create_directories(card_.path() / "PALM/PROGRAMS/LMP2");
  std::ofstream(card_.path() / "PALM/PROGRAMS/LMP2/LMPMAP.dat", std::ios::binary) << "start position";
  std::ofstream(card_.path() / "CARDEL.IND") << "card";
  const testsupport::FolderContents card = testsupport::folderContents(card_.path());
  std::vector<std::pair<std::string, std::string>> cardFiles;
  for (const auto& [name, bytes] : card)
    if (name.back() != '/') cardFiles.emplace_back(name, bytes);
  ASSERT_GT(cardFiles.size(), 20u);

  const std::string map = "POSITION/VCTMAP/QRVKDF2/";
  const auto tile = [&](const std::string& name) {
    return StartsWith(name, map) && !StartsWith(name, map + "DATA/");
  };
  const auto data = [&](const std::string& name) { return StartsWith(name, map + "DATA/"); };
  const auto rank = [](std::vector<std::function<bool(const std::string&)>> groups) {
    return [groups](const std::string& name) {
      for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i](name)) return i;
      return groups.size();
    };
  };
  const auto vendors = [](const std::string& name) { return name == "POSITION/VCTMAP/VENDER.DAT"; };
  const auto palm = [](const std::string& name) { return StartsWith(name, "PALM/"); };
  const struct {
    const char* what;
    std::function<std::size_t(const std::string&)> rank;
  } orders[] = {
      {"the tiles first", rank({tile, data, vendors, palm})},
      {"the map set's files first", rank({data, vendors, tile, palm})},
      {"the marker and the start-position file first, the vendor list next",
       rank({palm, vendors, data, tile})},
      {"as the folders list them, backwards", rank({})},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.what);
    EmptyTheCard();
    std::vector<std::pair<std::string, std::string>> files = cardFiles;
    if (std::string(order.what).find("backwards") != std::string::npos)
      std::reverse(files.begin(), files.end());
    std::stable_sort(files.begin(), files.end(),
                     [&](const auto& a, const auto& b) { return order.rank(a.first) < order.rank(b.first); });
    for (const auto& [name, bytes] : files) CopyIn(name, bytes);
    Look();
    EXPECT_EQ(testsupport::changesBetween(card, testsupport::folderContents(card_.path())),
              std::vector<std::string>{});
    if (::testing::Test::HasFailure()) return;
  }

  // Moved in whole, as a file manager moves a folder on one disk: each top folder takes its name in
  // the card's folder in one step, the converter looking in between.
  const fs::path elsewhere = dir / "moved";
  fs::create_directories(elsewhere);
  for (const auto& entry : fs::directory_iterator(card_.path()))
    fs::rename(entry.path(), elsewhere / entry.path().filename());
  for (const char* top : {"POSITION", "CARDEL.IND", "PALM"}) {
    Look();
    fs::rename(elsewhere / top, card_.path() / top);
  }
  Look();
  EXPECT_EQ(testsupport::changesBetween(card, testsupport::folderContents(card_.path())),
            std::vector<std::string>{});
}

// A card copied in part holds, beside the sheets written whole, sheets it has only in part (a sheet's
// own tile with some of its detail tiles; detail tiles and the coarser tile without the sheet's own)
// and tiles of no sheet of this disc. A write of another sheet, and one that gives sheets written
// whole back, take none of them: a write takes off the card the tiles of the sheets given back and,
// of the coarser tiles those share, only the ones no sheet left on the card is gathered into. The
// sizes calculated count nothing else either, and are what the card changes by.
TEST_F(MapManagerCardCopyTest, AWriteTakesOffTheSheetsGivenBackAndNothingElseTheCardHolds) {
  using Cell = std::pair<int, int>;
  // On the disc's grid, two columns of level-0 sheets and two rows share a coarser tile.
  const Cell givenBack1{1, 1}, givenBack2{2, 1}, stays{1, 3}, added{2, 3};
  const Cell ownTileWithoutADetail{0, 1};  // shares its coarser tile with givenBack1 alone
  const Cell detailsWithoutOwnTile{3, 0};  // shares its coarser tile with givenBack2 alone
  OpenOnCard(0);
  Reserve({givenBack1, givenBack2, stays, ownTileWithoutADetail, detailsWithoutOwnTile}, true);
  ASSERT_EQ(RunToEnd(true), 0);

  const auto converter = [&]() -> KDF2MapManagerImpl& { return *static_cast<KDF2MapManagerImpl*>(manager_); };
  const std::string map = "POSITION/VCTMAP/QRVKDF2/";
  const auto tileFile = [&](int level, std::int32_t x, std::int32_t y) {
    std::string name = map + TileRelativePath(level, x, y);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
  };
  // The tile files of a sheet at the levels they are its own at: its detail tiles, its tile and the
  // coarser tile gathered from it.
  const auto tilesOf = [&](const Cell& cell) {
    std::vector<std::string> names;
    const DiscSheet* sheet = converter().Disc().sheet(Level0Sheet(cell.first, cell.second));
    for (const KDF2MapManagerImpl::TileAt& tile : converter().TilesOfSheet(*sheet))
      names.push_back(tileFile(tile.level, tile.x, tile.y));
    return names;
  };
  const std::vector<std::string> own = tilesOf(ownTileWithoutADetail),
                                 details = tilesOf(detailsWithoutOwnTile);
  ASSERT_EQ(own.size(), 6u);  // four detail tiles, the sheet's and the coarser one
  ASSERT_EQ(details.size(), 6u);
  ASSERT_EQ(own.back(), tilesOf(givenBack1).back());
  ASSERT_EQ(details.back(), tilesOf(givenBack2).back());
  // The copy has not yet brought one detail tile of the one sheet, nor the other's own tile.
  ASSERT_TRUE(fs::remove(card_.path() / own[0]));
  ASSERT_TRUE(fs::remove(card_.path() / details[4]));
  // Tiles of no sheet of this disc, at the detail level, the sheet level and the coarsest.
  std::ifstream in(card_.path() / own[4], std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  for (const auto& [level, x, y] :
       {std::tuple{0, 10, 20}, std::tuple{1, 900000, 900000}, std::tuple{3, 1, 1}}) {
    fs::create_directories((card_.path() / tileFile(level, x, y)).parent_path());
    std::ofstream(card_.path() / tileFile(level, x, y), std::ios::binary) << bytes;
  }
  const testsupport::FolderContents card = testsupport::folderContents(card_.path());
  // What changed of the card's files (folders aside) since `before`.
  const auto fileChanges = [&](const testsupport::FolderContents& before) {
    std::vector<std::string> changes;
    for (const std::string& change :
         testsupport::changesBetween(before, testsupport::folderContents(card_.path())))
      if (change.back() != '/') changes.push_back(change);
    return changes;
  };

  Reopen(0);
  EXPECT_EQ(fileChanges(card), std::vector<std::string>{});
  const struct {
    const char* what;
    std::vector<Cell> select, giveBack;
    std::vector<Cell> written, taken;  // the sheets whose tiles are new, and those whose tiles go
    bool coarserTaken;                 // with the coarser tile gathered from them
  } steps[] = {
      {"another sheet written", {added}, {}, {added}, {}, false},
      {"two sheets written whole given back, and an erase over one held in part",
       {},
       {givenBack1, givenBack2, ownTileWithoutADetail},
       {},
       {givenBack1, givenBack2},
       false},
      // The map stays with the tiles it still has: its map files, vendor record and all.
      {"every sheet written whole given back", {}, {stays, added}, {}, {stays, added}, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const testsupport::FolderContents before = testsupport::folderContents(card_.path());
    Reserve(step.select, true);
    Reserve(step.giveBack, false);
    const SizeAndChange size = CalculateAndWrite([&] { return CardBytes(); });
    // At its fullest a write holds the new copy of its map set file, its commit, beside the old; the
    // tiles it gives back go after it.
    EXPECT_EQ(size.calculated, std::max<std::int64_t>(size.changed, 0) + cluster_);
    std::vector<std::string> expected;
    for (const Cell& cell : step.written)
      for (const std::string& name : tilesOf(cell)) expected.push_back("new " + name);
    for (const Cell& cell : step.taken) {
      std::vector<std::string> tiles = tilesOf(cell);
      if (!step.coarserTaken) tiles.pop_back();
      for (const std::string& name : tiles) expected.push_back("gone " + name);
    }
    std::vector<std::string> changes = fileChanges(before);
    std::sort(expected.begin(), expected.end());
    std::sort(changes.begin(), changes.end());
    EXPECT_EQ(changes, expected);
  }
}

// A record of an unfinished write that cannot be read (damaged, cut short, of another version, or
// empty, as a copy of a card holding one makes it before its bytes) names nothing to put right: the
// card is left as it is, whatever it holds, the look says so, and no run starts on the card until
// the record is gone.
TEST_F(MapManagerCardCopyTest, ARecordThatCannotBeReadLeavesTheCardAsItIsAndNoRunStarts) {
  OpenOnCard(0);
  Reserve({{1, 1}}, true);
  ASSERT_EQ(RunToEnd(true), 0);
  const fs::path record = card_.path() / "POSITION/VCTMAP/QRVKDF2" / RunRecord::kFileName;
  const auto code = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const KDF2MapManagerException& e) {
      return e.code();
    }
    return 0;
  };
  for (const char* bytes : {"ORUN, cut short", ""}) {
    SCOPED_TRACE(bytes);
    std::ofstream(record, std::ios::binary) << bytes;
    const testsupport::FolderContents card = testsupport::folderContents(card_.path());
    EXPECT_EQ(code([&] { Reopen(0); }), KDF2MapManagerException::WriteRecordUnreadable);
    EXPECT_EQ(code([&] { manager_->ReadCardAgain('E'); }), KDF2MapManagerException::WriteRecordUnreadable);
    EXPECT_EQ(code([&] { manager_->GetMaxKDF2Level(); }), KDF2MapManagerException::WriteRecordUnreadable);
    EXPECT_EQ(code([&] { manager_->StartCopyAndDeleteMap(); }),
              KDF2MapManagerException::WriteRecordUnreadable);
    EXPECT_EQ(code([&] { manager_->StartCalculateSize(); }), KDF2MapManagerException::WriteRecordUnreadable);
    EXPECT_EQ(testsupport::changesBetween(card, testsupport::folderContents(card_.path())),
              std::vector<std::string>{});
    // Gone (the map data deleted), the card is written again.
    fs::remove(record);
    Reopen(0);
    Reserve({{2, 2}}, true);
    EXPECT_EQ(RunToEnd(true), 0);
    Reserve({{2, 2}}, false);
  }
}


// A card holding the record of a give-back of every sheet that was cut off, copied back in folder
// first, the files keeping their times (as a backup of the card is put back): every look during the
// copy finds the card changed since the look before and takes nothing off it, nor lets a run start
// on it; once it has looked the same for the still time, a look puts it right as the record says
// (the give-back completed: the map, its vendor record and the start-position file gone).
TEST_F(MapManagerCardCopyTest, ACardIsPutRightOnlyOnceItHasStoodStill) {
  stillTime_ = 400;
  OpenOnCard(0);
  Reserve({{1, 1}, {2, 1}}, true);
  ASSERT_EQ(RunToEnd(true), 0);
  fs::create_directories(card_.path() / "PALM/PROGRAMS/LMP2");
  std::ofstream(card_.path() / "PALM/PROGRAMS/LMP2/LMPMAP.dat", std::ios::binary) << "start position";
  Reserve({{1, 1}, {2, 1}}, false);
  ASSERT_NE(WriteCutOffAfter(testsupport::nthCall(1, TileRemoval)), 0);
  const fs::path record = card_.path() / "POSITION/VCTMAP/QRVKDF2" / RunRecord::kFileName;
  ASSERT_TRUE(fs::exists(record));
  const fs::path kept = dir / "card-kept";
  testsupport::copyTreeKeepingTimes(card_.path(), kept);
  EmptyTheCard();
  Reopen(0);

  const std::vector<fs::path> files = testsupport::folderFirst(kept);
  bool recordIn = false;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    testsupport::copyKeepingTime(kept, card_.path(), file);
    if (fs::is_directory(kept / file)) continue;
    recordIn |= file.filename() == RunRecord::kFileName;
    Look();
    for (const fs::path& copied : files) {
      if (copied == file) break;
      ASSERT_TRUE(fs::exists(card_.path() / copied)) << copied;
    }
    if (recordIn) {
      EXPECT_TRUE(manager_->WaitsForTheCardToStandStill());
      EXPECT_EQ(CodeOf([&] { manager_->StartCalculateSize(); }), KDF2MapManagerException::CardStillChanging);
    }
  }
  ASSERT_TRUE(recordIn);
  EXPECT_EQ(testsupport::changesBetween(testsupport::folderContents(kept), testsupport::folderContents(card_.path())),
            std::vector<std::string>{});

  // Still from here on: a look at least the still time after the last change puts it right.
  for (int looks = 0; fs::exists(record) && looks < 100; ++looks) {
    std::this_thread::sleep_for(std::chrono::milliseconds(stillTime_));
    manager_->ReadCardAgain('E');
  }
  EXPECT_FALSE(fs::exists(record));
  EXPECT_FALSE(manager_->WaitsForTheCardToStandStill());
  EXPECT_FALSE(fs::exists(card_.path() / "POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT"));
  EXPECT_FALSE(fs::exists(card_.path() / "PALM/PROGRAMS/LMP2/LMPMAP.dat"));
}

}  // namespace
}  // namespace tilewright::testing
