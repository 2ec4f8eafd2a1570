// Card writes are durable and pay for it per batch: no file on the card ever carries its final
// name before its bytes are on the medium, no management file is put in place before the tiles
// written with it are, a write cut off after any file operation leaves nothing the next start
// and write do not put right, and the syncs are a handful per run rather than two per file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cardfiles/card_file_set.h"
#include "manager/map_coordinates.h"
#include "manager/map_manager_impl.h"
#include "platform/replacing_file.h"
#include "testing/support/cut_off_file_system.h"
#include "testing/support/journal_file_system.h"
#include "tests/manager/manager_fixture.h"

namespace tilewright::testing {
namespace {

namespace fs = std::filesystem;
using Cell = std::pair<int, int>;

// The test's folders, the card's among them, in memory where the system offers it: a write is cut
// off and put right a few hundred times, and where the disc frees its blocks as files go, every
// removal waits for the device.
class FoldersInMemory {
 protected:
  FoldersInMemory() {
    const char* memory = "/dev/shm";
    if (::access(memory, W_OK | X_OK) == 0) tmp_.emplace("TMPDIR", memory);
  }

 private:
  std::optional<testsupport::ScopedEnv> tmp_;
};

// First the folders in memory, then the fixture that makes its folders.
class MapManagerDurabilityTest : private FoldersInMemory, public ManagerFixture {
 protected:
  // Every file under the card's map folder with its bytes, temporary files included.
  std::map<std::string, std::string> CardContents() const {
    std::map<std::string, std::string> files;
    const fs::path root = card_.path() / "POSITION";
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().lexically_relative(card_.path()).string()] =
          std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }
  // A write sweeps every temporary file before anything else, whichever they are: cards that
  // differ only in them end the same.
  static std::map<std::string, std::string> WithoutTemporaryFiles(std::map<std::string, std::string> files) {
    std::erase_if(files, [](const auto& file) {
      return platform::ReplacingFile::isTemporaryName(fs::path(file.first).filename().string());
    });
    return files;
  }
  // The empty folders below the card's map root, which stays when the last map leaves it.
  std::vector<std::string> EmptyFolders() const {
    std::vector<std::string> empty;
    const fs::path root = card_.path() / "POSITION" / "VCTMAP";
    if (!fs::exists(root)) return empty;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_directory() && fs::is_empty(entry.path())) empty.push_back(entry.path().string());
    return empty;
  }
  void Reserve(const std::vector<Cell>& select, const std::vector<Cell>& giveBack) {
    for (const auto& [column, row] : select)
      manager_->SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(column, row)), 0, 0);
    for (const auto& [column, row] : giveBack)
      manager_->DeselectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(column, row)), 0, 0);
  }
  void PutBack(const fs::path& saved) {
    fs::remove_all(card_.path() / "POSITION");
    if (fs::exists(saved)) fs::copy(saved, card_.path() / "POSITION", fs::copy_options::recursive);
  }
  // The write of `select` and `giveBack` through `files`, from the program's start on; its final
  // code.
  std::int32_t WriteThrough(std::shared_ptr<platform::FileSystem> files, const std::vector<Cell>& select,
                            const std::vector<Cell>& giveBack) {
    Reopen(0);
    return RunThrough(std::move(files), select, giveBack);
  }
  // The card chosen again through `files`, as at the program's start or the card's insertion.
  void StartThrough(std::shared_ptr<platform::FileSystem> files) {
    const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
    platform::setCurrentFileSystem(std::move(files));
    manager_->SelectCardelDrive('E');
    platform::setCurrentFileSystem(host);
  }
  // Whether a cut right after change `n` leaves the card as a cut before it: a sync or a close
  // changes nothing a reader sees, so that cut needs no look of its own.
  static bool SameAsTheCutBefore(const std::vector<testsupport::FileChange>& log, std::size_t n) {
    if (n == 0) return false;
    const std::string& operation = log[n - 1].operation;
    return operation == "fsync" || operation == "syncfs" || operation == "close";
  }
  // The same with the program started already.
  std::int32_t RunThrough(std::shared_ptr<platform::FileSystem> files, const std::vector<Cell>& select,
                          const std::vector<Cell>& giveBack) {
    Reserve(select, giveBack);
    const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
    platform::setCurrentFileSystem(std::move(files));
    const std::int32_t code = RunToEnd(true);
    platform::setCurrentFileSystem(host);
    return code;
  }
  // The card `saved` as it was, with the first `changes` changes of a write's `log` made on it:
  // what a write cut off after them leaves.
  void CutOffAfter(const fs::path& saved, const std::vector<testsupport::FileChange>& log,
                   std::size_t changes) {
    PutBack(saved);
    testsupport::replayChanges(*platform::currentFileSystem(), log, changes);
  }
  void Snapshot(const fs::path& saved) const {
    fs::remove_all(saved);
    if (fs::exists(card_.path() / "POSITION"))
      fs::copy(card_.path() / "POSITION", saved, fs::copy_options::recursive);
  }
};

