// The ways a run or a call does not go through: bad arguments, a busy worker, another map set on
// the card, cancelled runs, and cards that are full, write-protected or gone. What the card holds
// afterwards is the old state or the new one, never a mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "cardfiles/card_codec.h"
#include "cardfiles/card_file.h"
#include "cardfiles/card_file_set.h"
#include "cardfiles/map_set.h"
#include "manager/map_manager_impl.h"
#include "platform/card_hold.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "terrava/disc_streams.h"
#include "testing/support/brake_limits.h"
#include "testing/support/card_change.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/held_gate.h"
#include "tests/manager/manager_fixture.h"

namespace tilewright::testing {
namespace {

using Code = KDF2MapManagerException;

// Every rename of a written file into place takes a while, as on a slow card.
class SlowRenames final : public testsupport::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    renames++;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    inner_->rename(from, to);
  }

  std::atomic<int> renames{0};
};

// A tile's file put in place under its name.
bool TileRenamed(const std::string& call, const std::filesystem::path& path) {
  return call == "rename" && path.extension() == ".MAP";
}

// A map file stream that tells of every sector read.
class WatchedStream final : public TerravaFileStream {
 public:
  using TerravaFileStream::TerravaFileStream;
  void readBlock(std::uint32_t sector, std::uint16_t count, void* destination) override {
    if (onRead) onRead();
    TerravaFileStream::readBlock(sector, count, destination);
  }
  std::function<void()> onRead;
};

class MapManagerFailureTest : public ManagerFixture {
 protected:
  // Makes every progress report of the next runs take a while, so a test can act mid-run.
  void SlowReports(std::chrono::milliseconds pause) {
    sink_.onReport = [pause](int percent, std::int32_t) {
      if (percent < 100) std::this_thread::sleep_for(pause);
    };
  }
  void WaitForFirstReport() {
    (void)testsupport::pollUntil([&] { return !sink_.Reports().empty(); }, std::chrono::seconds(6));
  }
  KDF2MapManagerImpl& Impl() { return *static_cast<KDF2MapManagerImpl*>(manager_); }
  // The map set file of a map of another kind (two levels) in the converter's map folder, with the
  // folder's vendor record.
  static void WriteAnotherMapSet() {
    CardFileSet card;
    card.SetRoot("E:\\POSITION\\VCTMAP\\");
    card.ReadVendors();
    const int index = card.vendors.Find("QRVKDF2");
    card.SelectVendor(index >= 0 ? index : card.vendors.Append("QRVKDF2"));
    card.mapSet.SetLevelCount(2);
    card.WriteMapSet();
  }
  // Three sheets reserved and written to a first card pulled out after ten tiles; the card back in
  // the reader; gives the run's code. Pulled, the card's folder goes and what the run still asks
  // of the card fails as on a pulled card, which the run's hold of it cannot change.
  std::int32_t PullTheCardDuringAFirstWriteAndPutItBack(KDF2MapManager& m) {
    for (int column = 0; column < 3; ++column)
      m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(column, 1)), 0, 0);
    const std::filesystem::path away = dir / "card-out";
    const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
    const auto pulled = std::make_shared<testsupport::FileFaultPlan>();
    platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
        std::make_shared<testsupport::FaultInjectingFileSystem>(host, pulled),
        testsupport::nthCall(10, TileRenamed), [&] {
          std::filesystem::rename(card_.path(), away);
          pulled->inject(card_.path(), {EIO, std::nullopt});
        }));
    const std::int32_t code = RunToEnd(true);
    platform::setCurrentFileSystem(host);
    std::filesystem::rename(away, card_.path());
    return code;
  }

  // Writes sheet (1, 1) and gives back the card's files after it.
  std::map<std::string, std::uintmax_t> WriteFirstSheet() {
    manager_->SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 1)), 0, 0);
    EXPECT_EQ(RunToEnd(true), 0);
    return CardFiles();
  }
  std::string Contents(const std::string& relative) const {
    std::ifstream in(card_.path() / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(MapManagerFailureTest, CreateRefusesOldFormatsAndMissingParameterFiles) {
  EXPECT_EQ(KDF2MapManager::Create(nullptr), nullptr);
  discbuilder::MapDiscSpec old = Recipe();
  old.label.minorVersion = 1;
  old.dpat2.reset();
  old.grid.detailSplit = 0;
  old.sheetBlocks.clear();
  map_.emplace(discbuilder::buildMapDisc(old));
  EXPECT_EQ(KDF2MapManager::Create(streamOf(map_->disc)), nullptr);

  testsupport::TempDir empty;
  testsupport::ScopedEnv params("ORLIQUE_PARAM_DIR", empty.path().string());
  map_.emplace(discbuilder::buildMapDisc(Recipe()));
  EXPECT_EQ(CodeOf([&] { KDF2MapManager::Create(streamOf(map_->disc)); }), Code::EnvironmentNotPrepared);
}

TEST_F(MapManagerFailureTest, ArgumentsAreCheckedBeforeAnythingChanges) {
  KDF2MapManager& m = Open();
  EXPECT_EQ(CodeOf([&] { m.GetMaxKDF2Level(); }), Code::CardelDriveNotSelected);
  EXPECT_EQ(CodeOf([&] { m.SelectCardelDrive('1'); }), Code::IllegalArgument);
  EXPECT_EQ(CodeOf([&] { m.SelectCardelDrive('q'); }), Code::DriveNotFound);  // not in the drive table
  m.SelectCardelDrive('e');
  EXPECT_EQ(CodeOf([&] { m.GetMaxKDF2Level(); }), Code::DirectoryNotSelected);
  EXPECT_EQ(CodeOf([&] { m.SelectKDF2Directory("ABCDEFGHI"); }), Code::IllegalArgument);
  EXPECT_EQ(CodeOf([&] { m.SelectKDF2Directory(" \\ "); }), Code::IllegalArgument);
  m.SelectKDF2Directory("\\QRVKDF2 \\");
  m.SetProgressReportee(&sink_);
  EXPECT_EQ(m.GetMaxKDF2Level(), 3);
  std::vector<KDF2Mesh> meshes;
  EXPECT_EQ(CodeOf([&] { m.GetKDF2MeshesInRect({}, 4, meshes); }), Code::IllegalArgument);

  const auto sheet = static_cast<std::int16_t>(Level0Sheet(0, 0));
  EXPECT_EQ(CodeOf([&] { m.SelectMeshByTerravaZuyou(sheet, 0, 0); }), Code::TilingExponentNotSpecified);
  // The detail sheets cut each sheet 2 x 2: exponents up to 1.
  EXPECT_EQ(CodeOf([&] { m.SpecifyTerravaMeshTilingExponent(2); }), Code::IllegalArgument);
  m.SpecifyTerravaMeshTilingExponent(1);
  m.SelectMeshByTerravaZuyou(sheet, 2, 0);                         // outside the 2 x 2 grain
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(0), 0, 0);  // the root sheet is not level 0
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(30000), 0, 0);
  EXPECT_TRUE(Impl().Selections().empty());

  m.SelectMeshByTerravaZuyou(sheet, 1, 0);
  ASSERT_EQ(Impl().Selections().size(), 1u);
  EXPECT_EQ(Impl().Selections()[0].wanted[0], 0b10);
  EXPECT_EQ(Impl().Selections()[0].wanted[1], 0);
  EXPECT_EQ(RunToEnd(true), 0);
  EXPECT_EQ(TilesOf(0).size(), 1u);  // one detail tile
  EXPECT_EQ(TilesOf(1).size(), 1u);  // and the sheet's tile
}

