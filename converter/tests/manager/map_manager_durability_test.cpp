// Card writes are durable and pay for it per batch: no file on the card ever carries its final
// name before its bytes are on the medium, no management file is put in place before the tiles
// written with it are, a write cut off after any file operation leaves nothing the next start
// and write do not put right, and the syncs are a handful per run rather than two per file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cardfiles/card_file_set.h"
#include "cardfiles/card_paths.h"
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
  // The card's map and handheld folders as they were saved, their files with the moments they
  // were changed at.
  void PutBack(const fs::path& saved) {
    for (const char* top : {"POSITION", "PALM"}) {
      fs::remove_all(card_.path() / top);
      if (fs::exists(saved / top)) testsupport::copyTreeKeepingTimes(saved / top, card_.path() / top);
    }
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
    for (const char* top : {"POSITION", "PALM"})
      if (fs::exists(card_.path() / top)) testsupport::copyTreeKeepingTimes(card_.path() / top, saved / top);
  }
  // The start-position file a write of this map leaves on the card.
  static constexpr const char* kStartPosition = "the start position in the map";
  void PutStartPosition(const std::string& bytes = kStartPosition) const {
    fs::create_directories(StartFile().parent_path());
    std::ofstream(StartFile(), std::ios::binary) << bytes;
  }
  fs::path StartFile() const { return card_.path() / "PALM/PROGRAMS/LMP2/LMPMAP.dat"; }
  bool MapOnCard() const { return fs::exists(card_.path() / "POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT"); }
  // What the card holds against the rules the handheld and the program read it by, readably: a tile
  // without the map set, a map set without its vendor record or a vendor record without its map, a
  // sheet held in part (some of its own tiles, or all of them without the coarser tile gathered from
  // them), the start-position file a write of this map left there without the map, a temporary file.
  std::vector<std::string> CardFaults() {
    std::vector<std::string> faults;
    const fs::path map = card_.path() / "POSITION/VCTMAP/QRVKDF2";
    bool anyTile = false;
    for (const auto& [name, bytes] : testsupport::folderContents(card_.path())) {
      const std::string file = fs::path(name).filename().string();
      if (platform::ReplacingFile::isTemporaryName(file)) faults.push_back("temporary file " + name);
      anyTile |= fs::path(name).extension() == ".MAP";
    }
    if (anyTile && !MapOnCard()) faults.push_back("tiles without the map set");
    CardFileSet vendors;
    vendors.SetRoot("E:\\POSITION\\VCTMAP\\");
    vendors.ReadVendors();
    const bool listed = vendors.vendors.Find("QRVKDF2") >= 0;
    if (MapOnCard() != listed) faults.push_back(listed ? "a vendor record without its map" : "a map without its vendor record");
    if (fs::exists(StartFile()) && !MapOnCard()) {
      std::ifstream in(StartFile(), std::ios::binary);
      if (std::string(std::istreambuf_iterator<char>(in), {}) == kStartPosition)
        faults.push_back("the start position without its map");
    }
    auto& converter = *static_cast<KDF2MapManagerImpl*>(manager_);
    const auto onCard = [&](const KDF2MapManagerImpl::TileAt& tile) {
      std::string path = TileRelativePath(tile.level, tile.x, tile.y);
      std::replace(path.begin(), path.end(), '\\', '/');
      return fs::exists(map / path);
    };
    for (const DiscSheet& sheet : converter.Disc().sheetTable().level(0)->sheets()) {
      std::size_t own = 0, ownHeld = 0, coarserHeld = 0, coarser = 0;
      for (const KDF2MapManagerImpl::TileAt& tile : converter.TilesOfSheet(sheet)) {
        const int discLevel = converter.Levels().Rule(static_cast<std::size_t>(tile.level)).DiscKey().level;
        const bool held = onCard(tile);
        if (discLevel == 0 || discLevel == -1) {
          ++own;
          ownHeld += held ? 1 : 0;
        } else {
          ++coarser;
          coarserHeld += held ? 1 : 0;
        }
      }
      if ((ownHeld > 0 && ownHeld < own) || (ownHeld == own && coarserHeld < coarser))
        faults.push_back("sheet " + std::to_string(sheet.index) + " held in part");
    }
    return faults;
  }
};