TEST_F(MapManagerDurabilityTest, AWritePaysAtMostFourSyncsPerSheet) {
  Open();
  for (const std::vector<Cell>& sheets :
       {std::vector<Cell>{{1, 1}}, std::vector<Cell>{{0, 2}, {1, 2}, {2, 2}, {3, 2}}}) {
    SCOPED_TRACE(sheets.size());
    Reopen(0);
    Reserve(sheets, {});
    testsupport::ScopedFileSystemJournal journal;
    ASSERT_EQ(RunToEnd(true), 0);
    std::size_t syncs = 0;
    for (const std::string& entry : journal.entries()) syncs += entry.rfind("flush", 0) == 0 ? 1 : 0;
    EXPECT_LE(syncs, 4 * sheets.size());
  }
}

TEST_F(MapManagerDurabilityTest, AWriteCutOffAfterAnyFileOperationLeavesOnlyWholeFilesAndIsPutRightAfter) {
  struct Scenario {
    const char* what;
    std::vector<Cell> before;  // on the card already
    std::vector<Cell> select;
    std::vector<Cell> giveBack;
  };
  const Scenario scenarios[] = {
      {"a first write", {}, {{1, 1}}, {}},
      {"a write that adds a sheet and gives one back", {{1, 1}, {2, 1}}, {{2, 2}}, {{2, 1}}},
      {"a write that gives back every sheet", {{1, 1}}, {}, {{1, 1}}},
  };
  Open();
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    fs::remove_all(card_.path() / "POSITION");
    if (!s.before.empty()) {
      ASSERT_EQ(WriteThrough(platform::currentFileSystem(), s.before, {}), 0);
    }
    const fs::path saved = dir / "saved";
    Snapshot(saved);
    const auto before = CardContents();

    // The write converts once; each cut is made again from its log.
    auto whole = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
    ASSERT_EQ(WriteThrough(whole, s.select, s.giveBack), 0);
    EXPECT_EQ(whole->violations(), std::vector<std::string>{});
    const auto after = CardContents();
    const std::vector<testsupport::FileChange> log = whole->log();
    ASSERT_GT(log.size(), 10u);

    // The cards the next start left, from which the next write was seen to end as `after`: the
    // write depends on nothing else (its temporary files aside), so each is written once.
    std::set<std::pair<std::map<std::string, std::string>, std::vector<std::string>>> putRight;
    for (std::size_t n = 0; n < log.size(); ++n) {
      if (SameAsTheCutBefore(log, n)) continue;
      SCOPED_TRACE("cut off after " + std::to_string(n) + " of " + std::to_string(log.size()) + " changes");
      CutOffAfter(saved, log, n);
      // Every file under a final name is the old one or the new one, whole.
      for (const auto& [name, bytes] : CardContents()) {
        if (platform::ReplacingFile::isTemporaryName(fs::path(name).filename().string())) continue;
        const auto old = before.find(name), now = after.find(name);
        EXPECT_TRUE((old != before.end() && old->second == bytes) ||
                    (now != after.end() && now->second == bytes))
            << name;
      }
      // The card back in, the program's next start and the user's next write leave the card
      // as the write that was never cut off did: no temporary file, no empty folder. (Through
      // the decorator, which keeps the syncs from the disk and checks the put-right's order.)
      auto start = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
      StartThrough(start);
      EXPECT_EQ(start->violations(), std::vector<std::string>{});
      if (!putRight.insert({WithoutTemporaryFiles(CardContents()), EmptyFolders()}).second) continue;
      auto next = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
      ASSERT_EQ(RunThrough(next, s.select, s.giveBack), 0);
      EXPECT_EQ(next->violations(), std::vector<std::string>{});
      EXPECT_TRUE(CardContents() == after);
      EXPECT_EQ(EmptyFolders(), std::vector<std::string>{});
      if (::testing::Test::HasFailure()) break;
    }
  }
}