TEST_F(MapManagerFailureTest, DetailDivisionsThatAreNoPowerOfTwoListEachTileOnce) {
  discbuilder::MapDiscSpec recipe = Recipe();
  recipe.grid.detailSplit = 3;  // 3 x 3 detail tiles under a 16 x 16 reservation grid
  recipe.sheetBlocks.clear();
  KDF2MapManager& m = Open(recipe);
  m.SelectCardelDrive('E');
  m.SelectKDF2Directory("QRVKDF2");
  m.SetProgressReportee(&sink_);
  m.SpecifyTerravaMeshTilingExponent(4);
  m.SelectMeshByTerravaZuyou(
      static_cast<std::int16_t>(discbuilder::gridSheetIndex(map_->sheets, recipe.grid, 1, 1)), 3, 3);
  m.SelectMeshByTerravaZuyou(
      static_cast<std::int16_t>(discbuilder::gridSheetIndex(map_->sheets, recipe.grid, 1, 1)), 4, 3);
  ASSERT_EQ(RunToEnd(true), 0);
  // Cells (3, 3) and (4, 3) of 16 lie in the first detail tile of 3.
  EXPECT_EQ(TilesOf(0).size(), 1u);

  m.SelectMeshByTerravaZuyou(
      static_cast<std::int16_t>(discbuilder::gridSheetIndex(map_->sheets, recipe.grid, 2, 2)), 0, 0);
  for (int column = 0; column < 16; ++column) {
    m.SelectMeshByTerravaZuyou(
        static_cast<std::int16_t>(discbuilder::gridSheetIndex(map_->sheets, recipe.grid, 2, 2)),
        static_cast<std::uint8_t>(column), 0);
  }
  ASSERT_EQ(RunToEnd(false), 0);
  std::set<std::pair<int, int>> seen;
  for (const TileEntry& e : Impl().Pending()[0]) EXPECT_TRUE(seen.insert({e.x, e.y}).second);
  EXPECT_EQ(Impl().Pending()[0].size(), 1u + 3u);  // the tile on the card and a row of three
}

TEST_F(MapManagerFailureTest, AnotherMapSetOnTheCardIsRefusedUntilAnotherDirectoryIsChosen) {
  WriteAnotherMapSet();
  KDF2MapManager& m = OpenOnCard(0);
  const auto sheet = static_cast<std::int16_t>(Level0Sheet(0, 0));
  EXPECT_EQ(CodeOf([&] { m.SelectMeshByTerravaZuyou(sheet, 0, 0); }), Code::MapCanNotMerge);
  EXPECT_EQ(CodeOf([&] { m.GetMaxKDF2Level(); }), Code::MapCanNotMerge);
  EXPECT_EQ(CodeOf([&] { m.StartCopyAndDeleteMap(); }), Code::MapCanNotMerge);
  EXPECT_EQ(sink_.Finals(), 0);
  m.SelectKDF2Directory("OTHER");
  m.SelectMeshByTerravaZuyou(sheet, 0, 0);
  EXPECT_EQ(m.GetMaxKDF2Level(), 3);
}

TEST_F(MapManagerFailureTest, EmptyRunEndsAtOnceAndBusyWorkerRefusesEveryCall) {
  KDF2MapManager& m = OpenOnCard(0);
  ASSERT_EQ(RunToEnd(false), 0);
  EXPECT_EQ(sink_.Reports(), (std::vector<RecordingReportee::Report>{{100, 0}}));
  EXPECT_EQ(m.GetCalculatedSize(), 0);

  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(0, 0)), 0, 0);
  std::atomic<int> insideFinal{-1};
  sink_.onReport = [&](int percent, std::int32_t) {
    if (percent < 100) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return;
    }
    MapRectangle r;
    std::int16_t level;
    insideFinal = CodeOf([&] {
      m.GetCalculatedSize();
      m.GetFirstWrittenKDF2Mesh(&r, &level);
    });
  };
  sink_.Clear();
  ASSERT_TRUE(m.StartCopyAndDeleteMap());
  WaitForFirstReport();
  const auto sheet = static_cast<std::int16_t>(Level0Sheet(1, 0));
  std::vector<KDF2Mesh> meshes;
  EXPECT_EQ(CodeOf([&] { m.StartCalculateSize(); }), Code::SizeCalculationThreadNotCompleted);
  EXPECT_EQ(CodeOf([&] { m.SelectMeshByTerravaZuyou(sheet, 0, 0); }),
            Code::SizeCalculationThreadNotCompleted);
  EXPECT_EQ(CodeOf([&] { m.GetKDF2MeshesInRect({}, 0, meshes); }), Code::SizeCalculationThreadNotCompleted);
  EXPECT_EQ(CodeOf([&] { m.SelectCardelDrive('E'); }), Code::SizeCalculationThreadNotCompleted);
  EXPECT_EQ(CodeOf([&] { m.GetCalculatedSize(); }), Code::SizeCalculationThreadNotCompleted);
  EXPECT_EQ(CodeOf([&] { m.KDF2CategoryCodeFromTerravaLayerNumber(1); }),
            Code::SizeCalculationThreadNotCompleted);
  EXPECT_EQ(sink_.WaitForEnd(), 0);
  EXPECT_EQ(sink_.Finals(), 1);
  EXPECT_EQ(insideFinal, 0);
}

TEST_F(MapManagerFailureTest, CancelledFirstWriteLeavesNothingAndLaterCancelKeepsTheOldState) {
  KDF2MapManager& m = OpenOnCard(0);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 1)), 0, 0);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 1)), 0, 0);
  SlowReports(std::chrono::milliseconds(20));
  sink_.Clear();
  ASSERT_TRUE(m.StartCopyAndDeleteMap());
  (void)testsupport::pollUntil([&] { return sink_.Reports().size() >= 6; }, std::chrono::seconds(6));
  m.CancelCopyAndDeleteMap();
  EXPECT_EQ(sink_.WaitForEnd(), Code::CopyAndDeleteThreadAborted);
  EXPECT_EQ(sink_.Finals(), 1);
  EXPECT_EQ(sink_.Reports().back(), (RecordingReportee::Report{100, Code::CopyAndDeleteThreadAborted}));
  // No management files were written: nothing of the write may stay.
  for (int level = 0; level < 4; ++level) EXPECT_TRUE(TilesOf(level).empty()) << level;
  EXPECT_EQ(Impl().Selections().size(), 2u);  // kept for a retry

  sink_.onReport = nullptr;
  m.DeselectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 1)), 0, 0);
  const auto before = CardFiles().empty() ? WriteFirstSheet() : CardFiles();
  ASSERT_FALSE(before.empty());
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(3, 3)), 0, 0);
  SlowReports(std::chrono::milliseconds(20));
  sink_.Clear();
  ASSERT_TRUE(m.StartCopyAndDeleteMap());
  WaitForFirstReport();
  m.CancelCopyAndDeleteMap();
  EXPECT_EQ(sink_.WaitForEnd(), Code::CopyAndDeleteThreadAborted);
  for (const auto& [name, size] : before) EXPECT_TRUE(CardFiles().count(name)) << name;
  CardFileReader reader;
  ASSERT_TRUE(reader.Open("E:\\POSITION\\VCTMAP\\QRVKDF2\\DATA\\MAPMNG.DAT"));
  CardInput in(reader);
  MapSetRecord mapSet;
  mapSet.Read(in);
}