TEST_F(MapManagerDurabilityTest, AWritePaysAtMostFourSyncsPerSheetAndFourForItsRecord) {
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
    // And four for the write's record: two that put it, with the folders made for it, on the
    // medium before the write's first change, one for its new copy naming the batch's files, put in
    // place before any of them takes its name, and one for its removal after the last.
    EXPECT_LE(syncs, 4 * sheets.size() + 4);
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
    fs::remove_all(card_.path() / "PALM");
    if (!s.before.empty()) {
      ASSERT_EQ(WriteThrough(platform::currentFileSystem(), s.before, {}), 0);
      PutStartPosition();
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
      // Every file under a final name is the old one or the new one, whole, but for the write's
      // record, which is there only while the write is under way.
      for (const auto& [name, bytes] : CardContents()) {
        const std::string file = fs::path(name).filename().string();
        if (platform::ReplacingFile::isTemporaryName(file)) continue;
        if (file == RunRecord::kFileName) {
          EXPECT_TRUE(DecodeRunRecord({bytes.begin(), bytes.end()}).has_value());
          continue;
        }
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
      // The start-position file leaves with the map, and only with it.
      if (!s.before.empty()) {
        EXPECT_EQ(fs::exists(StartFile()), MapOnCard());
      }
      if (!putRight.insert({WithoutTemporaryFiles(CardContents()), EmptyFolders()}).second) continue;
      auto next = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
      ASSERT_EQ(RunThrough(next, s.select, s.giveBack), 0);
      EXPECT_EQ(next->violations(), std::vector<std::string>{});
      EXPECT_TRUE(CardContents() == after);
      // A map that left the card may leave its folder, empty, when the cut comes between the
      // record's removal and the folder's: no vendor record names it, and with no record there
      // nothing may say it is the program's to take away (a card being copied in makes its
      // folders first).
      std::vector<std::string> empty = EmptyFolders();
      if (s.select.empty() && n > 0 && log[n - 1].operation == "unlink" &&
          log[n - 1].path.filename() == RunRecord::kFileName)
        std::erase(empty, (card_.path() / "POSITION" / "VCTMAP" / "QRVKDF2").string());
      EXPECT_EQ(empty, std::vector<std::string>{});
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

// A card changed after a write of the program's was cut off, before the program sees it again: a
// map written elsewhere copied over it (the same sheets, or those and more), and the user's own
// start-position file put in. Its record names what the write took off and put there by their bytes,
// and the next look takes off only what is still so: every file the copy and the user put there
// stays byte for byte, wherever the write was cut (a first write, a later write that also gives a
// sheet back, a give-back of every sheet), and the record and the write's temporary files go.
TEST_F(MapManagerDurabilityTest, ACardChangedAfterACutKeepsEveryFileTheChangePutThere) {
  struct Scenario {
    const char* what;
    std::vector<Cell> before, select, giveBack;
    std::vector<Cell> map;  // the sheets of the map copied over the card
  };
  const Scenario scenarios[] = {
      {"a first write", {}, {{1, 1}, {2, 1}}, {}, {{1, 1}, {2, 1}}},
      {"a later write", {{1, 1}, {2, 1}}, {{2, 2}, {0, 3}}, {{2, 1}}, {{1, 1}, {2, 2}, {0, 3}}},
      {"a give-back of every sheet", {{1, 1}, {2, 1}}, {}, {{1, 1}, {2, 1}}, {{1, 1}, {2, 1}}},
  };
  const std::vector<Cell> more{{0, 0}, {3, 3}, {3, 0}, {0, 2}};
  const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
  Open();
  // A map written on another card, as a copy brings it: its files' bytes.
  const auto writtenElsewhere = [&](std::vector<Cell> sheets) {
    fs::remove_all(card_.path() / "POSITION");
    EXPECT_EQ(WriteThrough(host, sheets, {}), 0);
    return CardContents();
  };
  const std::string userStart = "the user's own start position";
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    std::vector<Cell> bigger = s.map;
    bigger.insert(bigger.end(), more.begin(), more.end());
    const struct {
      const char* what;
      std::map<std::string, std::string> map;  // copied over the card, file by file
    } changes[] = {{"the same map copied over", writtenElsewhere(s.map)},
                   {"a bigger map copied over", writtenElsewhere(bigger)},
                   {"nothing but the start-position file", {}}};

    fs::remove_all(card_.path() / "POSITION");
    fs::remove_all(card_.path() / "PALM");
    if (!s.before.empty()) {
      ASSERT_EQ(WriteThrough(host, s.before, {}), 0);
      PutStartPosition();
    }
    const fs::path saved = dir / "saved";
    Snapshot(saved);
    auto whole = std::make_shared<testsupport::CutOffFileSystem>(host);
    ASSERT_EQ(WriteThrough(whole, s.select, s.giveBack), 0);
    const std::vector<testsupport::FileChange> log = whole->log();

    // Cut where a file has just taken or lost its name: what a change after the cut meets there is
    // the write's own file or none. (Its temporary files alone the other trials cut at.)
    bool mapSetGone = false;  // a give-back of every sheet has made its commit
    for (std::size_t n = 0; n < log.size(); ++n) {
      if (n > 0)
        mapSetGone |= log[n - 1].operation == "unlink" && log[n - 1].path.filename() == "MAPMNG.DAT";
      if (n > 0 && log[n - 1].operation != "rename" && log[n - 1].operation != "unlink") continue;
      for (const auto& change : changes) {
        SCOPED_TRACE("cut off after " + std::to_string(n) + " of " + std::to_string(log.size()) +
                     " changes, then " + change.what);
        CutOffAfter(saved, log, n);
        const bool recordLeft = fs::exists(card_.path() / "POSITION/VCTMAP/QRVKDF2" / RunRecord::kFileName);
        // Copied as a file manager copies: each file written anew over what is there.
        std::map<std::string, std::string> put = change.map;
        put["PALM/PROGRAMS/LMP2/LMPMAP.dat"] = userStart;
        for (const auto& [name, bytes] : put) {
          fs::create_directories((card_.path() / name).parent_path());
          std::ofstream(card_.path() / name, std::ios::binary | std::ios::trunc) << bytes;
        }
        manager_->ReadCardAgain('E');
        for (const auto& [name, bytes] : put) {
          std::ifstream in(card_.path() / name, std::ios::binary);
          EXPECT_TRUE(in && std::string(std::istreambuf_iterator<char>(in), {}) == bytes) << name;
        }
        EXPECT_FALSE(fs::exists(card_.path() / "POSITION/VCTMAP/QRVKDF2" / RunRecord::kFileName));
        for (const auto& [name, bytes] : CardContents())
          EXPECT_FALSE(platform::ReplacingFile::isTemporaryName(fs::path(name).filename().string())) << name;
        // With nothing of the map copied over, a give-back under way is done once its commit (its map
        // set taken off) is on the card, and undone before: the map whole as the card held it.
        if (change.map.empty() && recordLeft && s.select.empty()) {
          EXPECT_EQ(MapOnCard(), !mapSetGone);
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// A give-back cut off anywhere, and then the backup of the card made before the write put back over
// it with its files' times kept (as cp -a, rsync -a or a file manager that keeps times puts it back)
// or without them (cp -r), the write's record left where the cut left it. The files put back are, to
// the byte, those the write was taking off: a put-right that took its way from the record alone would
// finish the give-back on them. The next start keeps every file put back and leaves the card as the
// backup holds it, without the write's record or temporary files: the card holds nothing the write
// added, nor lacks anything it gave back, so the write is undone, and it had taken nothing off
// before its commit.
TEST_F(MapManagerDurabilityTest, ABackupFromBeforeACutGiveBackPutBackWithOrWithoutItsTimesStays) {
  struct Scenario {
    const char* what;
    std::vector<Cell> select, giveBack;
  };
  const std::vector<Cell> before{{1, 1}, {2, 1}};
  const Scenario scenarios[] = {
      {"a give-back of one sheet", {}, {{2, 1}}},
      {"a give-back of every sheet", {}, before},
      {"a later write that adds a sheet and gives one back", {{2, 2}}, {{2, 1}}},
  };
  Open();
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    fs::remove_all(card_.path() / "POSITION");
    fs::remove_all(card_.path() / "PALM");
    ASSERT_EQ(WriteThrough(platform::currentFileSystem(), before, {}), 0);
    PutStartPosition();
    const fs::path backup = dir / "backup";
    Snapshot(backup);
    const auto backedUp = CardContents();
    auto whole = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
    ASSERT_EQ(WriteThrough(whole, s.select, s.giveBack), 0);
    const std::vector<testsupport::FileChange> log = whole->log();
    bool recordGone = false;  // the write had ended: the card it left is no cut card
    for (std::size_t n = 0; n < log.size(); ++n) {
      if (n > 0)
        recordGone |= log[n - 1].operation == "unlink" && log[n - 1].path.filename() == RunRecord::kFileName;
      if (SameAsTheCutBefore(log, n)) continue;
      SCOPED_TRACE("cut off after " + std::to_string(n) + " of " + std::to_string(log.size()) + " changes");
      for (const bool keepingTimes : {true, false}) {
        SCOPED_TRACE(keepingTimes ? "put back with its times" : "put back without its times");
        CutOffAfter(backup, log, n);
        for (const char* top : {"POSITION", "PALM"})
          if (fs::exists(backup / top))
            (keepingTimes ? testsupport::copyTreeKeepingTimes : testsupport::copyTreeAnew)(backup / top,
                                                                                       card_.path() / top);
        StartThrough(platform::currentFileSystem());
        const auto now = CardContents();
        for (const auto& [name, bytes] : backedUp) {
          const auto found = now.find(name);
          EXPECT_TRUE(found != now.end() && found->second == bytes) << name;
        }
        // Put right, the card is the backup to the byte: what the write added went with its record.
        if (!recordGone) {
          EXPECT_TRUE(now == backedUp);
        }
        EXPECT_FALSE(fs::exists(card_.path() / "POSITION/VCTMAP/QRVKDF2" / RunRecord::kFileName));
        EXPECT_TRUE(fs::exists(StartFile()));
        EXPECT_EQ(EmptyFolders(), std::vector<std::string>{});
      }
      if (::testing::Test::HasFailure()) break;
    }
  }
}

// A put-right takes a file off only when its bytes are the ones its record names: a tile put where the
// write's own tile was (a first write cut before its commit), or where a tile it gives back was (a
// give-back cut after its commit), with other bytes of the same size and the same moment, stays. Where
// that leaves the card whole (the sheet given back kept whole), the write is put right; where it would
// leave tiles without their map set, nothing is taken off, and the record stays and is told, with
// the files that changed, as a put-right that cannot be made.
TEST_F(MapManagerDurabilityTest, AFileOfOtherBytesOfTheSameSizeAndMomentStays) {
  struct Scenario {
    const char* what;
    std::vector<Cell> before, select, giveBack;
    const char* cutAfter;  // the cut comes right after the last rename to this name (".MAP": any tile)
    bool putRight;
  };
  const Scenario scenarios[] = {
      {"a first write cut before its commit", {}, {{1, 1}, {2, 1}}, {}, ".MAP", false},
      {"a give-back cut right after its commit", {{1, 1}, {2, 1}}, {}, {{2, 1}}, "MAPMNG.DAT", true},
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
    auto whole = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
    ASSERT_EQ(WriteThrough(whole, s.select, s.giveBack), 0);
    const std::vector<testsupport::FileChange> log = whole->log();
    std::size_t cut = 0;
    for (std::size_t n = 0; n < log.size(); ++n) {
      if (log[n].operation != "rename") continue;
      const std::string name = log[n].to.filename().string();
      if (std::string(s.cutAfter) == ".MAP" ? log[n].to.extension() == ".MAP" : name == s.cutAfter) cut = n + 1;
      if (name == "MAPMNG.DAT") break;
    }
    ASSERT_GT(cut, 0u);
    CutOffAfter(saved, log, cut);
    // Every tile the card holds, its bytes turned over, its size and moment kept.
    std::map<std::string, std::string> replaced;
    for (const auto& [name, bytes] : CardContents()) {
      if (fs::path(name).extension() != ".MAP") continue;
      const fs::path file = card_.path() / name;
      const fs::file_time_type moment = fs::last_write_time(file);
      std::string other = bytes;
      for (char& c : other) c = static_cast<char>(~c);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << other;
      fs::last_write_time(file, moment);
      replaced[name] = other;
    }
    ASSERT_FALSE(replaced.empty());
    StartThrough(platform::currentFileSystem());
    const auto now = CardContents();
    for (const auto& [name, bytes] : replaced) {
      const auto found = now.find(name);
      EXPECT_TRUE(found != now.end() && found->second == bytes) << name;
    }
    EXPECT_EQ(fs::exists(card_.path() / "POSITION/VCTMAP/QRVKDF2" / RunRecord::kFileName), !s.putRight);
    KDF2CutWrite offer;
    EXPECT_EQ(manager_->GetCutWriteOffered(&offer), !s.putRight);
    if (s.putRight) continue;
    EXPECT_FALSE(offer.canPutRight);
    EXPECT_EQ(offer.filesChanged.size(), replaced.size());
    EXPECT_FALSE(manager_->PutRightCutWrite(offer.run, nullptr));
    EXPECT_TRUE(CardContents() == now);
  }
}

// A write cut off after any of its changes (a give-back of every sheet, of one sheet, and a later
// write that adds two sheets and gives one back), and the card then copied off and back by a copier
// that keeps no times (cp -r): every file there anew, with the bytes it had. At the next start, the
// write noted, the put-right goes the way the card's content shows, whatever the files' times say:
// made on its own where the card still holds what the write left, else its record kept and offered,
// and made on the user's word. Either way the card then keeps the rules (no tile without its map
// set, no sheet held in part, no start position without its map, no temporary file), no file of the
// user's goes, and what the put-right tells (the files it took off, the sheets the card holds) is
// what the card shows.
TEST_F(MapManagerDurabilityTest, ACutCardCopiedBackWithoutItsTimesIsPutRightTheWayItsContentShows) {
  struct Scenario {
    const char* what;
    std::vector<Cell> select, giveBack;
  };
  const std::vector<Cell> before{{1, 1}, {2, 1}};
  const Scenario scenarios[] = {
      {"a give-back of every sheet", {}, before},
      {"a give-back of one sheet", {}, {{2, 1}}},
      {"a later write that adds two sheets and gives one back", {{2, 2}, {0, 3}}, {{2, 1}}},
  };
  const std::map<std::string, std::string> usersOwn{
      {"POSITION/VCTMAP/NOTES.TXT", "the user's notes"},
      {"POSITION/VCTMAP/QRVKDF2/DATA/MEMO.TXT", "the user's memo"},
      {"DCIM/IMG_0001.JPG", "the user's photo"}};
  const std::string record = "POSITION/VCTMAP/QRVKDF2/WRITING.DAT";
  const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
  Open();
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    int cuts = 0, byItself = 0, onTheWord = 0;
    for (const char* top : {"POSITION", "PALM", "DCIM"}) fs::remove_all(card_.path() / top);
    ASSERT_EQ(WriteThrough(host, before, {}), 0);
    PutStartPosition();
    for (const auto& [name, bytes] : usersOwn) {
      fs::create_directories((card_.path() / name).parent_path());
      std::ofstream(card_.path() / name, std::ios::binary) << bytes;
    }
    const fs::path saved = dir / "saved";
    Snapshot(saved);
    auto whole = std::make_shared<testsupport::CutOffFileSystem>(host);
    ASSERT_EQ(WriteThrough(whole, s.select, s.giveBack), 0);
    const std::vector<testsupport::FileChange> log = whole->log();
    for (std::size_t n = 0; n < log.size(); ++n) {
      if (SameAsTheCutBefore(log, n)) continue;
      CutOffAfter(saved, log, n);
      if (!fs::exists(card_.path() / record)) continue;  // no write under way on the card
      SCOPED_TRACE("cut off after " + std::to_string(n) + " of " + std::to_string(log.size()) + " changes");
      ++cuts;
      const fs::path off = dir / "copied-off";
      fs::remove_all(off);
      testsupport::copyTreeAnew(card_.path(), off);
      for (const auto& entry : fs::directory_iterator(card_.path())) fs::remove_all(entry.path());
      testsupport::copyTreeAnew(off, card_.path());
      const testsupport::FolderContents copied = testsupport::folderContents(card_.path());

      StartThrough(host);
      KDF2CutWrite told;
      if (fs::exists(card_.path() / record)) {
        KDF2CutWrite offer;
        ASSERT_TRUE(manager_->GetCutWriteOffered(&offer)) << "the record kept, and not offered";
        ASSERT_TRUE(manager_->PutRightCutWrite(offer.run, &told));
        EXPECT_EQ(told.files, offer.files);
        ++onTheWord;
      } else {
        ASSERT_TRUE(manager_->TakePutRightDone(&told)) << "put right, and not told";
        ++byItself;
      }
      EXPECT_FALSE(fs::exists(card_.path() / record));
      EXPECT_EQ(CardFaults(), std::vector<std::string>{});
      for (const auto& [name, bytes] : usersOwn) {
        std::ifstream in(card_.path() / name, std::ios::binary);
        EXPECT_TRUE(in && std::string(std::istreambuf_iterator<char>(in), {}) == bytes) << name;
      }
      // The files told taken off are those gone, the write's temporary files and record aside.
      std::set<std::string> toldGone, gone;
      for (std::string file : told.files) {
        file = file.substr(3);
        std::replace(file.begin(), file.end(), '\\', '/');
        toldGone.insert(file);
      }
      const testsupport::FolderContents now = testsupport::folderContents(card_.path());
      for (const auto& [name, bytes] : copied) {
        const std::string file = fs::path(name).filename().string();
        if (name.back() == '/' || name == record || name == "POSITION/VCTMAP/VENDER.DAT" ||
            platform::ReplacingFile::isTemporaryName(file))
          continue;
        if (!now.count(name)) gone.insert(name);
      }
      EXPECT_EQ(toldGone, gone);
      const std::string vendors = "POSITION/VCTMAP/VENDER.DAT";
      const bool vendorsChanged =
          now.count(vendors) != copied.count(vendors) || (now.count(vendors) && now.at(vendors) != copied.at(vendors));
      EXPECT_EQ(told.vendorRecord, vendorsChanged);
      EXPECT_EQ(told.sheetsOnCard, static_cast<int>(TilesOf(1).size()));
      if (::testing::Test::HasFailure()) return;
    }
    std::printf("%s: %d cut cards copied back without their times; put right on the program's own: %d, offered "
                "and put right on the user's word: %d\n",
                s.what, cuts, byItself, onTheWord);
    EXPECT_GT(cuts, 10);
  }
}

// Where the map's sheets start half a coarser disc sheet off the handheld's tiles, two sheets share
// the coarser tile gathered from them while lying under different coarser disc sheets, and the
// levels gathered from that tile follow whichever of them a write came to first. Both are whole on
// the card all the same: read again at the next start they stay, and a later write of another
// sheet leaves them.
TEST_F(MapManagerDurabilityTest, SheetsSharingACoarserTileStayWholeWhenTheCardIsReadAgain) {
  discbuilder::MapDiscSpec recipe = Recipe();
  recipe.grid.west += recipe.grid.sheetWidth;
  Open(recipe);
  // Level0Sheet counts columns on the grid as it was: its column c + 1 is this grid's column c.
  ASSERT_EQ(WriteThrough(platform::currentFileSystem(), {{2, 1}, {3, 1}}, {}), 0);
  const auto written = CardContents();
  Reopen(0);
  EXPECT_TRUE(CardContents() == written);
  ASSERT_EQ(RunThrough(platform::currentFileSystem(), {{1, 3}}, {}), 0);
  for (const auto& [name, bytes] : written)
    if (fs::path(name).extension() == ".MAP") {
      EXPECT_TRUE(fs::exists(card_.path() / name)) << name;
    }
}

// A write cut off after any of its changes, at either grain the card's reservations can have (whole
// sheets, or the sub-squares of the finest detail division), is put right by the next look to the
// card's tiles before the write until its commit (its new map set file) is in place: what it added
// goes, and it took nothing off before. From its commit on it is finished: the card's tiles are
// those after it. A coarser tile that a sheet given back shares with a sheet that stays is not given
// back, and stays.
TEST_F(MapManagerDurabilityTest, AWriteCutOffAnywhereIsPutRightToItsTilesBeforeOrAfterIt) {
  struct Cell {
    int column, row, c, r;  // a level-0 sheet on the grid, and a sub-square of it
  };
  struct Scenario {
    const char* what;
    int exponent;
    bool shifted;  // sheets half a coarser sheet off the handheld's tiles: two share a coarser tile
    std::vector<Cell> before, select, giveBack;
  };
  const Scenario scenarios[] = {
      {"whole sheets, one given back sharing a coarser tile with one that stays",
       0,
       true,
       {{2, 1, 0, 0}, {3, 1, 0, 0}},
       {{1, 3, 0, 0}},
       {{3, 1, 0, 0}}},
      {"sub-squares of sheets",
       1,
       false,
       {{1, 1, 0, 0}, {1, 1, 1, 1}, {2, 1, 1, 0}},
       {{2, 2, 0, 1}, {1, 1, 1, 0}},
       {{1, 1, 1, 1}, {2, 1, 1, 0}}},
  };
  const auto tiles = [&] {
    std::set<std::string> found;
    for (const auto& [name, bytes] : CardContents())
      if (fs::path(name).extension() == ".MAP" &&
          !platform::ReplacingFile::isTemporaryName(fs::path(name).filename().string()))
        found.insert(name);
    return found;
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    if (manager_) manager_->Destroy();
    manager_ = nullptr;
    discbuilder::MapDiscSpec recipe = Recipe();
    if (s.shifted) recipe.grid.west += recipe.grid.sheetWidth;
    Open(recipe);
    fs::remove_all(card_.path() / "POSITION");
    const auto reserve = [&](const std::vector<Cell>& cells, bool wanted) {
      for (const Cell& cell : cells) {
        const auto sheet = static_cast<std::int16_t>(Level0Sheet(cell.column, cell.row));
        const auto c = static_cast<std::uint8_t>(cell.c), r = static_cast<std::uint8_t>(cell.r);
        wanted ? manager_->SelectMeshByTerravaZuyou(sheet, c, r)
               : manager_->DeselectMeshByTerravaZuyou(sheet, c, r);
      }
    };
    Reopen(s.exponent);
    reserve(s.before, true);
    ASSERT_EQ(RunToEnd(true), 0);
    const fs::path saved = dir / "saved";
    Snapshot(saved);
    const std::set<std::string> before = tiles();
    std::vector<std::string> mapFiles;  // the map set and the files beside it, each there afterwards
    for (const auto& [name, bytes] : CardContents())
      if (!before.count(name)) mapFiles.push_back(name);

    Reopen(s.exponent);
    reserve(s.select, true);
    reserve(s.giveBack, false);
    auto whole = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
    const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
    platform::setCurrentFileSystem(whole);
    ASSERT_EQ(RunToEnd(true), 0);
    platform::setCurrentFileSystem(host);
    const std::set<std::string> after = tiles();
    const std::vector<testsupport::FileChange> log = whole->log();
    std::set<std::string> kept;
    std::set_intersection(before.begin(), before.end(), after.begin(), after.end(),
                          std::inserter(kept, kept.begin()));
    ASSERT_NE(kept, before);
    ASSERT_NE(kept, after);

    bool committed = false;
    for (std::size_t n = 0; n <= log.size(); ++n) {
      if (n > 0) {
        const testsupport::FileChange& last = log[n - 1];
        committed |= last.operation == "rename" && last.to.filename() == "MAPMNG.DAT";
      }
      if (SameAsTheCutBefore(log, n)) continue;
      SCOPED_TRACE("cut off after " + std::to_string(n) + " of " + std::to_string(log.size()) + " changes");
      CutOffAfter(saved, log, n);
      StartThrough(platform::currentFileSystem());
      EXPECT_EQ(tiles(), committed ? after : before);
      for (const std::string& name : mapFiles) EXPECT_TRUE(fs::exists(card_.path() / name)) << name;
      EXPECT_FALSE(fs::exists(card_.path() / "POSITION/VCTMAP/QRVKDF2" / RunRecord::kFileName));
      for (const auto& [name, bytes] : CardContents())
        EXPECT_FALSE(platform::ReplacingFile::isTemporaryName(fs::path(name).filename().string())) << name;
      if (::testing::Test::HasFailure()) break;
    }
  }
}

// A map set with no sheet left whole on the card, or with no tile at all, is what a card being
// copied in holds for a while, and nothing says a write of the program's left it: the next start
// leaves it as it is.
TEST_F(MapManagerDurabilityTest, AMapWithNoWholeSheetLeftAndNoRecordIsLeftAsItIs) {
  Open();
  const fs::path map = card_.path() / "POSITION" / "VCTMAP" / "QRVKDF2";
  const struct {
    const char* what;
    std::vector<std::string> levels;  // whose tile folders go
  } cases[] = {{"its one sheet without the coarser tile gathered from it", {"2"}},
               {"no tile at all", {"0", "1", "2", "3"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(card_.path() / "POSITION");
    ASSERT_EQ(WriteThrough(platform::currentFileSystem(), {{1, 1}}, {}), 0);
    for (const std::string& level : c.levels) ASSERT_TRUE(fs::remove_all(map / level) > 0) << level;
    const auto left = CardContents();
    Reopen(0);
    EXPECT_TRUE(CardContents() == left);
  }
}

// A later write cut off anywhere (two sheets added, one given back) leaves sheets with part of
// their tiles: a sheet given back loses its detail tiles before its own, a sheet added gets its
// tiles one rename after another. The handheld reads the card as it is and would show such a
// sheet at some zoom levels only, so after a restart every sheet is on the card whole, at every
// level, or not at all; the temporary files are swept, and the next write completes the sheets
// the user reserves again.
TEST_F(MapManagerDurabilityTest, ALaterWriteCutOffAnywhereLeavesEverySheetWholeOrAbsentAfterARestart) {
  const Cell kept{1, 1}, given{2, 1};
  const std::vector<Cell> added{{2, 2}, {0, 3}};
  Open();
  ASSERT_EQ(WriteThrough(platform::currentFileSystem(), {kept, given}, {}), 0);
  const fs::path saved = dir / "saved";
  Snapshot(saved);
  auto whole = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
  ASSERT_EQ(WriteThrough(whole, added, {given}), 0);
  const std::vector<testsupport::FileChange> log = whole->log();

  auto& converter = *static_cast<KDF2MapManagerImpl*>(manager_);
  const auto sheetOf = [&](const Cell& cell) -> const DiscSheet& {
    return *converter.Disc().sheet(Level0Sheet(cell.first, cell.second));
  };
  // The tile files on the card at the levels a sheet's tiles are its own at (the coarser ones
  // gather tiles several sheets share), and those of the sheets the card holds whole.
  const std::string map = "POSITION/VCTMAP/QRVKDF2/";
  std::set<std::string> levels;
  for (const KDF2MapManagerImpl::TileAt& tile : converter.TilesOfSheet(sheetOf(kept)))
    levels.insert(std::to_string(tile.level));
  ASSERT_EQ(levels.size(), 3u);  // the detail tiles, the sheet's and the coarser one gathered from it
  const auto tileFiles = [&] {
    std::set<std::string> tiles;
    for (const auto& [name, bytes] : CardContents()) {
      const std::string level = name.substr(map.size(), name.find('/', map.size()) - map.size());
      if (fs::path(name).extension() == ".MAP" && levels.count(level)) tiles.insert(name);
    }
    return tiles;
  };
  const auto tilesOfWholeSheets = [&] {
    std::set<std::string> tiles;
    for (const DiscSheet& sheet : converter.Disc().sheetTable().level(0)->sheets()) {
      if (!converter.SheetWholeOnCard(sheet)) continue;
      for (const KDF2MapManagerImpl::TileAt& tile : converter.TilesOfSheet(sheet)) {
        std::string path = map + TileRelativePath(tile.level, tile.x, tile.y);
        std::replace(path.begin(), path.end(), '\\', '/');
        tiles.insert(path);
      }
    }
    return tiles;
  };
  // Whether the map shows the sheet as written: its tile, and its four detail tiles with it.
  const auto shown = [&](const Cell& cell) {
    const DiscSheet& sheet = sheetOf(cell);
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
  for (std::size_t n = 0; n < log.size(); ++n) {
    if (SameAsTheCutBefore(log, n)) continue;
    SCOPED_TRACE("cut off after " + std::to_string(n) + " of " + std::to_string(log.size()) + " changes" +
                 (n < log.size() ? ", before " + log[n].operation + " " + log[n].path.string() : ""));
    CutOffAfter(saved, log, n);
    auto start = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
    StartThrough(start);
    EXPECT_EQ(start->violations(), std::vector<std::string>{});
    noTemporaryFile();
    EXPECT_EQ(tileFiles(), tilesOfWholeSheets());
    EXPECT_TRUE(converter.SheetWholeOnCard(sheetOf(kept)));
    const bool givenWhole = converter.SheetWholeOnCard(sheetOf(given));
    std::vector<Cell> again;
    for (const Cell& cell : added)
      if (!converter.SheetWholeOnCard(sheetOf(cell))) again.push_back(cell);
    EXPECT_EQ(shown(given), givenWhole);
    for (const Cell& cell : added) EXPECT_EQ(shown(cell), converter.SheetWholeOnCard(sheetOf(cell)));
    if (!seen.insert(CardContents()).second) continue;

    // The user reserves again what the map shows as not written of what was added.
    auto next = std::make_shared<testsupport::CutOffFileSystem>(platform::currentFileSystem());
    ASSERT_EQ(RunThrough(next, again, {}), 0);
    EXPECT_EQ(next->violations(), std::vector<std::string>{});
    for (const Cell& cell : added) EXPECT_TRUE(converter.SheetWholeOnCard(sheetOf(cell)));
    EXPECT_EQ(converter.SheetWholeOnCard(sheetOf(given)), givenWhole);
    EXPECT_EQ(tileFiles(), tilesOfWholeSheets());
    noTemporaryFile();
    EXPECT_EQ(EmptyFolders(), std::vector<std::string>{});
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace tilewright::testing