TEST_F(MapManagerDurabilityTest, AFirstWriteCutOffAfterAnyFileOperationIsPutRightByTheNextStartAlone) {
  // The card holds another map folder and the user's own files, some inside our folders: the
  // put-right removes what the cut-off write made there and nothing else.
  // Its vendor list as a run from this disc dates it: a put-right that takes our record out
  // again leaves it as it was, date included.
  AddOtherMapFolder(PackCardDate("2003/10/15"));
  const fs::path maps = card_.path() / "POSITION" / "VCTMAP";
  for (const fs::path& mine : {maps / "NOTES.TXT", maps / "QRVKDF2" / "README.TXT",
                               maps / "QRVKDF2" / "DATA" / "MEMO.TXT", maps / "QRVKDF2" / "1" / "KEEP.TXT"}) {
    fs::create_directories(mine.parent_path());
    std::ofstream(mine) << "the user's own " << mine.filename().string();
  }
  Open();
  const fs::path saved = dir / "saved";
  Snapshot(saved);
  const auto before = CardContents();
  auto whole = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
  ASSERT_EQ(WriteThrough(whole, {{1, 1}}, {}), 0);
  const auto after = CardContents();
  const std::vector<testsupport::FileChange> log = whole->log();

  // The card is then as before the write or, once the map set file is in place, as after it:
  // no tile, management or icon file without a map set, no vendor record for a folder that
  // holds none, no temporary file, and the user's files as they were.
  for (std::size_t n = 0; n < log.size(); ++n) {
    if (SameAsTheCutBefore(log, n)) continue;
    SCOPED_TRACE("cut off after " + std::to_string(n) + " of " + std::to_string(log.size()) + " changes");
    CutOffAfter(saved, log, n);
    auto start = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
    StartThrough(start);
    EXPECT_EQ(start->violations(), std::vector<std::string>{});
    const bool complete = fs::exists(maps / "QRVKDF2" / "DATA" / "MAPMNG.DAT");
    EXPECT_TRUE(CardContents() == (complete ? after : before));
    EXPECT_EQ(EmptyFolders(), std::vector<std::string>{});
    if (::testing::Test::HasFailure()) break;
  }
}