// A cancel asks the run to stop and returns at once, also while the run waits in a call that a
// card which no longer answers holds: the user-interface thread cancels, and must never wait for
// the card. The run stops at its next look and ends with its one final report.
TEST_F(MapManagerFailureTest, ACancelReturnsAtOnceWhileTheRunWaitsOnTheCard) {
  for (const bool write : {true, false}) {
    SCOPED_TRACE(write ? "write" : "size");
    KDF2MapManager& m = write ? OpenOnCard(0) : Reopen(0);
    Reserve({{1, 1}});
    // The run's first report stands for a card call that does not come back until let go.
    testsupport::HeldGate card;
    sink_.onReport = [&](int percent, std::int32_t) {
      if (percent < 100) card.holdHere();
    };
    sink_.Clear();
    ASSERT_TRUE(write ? m.StartCopyAndDeleteMap() : m.StartCalculateSize());
    ASSERT_TRUE(card.waitUntilHeld(std::chrono::minutes(1)));
    std::atomic<bool> returned{false};
    std::thread cancel([&] {
      write ? m.CancelCopyAndDeleteMap() : m.CancelCalculateSize();
      returned = true;
    });
    (void)testsupport::pollUntil([&] { return returned.load(); }, std::chrono::seconds(10));
    EXPECT_TRUE(returned) << "the cancel waited for the run";
    EXPECT_EQ(sink_.Finals(), 0);
    card.letGo();
    cancel.join();
    EXPECT_EQ(sink_.WaitForEnd(),
              write ? Code::CopyAndDeleteThreadAborted : Code::SizeCalculationThreadAborted);
    EXPECT_EQ(sink_.Finals(), 1);
    sink_.onReport = nullptr;
  }
  for (int level = 0; level < 4; ++level) EXPECT_TRUE(TilesOf(level).empty()) << level;
}

TEST_F(MapManagerFailureTest, FullProtectedOrRemovedCardsEndWithTheirCodesAndTheOldState) {
  KDF2MapManager& m = OpenOnCard(0);
  {
    // A first write on a card without room for its record leaves not even the folders made for it.
    testsupport::ScopedFileFault full(card_.path(), {ENOSPC, std::nullopt});
    m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 1)), 0, 0);
    EXPECT_EQ(RunToEnd(true), Code::CardelMemoryExhausted);
    EXPECT_FALSE(std::filesystem::exists(card_.path() / "POSITION"));
  }
  const auto before = WriteFirstSheet();
  std::map<std::string, std::string> contents;
  for (const auto& [name, size] : before) contents[name] = Contents(name);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 2)), 0, 0);

  struct Case {
    const char* what;
    testsupport::FileFault fault;
    std::int32_t code;
  };
  const std::vector<Case> cases = {
      {"nearly full", {0, std::uint64_t{4096}}, Code::CardelMemoryExhausted},
      {"full", {ENOSPC, std::nullopt}, Code::CardelMemoryExhausted},
      {"write-protected", {EROFS, std::nullopt}, Code::FileOperationError},
      {"removed", {ENOMEDIUM, std::nullopt}, Code::DriveNotFound},
      // Pulled while its file system is still mounted: the card is gone, not write-protected.
      {"pulled, still mounted", {EIO, std::nullopt}, Code::DriveNotFound},
      {"pulled, device gone", {ENODEV, std::nullopt}, Code::DriveNotFound},
      {"pulled, no such device", {ENXIO, std::nullopt}, Code::DriveNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      testsupport::ScopedFileFault fault(card_.path(), c.fault);
      EXPECT_EQ(RunToEnd(true), c.code);
      EXPECT_EQ(sink_.Finals(), 1);
    }
    EXPECT_EQ(CardFiles(), before);
    for (const auto& [name, text] : contents) EXPECT_EQ(Contents(name), text) << name;
    EXPECT_EQ(Impl().Selections().size(), 2u);  // kept for a retry
  }
  EXPECT_EQ(RunToEnd(true), 0);
  EXPECT_EQ(TilesOf(1).size(), 2u);
}

TEST_F(MapManagerFailureTest, ACardFileThatCannotBeReadIsAnErrorAndNothingIsDeletedForIt) {
  const std::filesystem::path maps = card_.path() / "POSITION" / "VCTMAP";
  const std::filesystem::path data = maps / "QRVKDF2" / "DATA";
  AddOtherMapFolder();
  OpenOnCard(0);
  const auto before = WriteFirstSheet();
  const std::string vendors = Contents("POSITION/VCTMAP/VENDER.DAT");
  const auto unreadable = [](int errorNumber) {
    return testsupport::FileFault{errorNumber, std::nullopt, testsupport::FileFault::Scope::kReads};
  };
  struct Case {
    const char* what;
    std::filesystem::path where;
    int errorNumber;
  };
  const std::vector<Case> mapSetCases = {
      {"a damaged map set file", data / "MAPMNG.DAT", EIO},
      {"a map set file refused", data / "MAPMNG.DAT", EACCES},
      {"no descriptor left", data / "MAPMNG.DAT", EMFILE},
      {"a data folder that cannot be listed", data, EIO},
  };
  for (const Case& c : mapSetCases) {
    SCOPED_TRACE(c.what);
    {
      // The card chosen again (a start, the card put in): its put-right must not take the map
      // for an unfinished first write.
      testsupport::ScopedFileFault fault(c.where, unreadable(c.errorNumber));
      Reopen(0);
    }
    EXPECT_EQ(CardFiles(), before);
    {
      // A write stopped by a full card rolls back only what it did.
      manager_->SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 2)), 0, 0);
      testsupport::ScopedFileFault full(maps / "QRVKDF2", {ENOSPC, std::nullopt});
      testsupport::ScopedFileFault fault(c.where, unreadable(c.errorNumber));
      EXPECT_NE(RunToEnd(true), 0);
    }
    EXPECT_EQ(CardFiles(), before);
  }
  // A vendor list that cannot be read is never written again holding our record alone. An I/O
  // error is what a card pulled out gives, and is told so.
  for (const auto& [errorNumber, code] :
       {std::pair{EACCES, Code::FileOperationError}, std::pair{EIO, Code::DriveNotFound}}) {
    SCOPED_TRACE("an unreadable vendor list, errno " + std::to_string(errorNumber));
    Reopen(0).SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 2)), 0, 0);
    testsupport::ScopedFileFault fault(maps / "VENDER.DAT", unreadable(errorNumber));
    EXPECT_EQ(RunToEnd(true), code);
  }
  EXPECT_EQ(CardFiles(), before);
  EXPECT_EQ(Contents("POSITION/VCTMAP/VENDER.DAT"), vendors);
}

// A card that takes a write's bytes but cannot commit them (its files or its folders cannot be
// synced) fails the write before its first change: the write's record cannot be put on the medium,
// and nothing of the write reaches the card.
TEST_F(MapManagerFailureTest, ACardThatCannotCommitWhatIsWrittenFailsTheWriteAndKeepsItsTiles) {
  KDF2MapManager& m = OpenOnCard(0);
  const auto before = WriteFirstSheet();
  std::map<std::string, std::string> contents;
  for (const auto& [name, size] : before) contents[name] = Contents(name);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 2)), 0, 0);

  using Scope = testsupport::FileFault::Scope;
  for (const Scope scope : {Scope::kFileSyncs, Scope::kFolderSyncs}) {
    SCOPED_TRACE(scope == Scope::kFileSyncs ? "files" : "folders");
    {
      testsupport::ScopedFileFault fault(card_.path(), {EIO, std::nullopt, scope});
      // An I/O error is a card that went away, never its write-protection switch.
      EXPECT_EQ(RunToEnd(true), Code::DriveNotFound);
    }
    EXPECT_EQ(CardFiles(), before);
    for (const auto& [name, text] : contents) EXPECT_EQ(Contents(name), text) << name;
  }
  EXPECT_EQ(RunToEnd(true), 0);
  EXPECT_EQ(TilesOf(1).size(), 2u);
}

TEST_F(MapManagerFailureTest, ACardPulledOutDuringAFirstWriteSaysSoAndIsPutRightWhenItComesBack) {
  KDF2MapManager& m = OpenOnCard(0);
  // A removed card, not one that refuses writes.
  EXPECT_EQ(PullTheCardDuringAFirstWriteAndPutItBack(m), Code::DriveNotFound);
  // Back in the reader, it holds tiles of a write that never reached its map set file.
  const std::filesystem::path directory = card_.path() / "POSITION" / "VCTMAP" / "QRVKDF2";
  ASSERT_FALSE(TilesOf(1).empty());
  ASSERT_FALSE(std::filesystem::exists(directory / "DATA" / "MAPMNG.DAT"));

  // The program's next start, or the card's insertion, chooses the card again: that alone puts
  // the card right, before any write.
  Reopen(0);
  EXPECT_FALSE(std::filesystem::exists(directory));
  for (const auto& [name, size] : CardFiles()) ADD_FAILURE() << "left on the card: " << name;
}

// Taking the map's record out of a vendor list that names another map keeps the list's date; a
// list without one gets the disc's, as a run would write it. A date of 0 is no date at all.
TEST_F(MapManagerFailureTest, TakingTheMapsVendorRecordOutKeepsTheListsDate) {
  const std::filesystem::path maps = card_.path() / "POSITION" / "VCTMAP";
  const auto dateOf = [&] {
    const std::string bytes = Contents("POSITION/VCTMAP/VENDER.DAT");
    return bytes.size() < 10
               ? -1
               : (static_cast<unsigned char>(bytes[8]) << 8 | static_cast<unsigned char>(bytes[9]));
  };
  const auto setDate = [&](std::uint16_t date) {
    std::fstream file(maps / "VENDER.DAT", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(8);
    file.put(static_cast<char>(date >> 8)).put(static_cast<char>(date & 0xFF));
  };
  const std::uint16_t listDate = PackCardDate("2002/02/02"), discDate = PackCardDate("2003/10/15");
  struct Case {
    const char* what;
    bool cutOff;  // else a write that gives back every sheet
    std::uint16_t date, kept;
  };
  const Case cases[] = {
      {"the put-right of a cut-off write at the next start", true, listDate, listDate},
      {"the put-right, a list without a date", true, 0, discDate},
      {"a write that gives back every sheet", false, listDate, listDate},
  };
  AddOtherMapFolder();
  OpenOnCard(0);
  WriteFirstSheet();
  const std::filesystem::path saved = dir / "saved";
  std::filesystem::copy(card_.path() / "POSITION", saved, std::filesystem::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(card_.path() / "POSITION");
    std::filesystem::copy(saved, card_.path() / "POSITION", std::filesystem::copy_options::recursive);
    setDate(c.date);
    if (c.cutOff) {
      // A write giving back every sheet cut off after its first tile went: its record has the
      // next look take the map's vendor record out.
      Reopen(0).DeselectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 1)), 0, 0);
      ASSERT_EQ(WriteCutOffAfter(TileRemoval), Code::DriveNotFound);
      ASSERT_TRUE(std::filesystem::exists(maps / "QRVKDF2" / RunRecord::kFileName));
      Reopen(0);
    } else {
      Reopen(0).DeselectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 1)), 0, 0);
      ASSERT_EQ(RunToEnd(true), 0);
    }
    ASSERT_FALSE(std::filesystem::exists(maps / "QRVKDF2"));
    EXPECT_EQ(dateOf(), c.kept);
  }
}

// A card pulled out in the middle of a write and another put in at once, or a disk mounted
// meanwhile that takes the card's drive letter: what is left of the run, its roll-back above all,
// reaches the card the run holds and changes nothing there, though that card holds files of the
// same names. The run tells the card removed, for its card is at no letter any more; one whose
// card only moved to another letter completes on it. The same holds for the put-right of a
// cut-off write when a card is looked at.
TEST_F(MapManagerFailureTest, AnotherCardInTheDriveDuringARunIsLeftAsItWas) {
  OpenOnCard(0);
  const auto reserve = [&] {
    for (int column = 0; column < 3; ++column)
      manager_->SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(column, 1)), 0, 0);
  };
  // The other card holds the same three sheets, written whole.
  reserve();
  ASSERT_EQ(RunToEnd(true), 0);
  const std::filesystem::path kept = dir / "other-card-as-it-was";
  std::filesystem::copy(card_.path(), kept, std::filesystem::copy_options::recursive);
  const testsupport::FolderContents otherCard = testsupport::folderContents(kept);
  const std::filesystem::path other = dir / "other-card";
  const std::filesystem::path away = dir / "first-card-out";
  const std::filesystem::path& first = card_.path();
  const std::string e = "E=removable:";

  enum class Change { kSwapped, kLetterTaken, kLetterMoved };
  struct Case {
    const char* what;
    Change change;
    std::int32_t code;
  };
  const Case cases[] = {{"another card put in", Change::kSwapped, Code::DriveNotFound},
                        {"the letter taken by another disk", Change::kLetterTaken, Code::DriveNotFound},
                        {"the card moved to F: as another disk took E:", Change::kLetterMoved, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(first / "POSITION");
    std::filesystem::remove_all(other);
    std::filesystem::copy(kept, other, std::filesystem::copy_options::recursive);
    Reopen(0);
    reserve();
    const auto changeCard = [&] {
      if (c.change == Change::kSwapped) {
        std::filesystem::rename(first, away);
        std::filesystem::rename(other, first);
      } else if (c.change == Change::kLetterTaken) {
        platform::setCurrentDrives(platform::DriveTable::parse(e + other.string()));
      } else {
        platform::setCurrentDrives(
            platform::DriveTable::parse(e + other.string() + ";F=removable:" + first.string()));
      }
    };
    // The card is swapped in the middle of putting a tile in place, whose file the other card
    // does not have (a failure that is no write protection); the disk takes the letter between
    // two tiles.
    const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
    platform::setCurrentFileSystem(c.change == Change::kSwapped
                                       ? std::make_shared<testsupport::ChangeAtCall>(
                                             host, testsupport::nthCall(11, TileRenamed), changeCard,
                                             testsupport::ChangeAtCall::Moment::kDuring)
                                       : std::make_shared<testsupport::ChangeAtCall>(
                                             host, testsupport::nthCall(10, TileRenamed), changeCard));
    EXPECT_EQ(RunToEnd(true), c.code);
    platform::setCurrentFileSystem(host);
    const std::filesystem::path firstNow = c.change == Change::kSwapped ? away : first;
    const std::filesystem::path otherNow = c.change == Change::kSwapped ? first : other;
    EXPECT_EQ(testsupport::changesBetween(otherCard, testsupport::folderContents(otherNow)),
              std::vector<std::string>{});
    if (c.change == Change::kSwapped) {
      std::filesystem::rename(first, other);
      std::filesystem::rename(away, first);
    }
    platform::setCurrentDrives(platform::DriveTable::parse(e + first.string()));
    if (c.code == 0) {
      // Written whole on the card the run began on, as on any completed run: the same files as
      // the other card's and no temporary file left.
      EXPECT_EQ(testsupport::changesBetween(otherCard, testsupport::folderContents(firstNow)),
                std::vector<std::string>{});
    } else {
      // The run held its card and rolled back on it what it had begun: a first write leaves no
      // tile there, and, its removals not on the medium of a card that has gone, its record, by
      // which the card's next look finishes the roll-back.
      for (const auto& [name, bytes] : testsupport::folderContents(first)) {
        if (name.back() != '/') {
          EXPECT_EQ(name.find(".MAP"), std::string::npos) << name;
        }
      }
      manager_->ReadCardAgain('E');
      EXPECT_FALSE(std::filesystem::exists(first / "POSITION/VCTMAP/QRVKDF2")) << c.what;
    }
  }

  // The first card holds a cut-off first write, with its record. Looked at again, it is put right;
  // another card put in as the first of its tiles has gone keeps all of its own.
  std::filesystem::remove_all(first / "POSITION");
  Reopen(0);
  reserve();
  ASSERT_EQ(WriteCutOffAfter(testsupport::nthCall(3, TileRenamed)), Code::DriveNotFound);
  std::filesystem::remove_all(other);
  std::filesystem::copy(kept, other, std::filesystem::copy_options::recursive);
  const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
  platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
      host, [](const std::string& call, const std::filesystem::path&) { return call == "remove"; },
      [&] {
        std::filesystem::rename(first, away);
        std::filesystem::rename(other, first);
      }));
  manager_->ReadCardAgain('E');
  platform::setCurrentFileSystem(host);
  EXPECT_EQ(testsupport::changesBetween(otherCard, testsupport::folderContents(first)),
            std::vector<std::string>{});
}