// A later write cut off between two renames leaves a sheet with part of its tiles, and the
// temporary files of the rest. After a restart neither is left standing as if written: the start
// sweeps the temporary files, a sheet that lacks any of its tiles is shown as not written, and
// the next write completes the sheet when it is reserved again and takes the rest of a sheet
// half given back away.
TEST_F(MapManagerDurabilityTest, ALaterWriteCutOffAtARenameLeavesNoHalfSheetShownAsWrittenAfterARestart) {
  const Cell kept{1, 1}, given{2, 1}, added{2, 2};
  Open();
  ASSERT_EQ(WriteThrough(platform::currentFileSystem(), {kept, given}, {}), 0);
  const fs::path saved = dir / "saved";
  Snapshot(saved);
  const auto before = CardContents();
  auto whole = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
  ASSERT_EQ(WriteThrough(whole, {added}, {given}), 0);
  const auto after = CardContents();
  const std::vector<testsupport::FileChange> log = whole->log();

  // Each sheet's own tiles: those the write made, and those it took away.
  const auto tilesOnlyIn = [](const std::map<std::string, std::string>& in,
                              const std::map<std::string, std::string>& notIn) {
    std::set<std::string> tiles;
    for (const auto& [name, bytes] : in)
      if (fs::path(name).extension() == ".MAP" && !notIn.count(name)) tiles.insert(name);
    return tiles;
  };
  const std::set<std::string> addedTiles = tilesOnlyIn(after, before), givenTiles = tilesOnlyIn(before, after);
  ASSERT_GE(addedTiles.size(), 5u);  // the sheet's tile and its four detail tiles at least
  ASSERT_GE(givenTiles.size(), 5u);
  const auto held = [&](const std::set<std::string>& tiles) {
    std::size_t n = 0;
    for (const std::string& tile : tiles) n += fs::exists(card_.path() / tile) ? 1 : 0;
    return n;
  };
  // Whether the map shows the sheet as written: its tile, and its four detail tiles with it.
  const auto shown = [&](const Cell& cell) {
    const DiscSheet& sheet = *static_cast<KDF2MapManagerImpl*>(manager_)->Disc().sheet(
        Level0Sheet(cell.first, cell.second));
    const double dx = (sheet.east - sheet.west) / 10, dy = (sheet.north - sheet.south) / 10;
    const MapRectangle inside =
        MapRectangleOfDegrees(sheet.west + dx, sheet.south + dy, sheet.east - dx, sheet.north - dy);
    std::vector<KDF2Mesh> details, tiles;
    manager_->GetKDF2MeshesInRect(inside, 0, details);
    manager_->GetKDF2MeshesInRect(inside, 1, tiles);
    EXPECT_EQ(details.size(), tiles.empty() ? 0u : 4u);
    return !tiles.empty();
  };
  const auto noTemporaryFile = [&] {
    for (const auto& [name, bytes] : CardContents())
      EXPECT_FALSE(platform::ReplacingFile::isTemporaryName(fs::path(name).filename().string())) << name;
  };

  std::set<std::map<std::string, std::string>> seen;
  for (std::size_t n = 1; n < log.size(); ++n) {
    if (log[n - 1].operation != "rename" && log[n - 1].operation != "unlink") continue;
    SCOPED_TRACE("cut off after " + std::to_string(n) + " of " + std::to_string(log.size()) + " changes");
    CutOffAfter(saved, log, n);
    auto start = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
    StartThrough(start);
    EXPECT_EQ(start->violations(), std::vector<std::string>{});
    noTemporaryFile();
    EXPECT_TRUE(shown(kept));
    const bool addedShown = shown(added), givenShown = shown(given);
    EXPECT_EQ(addedShown, held(addedTiles) == addedTiles.size());
    EXPECT_EQ(givenShown, held(givenTiles) == givenTiles.size());
    if (!seen.insert(CardContents()).second) continue;

    // The user reserves again what the map shows as not written of what was added.
    auto next = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
    ASSERT_EQ(RunThrough(next, addedShown ? std::vector<Cell>{} : std::vector<Cell>{added}, {}), 0);
    EXPECT_EQ(next->violations(), std::vector<std::string>{});
    EXPECT_EQ(held(addedTiles), addedTiles.size());
    EXPECT_EQ(held(givenTiles), givenShown ? givenTiles.size() : 0u);
    noTemporaryFile();
    EXPECT_EQ(EmptyFolders(), std::vector<std::string>{});
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace tilewright::testing