// A write started by a thread that holds the card (an export run, for all its steps) runs on that
// card: its own thread adopts the hold rather than holding anew, so that the letter moving between
// the export run's start and the write's start leaves the write on the card the run began on.
TEST_F(MapManagerFailureTest, AWriteStartedUnderAHoldRunsOnThatCard) {
  const std::filesystem::path other = dir / "other-disk";
  std::filesystem::create_directories(other / "POSITION" / "VCTMAP");
  std::ofstream(other / "POSITION" / "VCTMAP" / "VENDER.DAT") << "another disk's file";
  const testsupport::FolderContents otherDisk = testsupport::folderContents(other);
  OpenOnCard(0);
  manager_->SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 1)), 0, 0);
  {
    const platform::CardRun exportRun('E');
    platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + other.string() +
                                                           ";F=removable:" + card_.path().string()));
    EXPECT_EQ(RunToEnd(true), 0);
  }
  EXPECT_EQ(testsupport::changesBetween(otherDisk, testsupport::folderContents(other)),
            std::vector<std::string>{});
  EXPECT_FALSE(TilesOf(1).empty());
  EXPECT_TRUE(std::filesystem::exists(card_.path() / "POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT"));
}

// A card that comes back after a pull is looked at afresh, as on first sight (a cut-off first
// write swept away, another map set refused), while what the user reserved stands: the write can
// simply be repeated.
TEST_F(MapManagerFailureTest, ACardReadAgainIsCheckedAfreshAndKeepsTheReservations) {
  KDF2MapManager& m = OpenOnCard(0);
  ASSERT_EQ(PullTheCardDuringAFirstWriteAndPutItBack(m), Code::DriveNotFound);
  const std::filesystem::path directory = card_.path() / "POSITION" / "VCTMAP" / "QRVKDF2";
  ASSERT_FALSE(TilesOf(1).empty());

  m.ReadCardAgain('E');
  EXPECT_FALSE(std::filesystem::exists(directory));
  EXPECT_EQ(Impl().Selections().size(), 3u);
  EXPECT_EQ(RunToEnd(true), 0);
  EXPECT_EQ(TilesOf(1).size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(directory / "DATA" / "MAPMNG.DAT"));

  // Out of the reader, the card got the maps of another map set in this folder.
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 2)), 0, 0);
  EXPECT_EQ(m.GetMaxKDF2Level(), 3);
  const std::size_t reserved = Impl().Selections().size();
  WriteAnotherMapSet();
  m.ReadCardAgain('E');
  EXPECT_EQ(CodeOf([&] { m.GetMaxKDF2Level(); }), Code::MapCanNotMerge);
  EXPECT_EQ(Impl().Selections().size(), reserved);
}

TEST_F(MapManagerFailureTest, ACardWithTheRoomTheSizeRunAsksForTakesTheWriteAndOneClusterLessDoesNot) {
  // The second write replaces a management file that differs from what the first wrote: its
  // new copy needs room beside the old one while it is written, which the figure the user is
  // shown must include.
  KDF2MapManager& m = OpenOnCard(0);
  WriteFirstSheet();
  std::filesystem::path palette;
  for (const auto& entry :
       std::filesystem::directory_iterator(card_.path() / "POSITION" / "VCTMAP" / "QRVKDF2" / "DATA"))
    if (entry.path().extension() == ".CPT") palette = entry.path();
  ASSERT_FALSE(palette.empty());
  {
    std::fstream file(palette, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(-1, std::ios::end);
    file.put('\x7F');
  }
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 2)), 0, 0);
  ASSERT_EQ(RunToEnd(false), 0);
  const std::int64_t asked = std::int64_t{m.GetCalculatedSize()} * 1024;
  ASSERT_GT(asked, 0);
  const std::filesystem::path saved = dir / "saved-card";
  std::filesystem::copy(card_.path(), saved, std::filesystem::copy_options::recursive);
  {
    testsupport::ScopedFileFault tight(
        card_.path(), testsupport::FileFault{0, static_cast<std::uint64_t>(asked - cluster_)});
    EXPECT_EQ(RunToEnd(true), Code::CardelMemoryExhausted);
  }
  // The sheets it completed stay; the card goes back as it was for the second try.
  std::filesystem::remove_all(card_.path() / "POSITION");
  std::filesystem::copy(saved, card_.path(), std::filesystem::copy_options::recursive);
  testsupport::ScopedFileFault exact(card_.path(),
                                     testsupport::FileFault{0, static_cast<std::uint64_t>(asked)});
  EXPECT_EQ(RunToEnd(true), 0);
  EXPECT_EQ(TilesOf(1).size(), 2u);
}

// A give-back needs room for its commit alone, the new copy of its map set file beside the old, which
// it puts in place before its tiles go: on a card with no more room than that, it frees room; on a
// card without it, it is refused as a full card and changes nothing.
TEST_F(MapManagerFailureTest, GivingSheetsBackFreesRoomOnACardWithRoomForItsCommitAlone) {
  KDF2MapManager& m = OpenOnCard(0);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 1)), 0, 0);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 2)), 0, 0);
  ASSERT_EQ(RunToEnd(true), 0);
  const std::int64_t before = CardBytes();
  const auto files = CardFiles();
  m.DeselectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 2)), 0, 0);
  {
    testsupport::ScopedFileFault full(card_.path(), testsupport::FileFault{0, std::uint64_t{0}});
    EXPECT_EQ(RunToEnd(true), Code::CardelMemoryExhausted);
    EXPECT_EQ(CardFiles(), files);
  }
  testsupport::ScopedFileFault nearlyFull(card_.path(),
                                          testsupport::FileFault{0, static_cast<std::uint64_t>(cluster_)});
  ASSERT_EQ(RunToEnd(false), 0);
  EXPECT_EQ(m.GetCalculatedSize(), cluster_ / 1024);
  ASSERT_EQ(RunToEnd(true), 0);
  EXPECT_EQ(TilesOf(1).size(), 1u);
  EXPECT_LT(CardBytes(), before);
}

// The map's record leaves the vendor list with its last sheet: the list goes when no other map
// is left, and shrinks by a record beside others, which frees a cluster when it crosses one.
TEST_F(MapManagerFailureTest, GivingBackEverySheetIsCalculatedAsTheCardChanges) {
  Open();
  const int fill = static_cast<int>(cluster_ / 256) - 1;  // other records that make ours cross
  for (const int others : {0, 1, fill}) {
    SCOPED_TRACE(std::to_string(others) + " other maps");
    std::filesystem::remove_all(card_.path() / "POSITION");
    if (others > 0) {
      ASSERT_LT(others, VendorList::kMaxRecords);
      CardFileSet card;
      card.SetRoot("E:\\POSITION\\VCTMAP\\");
      card.ReadVendors();
      for (int i = 0; i < others; ++i) card.vendors.Append("OTHER" + std::to_string(i));
      card.SelectVendor(0);
      card.WriteVendorsStylesAndIconDefs();
    }
    KDF2MapManager& m = Reopen(0);
    m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 1)), 0, 0);
    ASSERT_EQ(RunToEnd(true), 0);
    const std::int64_t before = CardBytes();
    m.DeselectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 1)), 0, 0);
    ASSERT_EQ(RunToEnd(false), 0);
    const int calculated = m.GetCalculatedSize();
    ASSERT_EQ(RunToEnd(true), 0);
    EXPECT_EQ(calculated, (CardBytes() - before) / 1024);
  }
}

// A tile the card does not let go of fails the write that gives it back, and stays; the give-back
// is finished, from the write's record, once the card lets it: at the next look, or before the
// next run.
TEST_F(MapManagerFailureTest, ATileThatCannotBeRemovedFailsTheWriteThatGivesItBack) {
  KDF2MapManager& m = OpenOnCard(0);
  const auto first = WriteFirstSheet();
  for (const auto& [errorNumber, code] :
       {std::pair{EIO, Code::DriveNotFound}, std::pair{EACCES, Code::FileOperationError}}) {
    SCOPED_TRACE(errorNumber);
    m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 2)), 0, 0);
    ASSERT_EQ(RunToEnd(true), 0);
    std::filesystem::path tile;
    for (const std::string& name : TilesOf(1))
      if (!first.count(name)) tile = card_.path() / name;
    ASSERT_FALSE(tile.empty());
    m.DeselectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 2)), 0, 0);
    ASSERT_EQ(RunToEnd(false), 0);  // the card as the write will find it
    {
      // The tile is read for the write's record and cannot be removed once the record is in place.
      const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
      const auto faults = std::make_shared<testsupport::FileFaultPlan>();
      platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
          std::make_shared<testsupport::FaultInjectingFileSystem>(host, faults),
          testsupport::nthCall(1,
                               [](const std::string& call, const std::filesystem::path& path) {
                                 return call == "rename" && path.filename() == RunRecord::kFileName;
                               }),
          [&, errorNumber = errorNumber] { faults->inject(tile, {errorNumber, std::nullopt}); }));
      EXPECT_EQ(RunToEnd(true), code);
      platform::setCurrentFileSystem(host);
    }
    EXPECT_TRUE(std::filesystem::exists(tile));
    if (errorNumber == EIO)
      m.ReadCardAgain('E');
    else
      ASSERT_EQ(RunToEnd(false), 0);
    EXPECT_FALSE(std::filesystem::exists(tile));
    EXPECT_EQ(CardFiles(), first);
  }
}

TEST_F(MapManagerFailureTest, FailedWriteToADirectoryWithoutItsMapSetLeavesNoTilesBehind) {
  // The data folder fills up while the management files are written, after the tiles. With no
  // MAPMNG.DAT in the directory nothing describes the tiles the write put there, so they must all
  // go again; what was there before the write is not the write's to take.
  KDF2MapManager& m = OpenOnCard(0);
  const std::filesystem::path maps = card_.path() / "POSITION" / "VCTMAP";
  const std::filesystem::path directory = maps / "QRVKDF2";
  struct Case {
    const char* what;
    bool mapSetLost;     // an earlier write's MAPMNG.DAT is gone, its tiles and other files stay
    bool iconsWritable;  // the icon files and the vendor list are written before the failure
  };
  const std::vector<Case> cases = {
      {"first write, fails at the icon files", false, false},
      {"first write, fails after the icon files and the vendor list", false, true},
      {"map set lost after an earlier write", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(card_.path() / "POSITION");
    if (c.mapSetLost) {
      WriteFirstSheet();
      ASSERT_TRUE(std::filesystem::remove(directory / "DATA" / "MAPMNG.DAT"));
    }
    const auto before = CardFiles();
    m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 2)), 0, 0);
    {
      testsupport::ScopedFileFault full(directory / "DATA", {ENOSPC, std::nullopt});
      std::optional<testsupport::ScopedFileFault> icons;
      if (c.iconsWritable) icons.emplace(directory / "DATA" / "ICON", testsupport::FileFault{});
      EXPECT_EQ(RunToEnd(true), Code::CardelMemoryExhausted);
      EXPECT_EQ(sink_.Finals(), 1);
    }
    if (c.mapSetLost) {
      // What the card held before the write, which no record of this write names, stays as it was.
      EXPECT_EQ(CardFiles(), before);
    } else {
      // Nothing of the directory stays: no tile, no management file, no temporary file, no folder.
      EXPECT_FALSE(std::filesystem::exists(directory));
      for (const auto& [name, size] : CardFiles())
        EXPECT_NE(name.rfind("POSITION/VCTMAP/QRVKDF2/", 0), 0u) << name;
      // Nor a vendor record for it: the list named no other directory, so it is gone.
      EXPECT_FALSE(std::filesystem::exists(maps / "VENDER.DAT"));
    }

    // A retry on a card with room writes a whole map set.
    ASSERT_EQ(RunToEnd(true), 0);
    EXPECT_TRUE(std::filesystem::exists(directory / "DATA" / "MAPMNG.DAT"));
    EXPECT_FALSE(TilesOf(1).empty());
  }
}

// What a write killed in the middle leaves (its temporary files, the folders made for tiles it never
// put in place) is swept by the next look, from the write's record, and only that: temporary files
// and empty folders the record does not name (a copy's, anyone's) stay, and a write-protected card
// keeps everything, its record too, until it can be put right.
TEST_F(MapManagerFailureTest, LeftoversOfAKilledWriteAreSweptFromItsRecordAlone) {
  OpenOnCard(0);
  const auto first = WriteFirstSheet();
  const std::filesystem::path directory = card_.path() / "POSITION" / "VCTMAP" / "QRVKDF2";
  std::filesystem::create_directories(directory / "1" / "99" / "11" / "22");
  std::ofstream(directory / "1" / ".55.MAP.partial") << std::string(10000, 'x');
  Reserve({{2, 2}, {3, 3}});
  const auto tileBegun = [](const std::string& call, const std::filesystem::path& path) {
    return call == "openForWrite" && platform::ReplacingFile::isTemporaryName(path.filename().string()) &&
           path.filename().string().find(".MAP") != std::string::npos;
  };
  ASSERT_EQ(WriteCutOffAfter(testsupport::nthCall(3, tileBegun)), Code::DriveNotFound);
  ASSERT_TRUE(std::filesystem::exists(directory / RunRecord::kFileName));
  const auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
      if (platform::ReplacingFile::isTemporaryName(entry.path().filename().string()))
        found.push_back(entry.path().lexically_relative(directory).generic_string());
    return found;
  };
  ASSERT_GT(temporaries().size(), 1u);
  {
    testsupport::ScopedFileFault protect(card_.path(), EROFS);
    Reopen(0);
  }
  EXPECT_TRUE(std::filesystem::exists(directory / RunRecord::kFileName));
  Reopen(0);
  EXPECT_EQ(temporaries(), std::vector<std::string>{"1/.55.MAP.partial"});
  EXPECT_TRUE(std::filesystem::exists(directory / "1" / "99" / "11" / "22"));
  std::map<std::string, std::uintmax_t> expected = first;
  expected["POSITION/VCTMAP/QRVKDF2/1/.55.MAP.partial"] = 10000;
  EXPECT_EQ(CardFiles(), expected);
}

TEST_F(MapManagerFailureTest, ACancelDuringASheetStopsItsConversionWithinAUnit) {
  const auto path = dir / "watched.map";
  map_.emplace(discbuilder::buildMapDisc(Recipe()));
  map_->disc.writeMapFile(path);
  WatchedStream stream(path.string());
  ASSERT_NE(stream.isTerrava(), 0);
  manager_ = KDF2MapManager::Create(&stream);
  ASSERT_NE(manager_, nullptr);
  KDF2MapManager& m = *manager_;
  m.SelectCardelDrive('E');
  m.SelectKDF2Directory("QRVKDF2");
  m.SetProgressReportee(&sink_);
  m.SpecifyTerravaMeshTilingExponent(0);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 1)), 0, 0);

  // The fourth report comes before the first tile; the cancel arrives with the first disc read
  // of its conversion. Its sheet has four units, each read once in each of two passes.
  std::atomic<int> reports{0}, readsAfterCancel{0};
  std::atomic<bool> converting{false}, cancelled{false};
  sink_.onReport = [&](int percent, std::int32_t) {
    if (percent < 100 && ++reports == 4) converting = true;
  };
  stream.onRead = [&] {
    if (cancelled) {
      ++readsAfterCancel;
    } else if (converting) {
      cancelled = true;
      Impl().Worker().Cancel();
    }
  };
  EXPECT_EQ(RunToEnd(true), Code::CopyAndDeleteThreadAborted);
  EXPECT_TRUE(cancelled);
  EXPECT_LE(readsAfterCancel, 1);  // the unit under way
  stream.onRead = nullptr;
  m.Destroy();
  manager_ = nullptr;
}

TEST_F(MapManagerFailureTest, DestroyDuringAWriteJoinsTheRunAfterItsOneFinalReport) {
  KDF2MapManager& m = OpenOnCard(0);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 1)), 0, 0);
  SlowReports(std::chrono::milliseconds(50));
  sink_.Clear();
  ASSERT_TRUE(m.StartCopyAndDeleteMap());
  WaitForFirstReport();
  m.Destroy();
  manager_ = nullptr;
  EXPECT_EQ(sink_.Finals(), 1);
  EXPECT_EQ(sink_.Reports().back().second, Code::CopyAndDeleteThreadAborted);
}

TEST_F(MapManagerFailureTest, DestroyDuringASlowCardWriteReturnsAfterThatWrite) {
  KDF2MapManager& m = OpenOnCard(0);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(1, 1)), 0, 0);
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 2)), 0, 0);
  const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
  auto slow = std::make_shared<SlowRenames>(host);
  platform::setCurrentFileSystem(slow);
  sink_.Clear();
  ASSERT_TRUE(m.StartCopyAndDeleteMap());
  while (slow->renames == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  m.Destroy();  // the run stops at its next check after the write under way
  manager_ = nullptr;
  platform::setCurrentFileSystem(host);
  EXPECT_LE(slow->renames, 2);
  EXPECT_EQ(sink_.Finals(), 1);
  EXPECT_EQ(sink_.Reports().back().second, Code::CopyAndDeleteThreadAborted);
  for (int level = 0; level < 4; ++level) EXPECT_TRUE(TilesOf(level).empty()) << level;
}


// A card whose free room is what a budget leaves beside what the card holds, as a card of that
// size gives it whatever is written: the room the program measures drops with each file it puts
// there.
class CardOfABudget final : public testsupport::ForwardingFileSystem {
 public:
  CardOfABudget(std::shared_ptr<platform::FileSystem> inner, std::function<std::int64_t()> freeBytes)
      : ForwardingFileSystem(std::move(inner)), freeBytes_(std::move(freeBytes)) {}
  platform::FileSystemSpace space(const std::filesystem::path& folder) const override {
    platform::FileSystemSpace space = inner_->space(folder);
    space.freeBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(freeBytes_(), 0));
    return space;
  }

 private:
  std::function<std::int64_t()> freeBytes_;
};

// The write's record takes room of its own while the write runs: the room is measured again once
// it is on the card. A card with the room the size asks for and the record's cluster beside it takes
// the write; one without that cluster is full, and the write ends so, with nothing of it left under
// way on the card.
TEST_F(MapManagerFailureTest, TheRoomIsMeasuredAgainOnceTheWritesRecordIsOnTheCard) {
  KDF2MapManager& m = OpenOnCard(0);
  WriteFirstSheet();
  m.SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(2, 2)), 0, 0);
  ASSERT_EQ(RunToEnd(false), 0);
  const std::int64_t asked = std::int64_t{m.GetCalculatedSize()} * 1024;
  const std::filesystem::path saved = dir / "saved";
  testsupport::copyTreeKeepingTimes(card_.path() / "POSITION", saved);
  const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
  for (const auto& [spare, code] : {std::pair<std::int64_t, std::int32_t>{0, Code::CardelMemoryExhausted},
                                    std::pair<std::int64_t, std::int32_t>{cluster_, 0}}) {
    SCOPED_TRACE("a card with " + std::to_string(spare) + " bytes to spare beside the size");
    std::filesystem::remove_all(card_.path() / "POSITION");
    testsupport::copyTreeKeepingTimes(saved, card_.path() / "POSITION");
    Reopen(0);
    Reserve({{2, 2}}, true);
    const std::int64_t budget = CardBytes() + asked + spare;
    platform::setCurrentFileSystem(std::make_shared<CardOfABudget>(host, [&] { return budget - CardBytes(); }));
    EXPECT_EQ(RunToEnd(true), code);
    platform::setCurrentFileSystem(host);
    EXPECT_FALSE(std::filesystem::exists(card_.path() / "POSITION/VCTMAP/QRVKDF2" / RunRecord::kFileName));
  }
  EXPECT_EQ(TilesOf(1).size(), 2u);
}

// A write cancelled at any of its progress reports: one cancelled once every tile it adds was made
// leaves the whole write on the card (the roll-back puts those tiles in place with the map files) and
// is told done, its sheets no longer reserved; one cancelled before is told interrupted.
TEST_F(MapManagerFailureTest, ACancelThatLeavesTheWholeWriteOnTheCardIsToldDone) {
  const std::vector<std::pair<int, int>> add{{2, 2}, {0, 3}}, giveBack{{1, 1}};
  OpenOnCard(0);
  Reserve({{1, 1}, {2, 1}}, true);
  ASSERT_EQ(RunToEnd(true), 0);
  const std::filesystem::path saved = dir / "saved";
  testsupport::copyTreeKeepingTimes(card_.path() / "POSITION", saved);
  const auto putBack = [&] {
    std::filesystem::remove_all(card_.path() / "POSITION");
    testsupport::copyTreeKeepingTimes(saved, card_.path() / "POSITION");
    Reopen(0);
    Reserve(add, true);
    Reserve(giveBack, false);
  };
  putBack();
  ASSERT_EQ(RunToEnd(true), 0);
  const auto whole = CardFiles();
  const std::size_t reports = sink_.Reports().size() - 1;
  int done = 0, interrupted = 0;
  for (std::size_t n = 1; n <= reports; ++n) {
    SCOPED_TRACE("cancelled at report " + std::to_string(n) + " of " + std::to_string(reports));
    putBack();
    std::size_t seen = 0;
    sink_.onReport = [&](int percent, std::int32_t) {
      if (percent < 100 && ++seen == n) Impl().Worker().Cancel();
    };
    const std::int32_t code = RunToEnd(true);
    sink_.onReport = nullptr;
    const bool wholeOnCard = CardFiles() == whole;
    EXPECT_EQ(code, wholeOnCard ? 0 : Code::CopyAndDeleteThreadAborted);
    EXPECT_EQ(Impl().Selections().empty(), code == 0);
    (code == 0 ? done : interrupted)++;
  }
  EXPECT_GT(done, 0);
  EXPECT_GT(interrupted, 0);
}

// A map file the card holds only in part (a copy of it stopped halfway) is told as the damaged file
// it is, by its name: a map set file cut short is no map set of another kind, and a vendor list or
// icon file cut short fails the calculation and the write with the file named, the card as it was.
TEST_F(MapManagerFailureTest, AMapFileCutShortIsToldAsTheDamagedFileItIs) {
  OpenOnCard(0);
  WriteFirstSheet();
  const std::filesystem::path maps = card_.path() / "POSITION" / "VCTMAP";
  std::filesystem::path icon;
  for (const auto& entry : std::filesystem::directory_iterator(maps / "QRVKDF2" / "DATA" / "ICON"))
    icon = entry.path();
  ASSERT_FALSE(icon.empty());
  const struct {
    const char* what;
    std::filesystem::path file;
    std::string named;  // the drive path the failure names
    bool atStart;       // found by the start call, else by the run
  } cases[] = {
      {"a map set file", maps / "QRVKDF2/DATA/MAPMNG.DAT", "E:\\POSITION\\VCTMAP\\QRVKDF2\\DATA\\MAPMNG.DAT", true},
      {"a vendor list", maps / "VENDER.DAT", "E:\\POSITION\\VCTMAP\\VENDER.DAT", true},
      {"an icon file", icon, "E:\\POSITION\\VCTMAP\\QRVKDF2\\DATA\\ICON\\" + icon.filename().string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string whole = Contents(std::filesystem::relative(c.file, card_.path()).string());
    std::filesystem::resize_file(c.file, whole.size() / 2);
    const testsupport::FolderContents cut = testsupport::folderContents(card_.path());
    KDF2MapManager& m = Reopen(0);
    // Reserving checks the card too: a damaged file found there is told by its name already.
    EXPECT_EQ(CodeOf([&] { Reserve({{2, 2}}, true); }), c.atStart ? Code::CardFileDamaged : 0);
    for (const bool write : {false, true}) {
      SCOPED_TRACE(write ? "the write" : "the calculation");
      if (c.atStart) {
        try {
          write ? m.StartCopyAndDeleteMap() : m.StartCalculateSize();
          ADD_FAILURE() << "a run started";
        } catch (const KDF2MapManagerException& e) {
          EXPECT_EQ(e.code(), Code::CardFileDamaged);
          EXPECT_EQ(e.file(), c.named);
        }
        EXPECT_EQ(CodeOf([&] { m.GetMaxKDF2Level(); }), Code::CardFileDamaged);
      } else {
        EXPECT_EQ(RunToEnd(write), Code::CardFileDamaged);
        EXPECT_EQ(m.GetDamagedCardFile(), c.named);
      }
      EXPECT_EQ(testsupport::changesBetween(cut, testsupport::folderContents(card_.path())),
                std::vector<std::string>{});
    }
    std::ofstream(c.file, std::ios::binary | std::ios::trunc) << whole;
  }
}

// The verdict on a write's record is the card's as it is: a card whose record could not be read,
// since replaced by the same card holding a record that reads (the card read in again with nothing
// to tell the program so), is put right when a run starts on it, and the run goes on.
TEST_F(MapManagerFailureTest, TheVerdictOnARecordIsReadAgainWithTheCard) {
  OpenOnCard(0);
  Reserve({{1, 1}, {2, 1}}, true);
  ASSERT_EQ(RunToEnd(true), 0);
  const std::filesystem::path record = card_.path() / "POSITION/VCTMAP/QRVKDF2" / RunRecord::kFileName;
  // A give-back of a sheet pulled out after its first removal leaves a record that reads.
  Reserve({{2, 1}}, false);
  ASSERT_NE(WriteCutOffAfter(testsupport::nthCall(1, TileRemoval)), 0);
  ASSERT_TRUE(std::filesystem::exists(record));
  const std::string readable = Contents("POSITION/VCTMAP/QRVKDF2/" + std::string(RunRecord::kFileName));
  std::ofstream(record, std::ios::binary | std::ios::trunc) << "ORUN, cut short";
  EXPECT_EQ(CodeOf([&] { Reopen(0); }), Code::WriteRecordUnreadable);
  // The reservation reads the verdict again, a read of the card: the card's contents are not known
  // yet, so that the program reads them where the card is looked at, never where it reserves.
  EXPECT_FALSE(manager_->CardContentsRead());
  std::ofstream(record, std::ios::binary | std::ios::trunc) << readable;
  EXPECT_EQ(CodeOf([&] { Reserve({{0, 3}}, true); }), 0);
  EXPECT_EQ(CodeOf([&] { EXPECT_EQ(RunToEnd(false), 0); }), 0);
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(RunToEnd(true), 0);
  EXPECT_EQ(TilesOf(1).size(), 2u);  // (1, 1) and (0, 3); (2, 1) given back whole
}

}  // namespace
}  // namespace tilewright::testing
