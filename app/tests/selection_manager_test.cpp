// The selection manager driving the real converter: reservations reach it, size and write runs
// wait for its end and relay its progress, a write leaves the start-position file, all map data
// can be deleted, and every way a run can fail ends with its result instead of a hang.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "frame/frame_messages.h"
#include "platform/card_hold.h"
#include "platform/replacing_file.h"
#include "platform/ui/message_box.h"
#include "selection/export_messages.h"
#include "selection/lmp_map_dat.h"
#include "selection_fixture.h"
#include "terrava/map_info.h"
#include "testing/support/card_change.h"
#include "testing/support/brake_limits.h"
#include "testing/support/cut_off_file_system.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/off_the_window_thread.h"

namespace apptest {
namespace {

using orlique::LMPMapDat;
using orlique::MapDeletion;
using orlique::UM_EXPORT_PROGRESS;
using orlique::UM_EXPORT_SIZE_STATE;

// Every look at the card takes a while, as on a slow card, so that a test can act mid-run.
class SlowCard final : public testsupport::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  platform::EntryStatus status(const std::filesystem::path& p) const override {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    return inner_->status(p);
  }
  std::unique_ptr<platform::WritableFile> openForWrite(const std::filesystem::path& p) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    return inner_->openForWrite(p);
  }
};

// A card that tells when it is first used and first asked to change, and that can hold every
// caller until it is let go, as a card that stops answering does.
class GatedCard final : public platform::FileSystem {
 public:
  explicit GatedCard(std::shared_ptr<platform::FileSystem> inner) : inner_(std::move(inner)) {}
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // Calls from this thread always pass.
  void passAlways(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    passing_ = thread;
  }
  void letGo() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits (at most ten seconds, longer under the brakes) until the card was used, or asked to change.
  bool waitForUse(bool change) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, testsupport::underTheBrakes(std::chrono::seconds(10)),
                             [&] { return change ? changeTried_ : used_; });
  }

  platform::EntryStatus status(const std::filesystem::path& p) const override {
    pass(false);
    return inner_->status(p);
  }
  std::vector<platform::FolderEntry> list(const std::filesystem::path& f) const override {
    pass(false);
    return inner_->list(f);
  }
  platform::FileSystemSpace space(const std::filesystem::path& f) const override {
    pass(false);
    return inner_->space(f);
  }
  bool isWriteProtected(const std::filesystem::path& f) const override {
    pass(true);
    return inner_->isWriteProtected(f);
  }
  std::unique_ptr<platform::ReadableFile> openForRead(const std::filesystem::path& p) const override {
    pass(false);
    return inner_->openForRead(p);
  }
  std::unique_ptr<platform::WritableFile> openForWrite(const std::filesystem::path& p) override {
    pass(true);
    return inner_->openForWrite(p);
  }
  bool createFolder(const std::filesystem::path& f) override {
    pass(true);
    return inner_->createFolder(f);
  }
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    pass(true);
    inner_->rename(from, to);
  }
  bool remove(const std::filesystem::path& p) override {
    pass(true);
    return inner_->remove(p);
  }
  bool removeFolder(const std::filesystem::path& f) override {
    pass(true);
    return inner_->removeFolder(f);
  }
  void flushFolder(const std::filesystem::path& f) override { inner_->flushFolder(f); }

 private:
  void pass(bool change) const {
    std::unique_lock lock(mutex_);
    used_ = true;
    changeTried_ = changeTried_ || change;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_ || std::this_thread::get_id() == passing_; });
  }

  std::shared_ptr<platform::FileSystem> inner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool used_ = false, changeTried_ = false;
  bool held_ = false;
  std::thread::id passing_;
};

class SelectionManager : public SelectionFixture {
 protected:
  LMPMapDat StartFile() {
    LMPMapDat file;
    // Read as the program reads the card: off the window's thread.
    EXPECT_TRUE(testsupport::offTheWindowThread([&] { return file.Read(SelectionFixture::StartFile()); }));
    return file;
  }
  void PutStartFile(const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(SelectionFixture::StartFile().parent_path());
    std::ofstream out(SelectionFixture::StartFile(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The start-position values of the first tile the converter wrote.
  std::pair<std::int32_t, std::int32_t> FirstTilePosition(std::int16_t* level) {
    MapRectangle tile;
    EXPECT_TRUE(manager_->GetKDF2MapManager()->GetFirstWrittenKDF2Mesh(&tile, level));
    return {orlique::startPositionValue(tile.centerX, false),
            orlique::startPositionValue(tile.centerY, true)};
  }
  // A write of one sheet to a protected card: the worker meets the protection and turns to this
  // thread with the notice for `mainWindow`, and this thread does `interrupt` before it has seen
  // the notice. The write's result, once everything queued here is delivered.
  bool WriteInterruptedByANotice(RecordingPanel& mainWindow, const std::function<void()>& interrupt) {
    manager_->SetMainWindow(&mainWindow);
    Reserve(2, 1);
    testsupport::ScopedFileFault fault(card_.path(), EROFS);
    auto card = std::make_shared<GatedCard>(platform::currentFileSystem());
    platform::setCurrentFileSystem(card);
    bool interrupted = false;
    const bool result = RunOnWorker([&] {
      QMetaObject::invokeMethod(
          &panel_,
          [&] {
            EXPECT_TRUE(card->waitForUse(true));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            interrupt();
            interrupted = true;
          },
          Qt::QueuedConnection);
      return manager_->CopyAndDeleteMap(&panel_);
    });
    EXPECT_TRUE(interrupted);
    Deliver();
    platform::setCurrentFileSystem(nullptr);
    return result;
  }
  // A rectangle inside a level-0 sheet, away from its edges.
  MapRectangle SheetInside(int column, int row) const {
    const discbuilder::SheetGridSpec grid = Recipe().grid;
    // Grid units are tenths of an arc-second; a MapRectangle's are 2^32 to the full circle.
    const auto units = [](double tenths) {
      return static_cast<std::int32_t>(tenths / 12'960'000.0 * 4294967296.0);
    };
    return {units(grid.west + (column + 0.5) * grid.sheetWidth),
            units(grid.south + (row + 0.5) * grid.sheetHeight), units(grid.sheetWidth * 0.8),
            units(grid.sheetHeight * 0.8)};
  }
  int TilesOnCard() const {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(CardPath("POSITION"), ec);
         it != std::filesystem::recursive_directory_iterator(); ++it)
      n += it->is_regular_file() ? 1 : 0;
    return n;
  }
};

TEST_F(SelectionManager, SizeAndWriteRunsRelayTheConverterAndLeaveTheStartPosition) {
  ASSERT_TRUE(OpenMap());
  EXPECT_TRUE(manager_->readingCardTiles());
  manager_->SetNotifyWnd(&panel_);
  Reserve(1, 1);
  EXPECT_TRUE(manager_->HasPendingChanges());

  ASSERT_TRUE(CalculateSize());
  const std::vector<platform::ui::LPARAM> sizes = panel_.values(UM_EXPORT_SIZE_STATE);
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[0], orlique::kSizeOutOfDate);  // the reservation
  EXPECT_EQ(sizes[1], orlique::kSizeCalculating);
  EXPECT_GT(sizes[2], 0);
  EXPECT_EQ(sizes[2] % 1024, 0);
  const std::vector<platform::ui::LPARAM> progress = panel_.values(UM_EXPORT_PROGRESS);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 1);
  EXPECT_EQ(progress.back(), 100);
  for (const auto& m : panel_.messages) {
    if (m.message == UM_EXPORT_PROGRESS) {
      EXPECT_EQ(m.wParam, unsigned(orlique::kMapSizeStep));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(CardPath("PALM"))) << "a size run never touches the card";
  EXPECT_TRUE(manager_->readingCardTiles());
  EXPECT_TRUE(manager_->HasPendingChanges());

  panel_.messages.clear();
  ASSERT_TRUE(Write());
  EXPECT_EQ(panel_.values(UM_EXPORT_PROGRESS).back(), 100);
  for (const auto& m : panel_.messages) {
    if (m.message == UM_EXPORT_PROGRESS) {
      EXPECT_EQ(m.wParam, unsigned(orlique::kMapWriteStep));
    }
  }
  EXPECT_FALSE(manager_->HasPendingChanges());
  EXPECT_TRUE(manager_->readingCardTiles());
  EXPECT_GE(view_.cleared, 1);
  EXPECT_GE(view_.refreshed, 1);
  EXPECT_GT(TilesOnCard(), 0);

  // The start position is the centre of the first tile written, inside sheet (1, 1), at the
  // scale of its level; a new file carries the handheld's defaults.
  ASSERT_EQ(StartFileBytes().size(), LMPMapDat::kFixedSize);
  std::int16_t level = -1;
  const auto [longitude, latitude] = FirstTilePosition(&level);
  const LMPMapDat start = StartFile();
  EXPECT_EQ(start.longitude, longitude);
  EXPECT_EQ(start.latitude, latitude);
  EXPECT_EQ(start.scale, level == 0 ? 100000u : 22000u);
  const discbuilder::SheetGridSpec grid = Recipe().grid;
  EXPECT_GT(start.longitude, (grid.west + grid.sheetWidth) * 100);
  EXPECT_LT(start.longitude, (grid.west + 2 * grid.sheetWidth) * 100);
  EXPECT_GT(start.latitude, (grid.south + grid.sheetHeight) * 100);
  EXPECT_LT(start.latitude, (grid.south + 2 * grid.sheetHeight) * 100);
  EXPECT_EQ(start.valueA, 0);
  EXPECT_EQ(start.valueB, 0);
  EXPECT_EQ(start.valueC, 1);
  EXPECT_TRUE(start.records.empty());
  EXPECT_FALSE(std::filesystem::exists(
      platform::ReplacingFile::temporaryPathFor(CardPath("PALM/PROGRAMS/LMP2/LMPMAP.dat"))));
}

TEST_F(SelectionManager, RewritesKeepTheHandheldsFieldsAndFollowTheNewFirstTile) {
  ASSERT_TRUE(OpenMap());
  LMPMapDat existing;
  existing.valueA = -7;
  existing.valueB = 300;
  existing.valueC = 9;
  existing.records = {{-1, 2, 3}, {4, 5, 6}, {32767, 255, 0}};
  PutStartFile(existing.encode());

  Reserve(0, 0);
  ASSERT_TRUE(Write());
  LMPMapDat first = StartFile();
  EXPECT_EQ(first.valueA, -7);
  EXPECT_EQ(first.valueB, 300);
  EXPECT_EQ(first.valueC, 9);
  EXPECT_EQ(first.records, existing.records);
  EXPECT_NE(first.longitude, 0);
  EXPECT_EQ(StartFileBytes().size(), LMPMapDat::kFixedSize + 3 * 4);

  // A sheet further north-east moves it.
  Reserve(3, 3);
  ASSERT_TRUE(Write());
  const LMPMapDat moved = StartFile();
  EXPECT_GT(moved.longitude, first.longitude);
  EXPECT_GT(moved.latitude, first.latitude);
  EXPECT_EQ(moved.records, existing.records);

  // Releasing a sheet away from it writes no tile: the start position stays.
  const std::vector<std::uint8_t> before = StartFileBytes();
  Reserve(0, 0, false);
  ASSERT_TRUE(Write());
  EXPECT_EQ(StartFileBytes(), before);
}

TEST_F(SelectionManager, AWriteThatOnlyReleasesSheetsLeavesTheStartPositionInATileOnTheCard) {
  ASSERT_TRUE(OpenMap());
  LMPMapDat existing;
  existing.valueA = -7;
  existing.records = {{-1, 2, 3}};
  PutStartFile(existing.encode());
  Reserve(0, 0);
  ASSERT_TRUE(Write());
  Reserve(3, 3);
  ASSERT_TRUE(Write());
  const discbuilder::SheetGridSpec grid = Recipe().grid;
  const auto inSheet = [&grid](const LMPMapDat& start, int column, int row) {
    return start.longitude > (grid.west + column * grid.sheetWidth) * 100 &&
           start.longitude < (grid.west + (column + 1) * grid.sheetWidth) * 100 &&
           start.latitude > (grid.south + row * grid.sheetHeight) * 100 &&
           start.latitude < (grid.south + (row + 1) * grid.sheetHeight) * 100;
  };
  ASSERT_TRUE(inSheet(StartFile(), 3, 3));

  // The sheet holding it released, it moves into a tile that stays, as a write would place it.
  Reserve(3, 3, false);
  ASSERT_TRUE(Write());
  const LMPMapDat kept = StartFile();
  EXPECT_TRUE(inSheet(kept, 0, 0)) << kept.longitude << " " << kept.latitude;
  EXPECT_TRUE(kept.scale == 100000u || kept.scale == 22000u) << kept.scale;
  EXPECT_EQ(kept.valueA, -7);
  EXPECT_EQ(kept.records, existing.records);

  // No tile left: no start position either.
  Reserve(0, 0, false);
  ASSERT_TRUE(Write());
  EXPECT_FALSE(std::filesystem::exists(SelectionFixture::StartFile()));
}

// A start position that cannot be moved off a released sheet (its folder refuses the new file) is
// told as a start-position file a write cannot leave is, and the old file stays.
TEST_F(SelectionManager, AStartPositionThatCannotBeMovedOffAReleasedSheetIsTold) {
  ASSERT_TRUE(OpenMap());
  RecordingPanel mainWindow;
  manager_->SetMainWindow(&mainWindow);
  Reserve(0, 0);
  ASSERT_TRUE(Write());
  Reserve(3, 3);
  ASSERT_TRUE(Write());
  const std::vector<std::uint8_t> before = StartFileBytes();
  Reserve(3, 3, false);
  {
    testsupport::ScopedFileFault refused(SelectionFixture::StartFile().parent_path(), EROFS);
    ASSERT_TRUE(Write());
  }
  EXPECT_EQ(mainWindow.values(orlique::UM_START_POSITION_NOT_WRITTEN).size(), 1u);
  EXPECT_EQ(StartFileBytes(), before);
}

TEST_F(SelectionManager, NothingReservedPostsOnlyNothingToCalculate) {
  ASSERT_TRUE(OpenMap());
  ASSERT_TRUE(CalculateSize());
  EXPECT_EQ(panel_.messages,
            (std::vector<RecordingPanel::Message>{{UM_EXPORT_SIZE_STATE, 0, orlique::kSizeNothing}}));
  EXPECT_FALSE(Write());
}

// How each failure of a write run ends: result, answer of the run, and the card notice.
struct WriteFailure {
  const char* name;
  int errorNumber;
  platform::ui::UINT notice;  // the message box the main window is asked for, 0 for none
  // A card that fills interrupts the write, as too little room found before it does: the export
  // bar then says the card lacks room.
  int result = orlique::kExportFailed;
};

class SelectionWriteFailures : public SelectionManager, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(SelectionWriteFailures, EndWithTheFailedResultAndKeepTheReservations) {
  ASSERT_TRUE(OpenMap());
  RecordingPanel mainWindow;
  manager_->SetMainWindow(&mainWindow);
  Reserve(2, 1);
  testsupport::ScopedFileFault fault(card_.path(), GetParam().errorNumber);
  EXPECT_FALSE(Write());
  EXPECT_EQ(export_.result, GetParam().result);
  EXPECT_EQ(panel_.values(UM_EXPORT_PROGRESS).back(), GetParam().result);
  for (const platform::ui::UINT notice : {orlique::UM_CARD_WRITE_PROTECTED, orlique::UM_CARD_REMOVED})
    EXPECT_EQ(mainWindow.values(notice).size(), GetParam().notice == notice ? 1u : 0u) << notice;
  EXPECT_TRUE(manager_->HasPendingChanges());
  EXPECT_TRUE(manager_->readingCardTiles());
  EXPECT_EQ(view_.cleared, 0);
}

INSTANTIATE_TEST_SUITE_P(Cards, SelectionWriteFailures,
                         ::testing::Values(WriteFailure{"Full", ENOSPC, 0, orlique::kExportInterrupted},
                                           WriteFailure{"WriteProtected", EROFS,
                                                        orlique::UM_CARD_WRITE_PROTECTED},
                                           WriteFailure{"Removed", ENOMEDIUM, orlique::UM_CARD_REMOVED},
                                           // Pulled while its file system is still mounted.
                                           WriteFailure{"PulledStillMounted", EIO, orlique::UM_CARD_REMOVED},
                                           WriteFailure{"DeviceGone", ENODEV, orlique::UM_CARD_REMOVED},
                                           WriteFailure{"NoSuchDevice", ENXIO, orlique::UM_CARD_REMOVED}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user told to put the card back and write again finds the reservations standing when the
// same card comes back; another card resets them.
TEST_F(SelectionManager, ReservationsOutliveACardPulledMidWriteAndGoWithAnotherCard) {
  ASSERT_TRUE(OpenMap());
  RecordingPanel mainWindow;
  manager_->SetMainWindow(&mainWindow);
  Reserve(2, 1);
  {
    testsupport::ScopedFileFault pulled(card_.path(), EIO);
    EXPECT_FALSE(Write());
    manager_->OnCardRemoved('E');
  }
  EXPECT_EQ(mainWindow.values(orlique::UM_CARD_REMOVED).size(), 1u);
  EXPECT_FALSE(manager_->readingCardTiles());
  EXPECT_TRUE(manager_->HasPendingChanges());
  manager_->OnCardInserted('E');
  EXPECT_TRUE(manager_->readingCardTiles());
  EXPECT_TRUE(manager_->HasPendingChanges());
  EXPECT_EQ(view_.cleared, 0);
  export_.result = 0;  // as the closing progress dialog leaves it
  ASSERT_TRUE(Write());
  EXPECT_GT(TilesOnCard(), 0);

  Reserve(1, 2);
  manager_->OnCardRemoved('E');
  manager_->SetCardelDrive('E', true);  // another card
  EXPECT_FALSE(manager_->HasPendingChanges());
  EXPECT_GT(view_.cleared, 0);
}

// Another card put in the moment the first is taken out, holding files of the same names: a write
// whose run began on the first card and a deletion of all map data leave it as it was, and the
// user is told the card was removed.
TEST_F(SelectionManager, AnotherCardPutInDuringAWriteOrADeletionIsLeftAsItWas) {
  ASSERT_TRUE(OpenMap());
  RecordingPanel mainWindow;
  manager_->SetMainWindow(&mainWindow);
  Reserve(0, 1);
  ASSERT_TRUE(Write());
  ASSERT_TRUE(std::filesystem::exists(SelectionFixture::StartFile()));
  const std::filesystem::path kept = discDir_.path() / "other-card-as-it-was";
  const std::filesystem::path other = discDir_.path() / "other-card";
  const std::filesystem::path away = discDir_.path() / "first-card-out";
  std::filesystem::copy(card_.path(), kept, std::filesystem::copy_options::recursive);
  const testsupport::FolderContents otherCard = testsupport::folderContents(kept);
  const auto putOtherIn = [&] {
    std::filesystem::remove_all(other);
    std::filesystem::copy(kept, other, std::filesystem::copy_options::recursive);
    std::filesystem::rename(card_.path(), away);
    std::filesystem::rename(other, card_.path());
  };
  const auto takeFirstBack = [&] {
    EXPECT_EQ(testsupport::changesBetween(otherCard, testsupport::folderContents(card_.path())),
              std::vector<std::string>{});
    std::filesystem::rename(card_.path(), other);
    std::filesystem::rename(away, card_.path());
  };
  const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
  const auto changeCardAfter = [&](testsupport::ChangeAtCall::When when) {
    platform::setCurrentFileSystem(
        std::make_shared<testsupport::ChangeAtCall>(host, std::move(when), putOtherIn));
  };
  std::size_t told = 0;
  const auto toldRemoved = [&] {
    Deliver();
    return mainWindow.values(orlique::UM_CARD_REMOVED).size() == ++told;
  };

  {
    SCOPED_TRACE("a write whose run began on the first card");
    export_.result = 0;
    Reserve(2, 1);
    EXPECT_FALSE(RunOnWorker([&] {
      const platform::CardRun onCard('E');
      putOtherIn();
      return manager_->CopyAndDeleteMap(&panel_);
    }));
    EXPECT_TRUE(toldRemoved());
    takeFirstBack();
  }
  {
    SCOPED_TRACE("deleting all map data");
    platform::ui::ScopedMessageBoxHandler yes(
        [](const platform::ui::MessageBoxRequest&) { return platform::ui::IDYES; });
    changeCardAfter([](const std::string& call, const std::filesystem::path&) { return call == "remove"; });
    EXPECT_EQ(DeleteAllMapData(), MapDeletion::kCardRemoved);
    platform::setCurrentFileSystem(host);
    EXPECT_TRUE(toldRemoved());
    takeFirstBack();
  }
}

// A write is done once its map set file, the last of its files, has its name. Another card put in
// after that moment, while
// the map set's folder is synced or as the start-position file's folder is made, leaves the maps on
// the first card, whole, and the other card as it was; the user is told the maps were written and
// the start-position file was not, rather than that the write was cut off.
TEST_F(SelectionManager, AWriteWhoseMapSetIsInPlaceWhenAnotherCardIsPutInSaysTheMapsAreWritten) {
  ASSERT_TRUE(OpenMap());
  RecordingPanel mainWindow;
  manager_->SetMainWindow(&mainWindow);
  Reserve(0, 1);
  ASSERT_TRUE(Write());
  const std::filesystem::path kept = discDir_.path() / "other-card-as-it-was";
  const std::filesystem::path other = discDir_.path() / "other-card";
  const std::filesystem::path away = discDir_.path() / "first-card-out";
  std::filesystem::copy(card_.path(), kept, std::filesystem::copy_options::recursive);
  const testsupport::FolderContents otherCard = testsupport::folderContents(kept);
  const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
  // Each write is a first write, on an empty card.
  const auto emptyTheCard = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(card_.path()))
      std::filesystem::remove_all(entry);
    manager_->OnCardInserted('E');
  };

  struct Case {
    const char* what;
    testsupport::ChangeAtCall::When when;
    testsupport::ChangeAtCall::Moment moment;
    int column;
    bool startPositionBegun;  // on the first card: a card that has left takes nothing more
  };
  const Case cases[] = {
      {"during the sync of the map set's folder",
       [](const std::string& call, const std::filesystem::path& path) {
         return call == "flushTogether" && path.filename() == "DATA";
       },
       testsupport::ChangeAtCall::Moment::kDuring, 1, false},
      {"as the start-position file's folder is made",
       [](const std::string& call, const std::filesystem::path& path) {
         return call == "createFolder" && path.filename() == "PALM";
       },
       testsupport::ChangeAtCall::Moment::kAfter, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emptyTheCard();
    mainWindow.messages.clear();
    view_.cleared = 0;
    export_.result = 0;
    Reserve(c.column, 1);
    platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
        host, c.when,
        [&] {
          std::filesystem::remove_all(other);
          std::filesystem::copy(kept, other, std::filesystem::copy_options::recursive);
          std::filesystem::rename(card_.path(), away);
          std::filesystem::rename(other, card_.path());
        },
        c.moment));
    EXPECT_TRUE(Write());
    platform::setCurrentFileSystem(host);
    EXPECT_EQ(export_.result, 0);
    EXPECT_EQ(mainWindow.values(orlique::UM_START_POSITION_NOT_WRITTEN).size(), 1u);
    EXPECT_EQ(mainWindow.values(orlique::UM_CARD_REMOVED).size(), 0u);
    EXPECT_FALSE(manager_->HasPendingChanges());
    EXPECT_GT(view_.cleared, 0);
    EXPECT_EQ(testsupport::changesBetween(otherCard, testsupport::folderContents(card_.path())),
              std::vector<std::string>{});

    EXPECT_EQ(std::filesystem::exists(away / "PALM"), c.startPositionBegun);

    // The first card back: the sheet is on it whole, at both levels.
    std::filesystem::rename(card_.path(), other);
    std::filesystem::rename(away, card_.path());
    manager_->OnCardInserted('E');
    const MapRectangle sheet = SheetInside(c.column, 1);
    std::vector<KDF2Mesh> details, tiles;
    testsupport::offTheWindowThread([&] {
      manager_->GetKDF2MapManager()->GetKDF2MeshesInRect(sheet, 0, details);
      manager_->GetKDF2MapManager()->GetKDF2MeshesInRect(sheet, 1, tiles);
    });
    EXPECT_EQ(details.size(), 4u);
    EXPECT_EQ(tiles.size(), 1u);
  }
}

// A give-back of every sheet cut off anywhere, as by a pull with nobody left to put the card
// right: after the next look at the card the map is there or gone, and when it is gone the
// start-position file has gone with it, as the whole give-back takes it, instead of pointing at
// no map.
TEST_F(SelectionManager, AGiveBackOfEverySheetCutOffAnywhereLeavesNoStartPositionWithoutItsMap) {
  ASSERT_TRUE(OpenMap());
  Reserve(1, 1);
  Reserve(2, 1);
  ASSERT_TRUE(Write());
  ASSERT_TRUE(std::filesystem::exists(SelectionFixture::StartFile()));
  // Kept with its files' times, as the card was: the put-right knows a file by them too.
  const std::filesystem::path saved = discDir_.path() / "card-before";
  testsupport::copyTreeKeepingTimes(card_.path(), saved);
  Reserve(1, 1, false);
  Reserve(2, 1, false);
  // The card's own files, unwatched: this test replays the write's changes on them itself.
  const std::shared_ptr<platform::FileSystem> host = platform::hostFileSystem();
  auto whole = std::make_shared<testsupport::CutOffFileSystem>(host);
  platform::setCurrentFileSystem(whole);
  ASSERT_TRUE(Write());
  platform::setCurrentFileSystem(host);
  ASSERT_FALSE(std::filesystem::exists(SelectionFixture::StartFile()));
  const std::vector<testsupport::FileChange> log = whole->log();

  const std::filesystem::path mapSet = CardPath("POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT");
  for (std::size_t n = 0; n <= log.size(); ++n) {
    SCOPED_TRACE("cut off after " + std::to_string(n) + " of " + std::to_string(log.size()) + " changes");
    for (const auto& entry : std::filesystem::directory_iterator(card_.path()))
      std::filesystem::remove_all(entry);
    testsupport::copyTreeKeepingTimes(saved, card_.path());
    testsupport::replayChanges(*host, log, n);
    TakeTheRecordOnTheCardForTheProgramsOwn();
    // The next look at the card: the program's next start, or the same card put back.
    if (n % 2 == 0) {
      ASSERT_TRUE(manager_->Reopen());
    } else {
      manager_->OnCardInserted('E');
    }
    EXPECT_EQ(std::filesystem::exists(SelectionFixture::StartFile()), std::filesystem::exists(mapSet));
    if (::testing::Test::HasFailure()) break;
  }
}

// The card's map moved to a map folder of its own, as the program of another disc names its
// folder: the vendor list names that folder (its record given the folder's name) and this
// program's folder is gone.
void MoveTheMapToAnotherFolder(const std::filesystem::path& card, const std::string& folder) {
  const std::filesystem::path maps = card / "POSITION/VCTMAP";
  std::filesystem::rename(maps / "QRVKDF2", maps / folder);
  std::fstream vendors(maps / "VENDER.DAT", std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(vendors)), {});
  const std::size_t code = bytes.find("QRVKDF2");
  ASSERT_NE(code, std::string::npos);
  vendors.seekp(static_cast<std::streamoff>(code));
  vendors.write(folder.c_str(), static_cast<std::streamsize>(folder.size()));
}

// The card's vendor list with a second record, for a map folder `folder` of another disc's, after
// its first: a list the program writes again, rather than deletes, when its own map leaves.
void AddAnotherMapsRecord(const std::filesystem::path& card, const std::string& folder) {
  const std::filesystem::path file = card / "POSITION/VCTMAP/VENDER.DAT";
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  constexpr std::size_t kHeader = 256, kRecord = 256, kCount = 11;
  ASSERT_EQ(bytes.size(), kHeader + kRecord);
  std::string record = bytes.substr(kHeader, kRecord);
  const std::size_t code = record.find("QRVKDF2");
  ASSERT_NE(code, std::string::npos);
  record.replace(code, folder.size(), folder);
  bytes[kCount] = 2;
  bytes += record;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A card holding another disc's map, in a map folder of its own, and the start-position file beside
// it holds nothing of this program's: the program's start and the card's insertion leave it as it
// is, the start-position file too.
TEST_F(SelectionManager, AStartPositionFileBesideAnotherDiscsMapStaysWhenTheCardIsLookedAt) {
  ASSERT_TRUE(OpenMap());
  Reserve(1, 1);
  ASSERT_TRUE(Write());
  ASSERT_TRUE(std::filesystem::exists(SelectionFixture::StartFile()));
  MoveTheMapToAnotherFolder(card_.path(), "OTHERMP");
  const testsupport::FolderContents card = testsupport::folderContents(card_.path());
  ASSERT_TRUE(manager_->Reopen());
  manager_->OnCardInserted('E');
  EXPECT_EQ(testsupport::changesBetween(card, testsupport::folderContents(card_.path())),
            std::vector<std::string>{});
}

// A give-back of every sheet is done once the vendor list has lost the map's record: another card
// put in after that, once its rename and sync are done, leaves the first card given back whole, exactly as a
// give-back on a card left in the drive does, and the other card as it was; the user is told the
// write is done, not that it was cut off, and the sheets given back are no longer reserved.
TEST_F(SelectionManager, AGiveBackOfEverySheetDoneBeforeAnotherCardIsPutInSaysItIsDone) {
  ASSERT_TRUE(OpenMap());
  RecordingPanel mainWindow;
  manager_->SetMainWindow(&mainWindow);
  Reserve(1, 1);
  Reserve(2, 1);
  ASSERT_TRUE(Write());
  AddAnotherMapsRecord(card_.path(), "OTHERMP");
  const std::filesystem::path before = discDir_.path() / "card-before";
  const std::filesystem::path other = discDir_.path() / "other-card";
  const std::filesystem::path away = discDir_.path() / "first-card-out";
  std::filesystem::copy(card_.path(), before, std::filesystem::copy_options::recursive);
  const testsupport::FolderContents otherCard = testsupport::folderContents(before);
  const auto giveEverySheetBack = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(card_.path()))
      std::filesystem::remove_all(entry);
    std::filesystem::copy(before, card_.path(), std::filesystem::copy_options::recursive);
    manager_->OnCardInserted('E');
    Reserve(1, 1, false);
    Reserve(2, 1, false);
  };

  // Given back with the card left in the drive: what the card then holds.
  giveEverySheetBack();
  ASSERT_TRUE(Write());
  const testsupport::FolderContents givenBack = testsupport::folderContents(card_.path());
  ASSERT_FALSE(std::filesystem::exists(SelectionFixture::StartFile()));
  ASSERT_FALSE(std::filesystem::exists(CardPath("POSITION/VCTMAP/QRVKDF2")));

  giveEverySheetBack();
  mainWindow.messages.clear();
  export_.result = 0;
  const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
  // The card is swapped as the call after the vendor list's rename and its folder's sync begins.
  int vendorList = 0;  // 1 renamed, 2 synced
  platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
      host,
      [&](const std::string& call, const std::filesystem::path& path) {
        if (vendorList == 2) return true;
        if (call == "rename" && path.filename() == "VENDER.DAT") vendorList = 1;
        if (vendorList == 1 && call == "flushFolder" && path.filename() == "VCTMAP") vendorList = 2;
        return false;
      },
      [&] {
        std::filesystem::copy(before, other, std::filesystem::copy_options::recursive);
        std::filesystem::rename(card_.path(), away);
        std::filesystem::rename(other, card_.path());
      },
      testsupport::ChangeAtCall::Moment::kDuring));
  EXPECT_TRUE(Write());
  platform::setCurrentFileSystem(host);
  ASSERT_TRUE(std::filesystem::exists(away)) << "the vendor list was never written again";
  EXPECT_EQ(export_.result, 0);
  EXPECT_EQ(mainWindow.values(orlique::UM_CARD_REMOVED).size(), 0u);
  EXPECT_EQ(mainWindow.values(orlique::UM_START_POSITION_NOT_WRITTEN).size(), 0u);
  EXPECT_FALSE(manager_->HasPendingChanges());
  EXPECT_EQ(testsupport::changesBetween(givenBack, testsupport::folderContents(away)),
            std::vector<std::string>{});
  EXPECT_EQ(testsupport::changesBetween(otherCard, testsupport::folderContents(card_.path())),
            std::vector<std::string>{});
}

TEST_F(SelectionManager, CancelledRunsEndInterrupted) {
  ASSERT_TRUE(OpenMap());
  Reserve(1, 2);
  Reserve(2, 2);
  platform::setCurrentFileSystem(std::make_shared<SlowCard>(platform::hostFileSystem()));
  for (bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "size");
    export_.result = 0;
    panel_.messages.clear();
    bool cancelled = false;
    const bool result = RunOnWorker([&] {
      // The cancel comes from the user-interface thread while the run works.
      QMetaObject::invokeMethod(
          &panel_,
          [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            write ? manager_->CancelCopyAndDeleteMap() : manager_->CancelCalculateSize();
            cancelled = true;
          },
          Qt::QueuedConnection);
      return write ? manager_->CopyAndDeleteMap(&panel_) : manager_->CalculateSize(&panel_);
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(export_.result, orlique::kExportInterrupted);
    EXPECT_EQ(panel_.values(UM_EXPORT_PROGRESS).back(), orlique::kExportInterrupted);
    if (write) {
      EXPECT_FALSE(result);
    } else {
      EXPECT_TRUE(result);
      EXPECT_EQ(panel_.values(UM_EXPORT_SIZE_STATE).back(), orlique::kSizeOutOfDate);
    }
    EXPECT_TRUE(manager_->HasPendingChanges());
    EXPECT_TRUE(manager_->readingCardTiles());
  }
  platform::setCurrentFileSystem(nullptr);
}

TEST_F(SelectionManager, ASizeTheConverterNeverGivesIsAFailedSize) {
  ASSERT_TRUE(OpenMap());
  Reserve(1, 2);
  auto card = std::make_shared<GatedCard>(platform::hostFileSystem());
  card->hold();
  platform::setCurrentFileSystem(card);
  manager_->SetSizeAnswerWait(std::chrono::milliseconds(300));
  const bool result = RunOnWorker([&] {
    QMetaObject::invokeMethod(
        &panel_,
        [&] {
          // The converter's worker is held on the card when the run's end comes: the converter
          // answers "not yet complete" for as long as it is asked.
          EXPECT_TRUE(card->waitForUse(false));
          manager_->SignalProgressDone();
        },
        Qt::QueuedConnection);
    // Only the converter's own worker is held.
    card->passAlways(std::this_thread::get_id());
    return manager_->CalculateSize(&panel_);
  });
  EXPECT_FALSE(result);
  EXPECT_EQ(export_.result, orlique::kExportFailed);
  EXPECT_EQ(panel_.values(UM_EXPORT_SIZE_STATE),
            (std::vector<platform::ui::LPARAM>{orlique::kSizeCalculating, orlique::kSizeOutOfDate}));
  EXPECT_EQ(panel_.values(UM_EXPORT_PROGRESS).back(), orlique::kExportFailed);
  EXPECT_TRUE(manager_->HasPendingChanges());
  card->letGo();
  manager_->CloseVolume();  // the converter's worker ends
  Deliver();                // and what it left for this thread is done while the manager lives
  platform::setCurrentFileSystem(nullptr);
}

TEST_F(SelectionManager, ACancelWhileTheWorkerTellsOfAProtectedCardEndsTheRun) {
  ASSERT_TRUE(OpenMap());
  RecordingPanel mainWindow;
  // The user cancels before this thread has seen the notice, and waits for the worker.
  EXPECT_FALSE(WriteInterruptedByANotice(mainWindow, [&] { manager_->CancelCopyAndDeleteMap(); }));
  // The notice still reaches the user, once.
  EXPECT_EQ(mainWindow.values(orlique::UM_CARD_WRITE_PROTECTED).size(), 1u);
  EXPECT_TRUE(manager_->HasPendingChanges());
}

TEST_F(SelectionManager, ClosingTheMapWhileTheWorkerTellsOfAProtectedCardEndsTheRun) {
  ASSERT_TRUE(OpenMap());
  RecordingPanel mainWindow;
  // The disc is taken out: the map closes, which waits for the worker.
  EXPECT_FALSE(WriteInterruptedByANotice(mainWindow, [&] { manager_->CloseVolume(); }));
  EXPECT_EQ(manager_->GetKDF2MapManager(), nullptr);
  EXPECT_EQ(mainWindow.values(orlique::UM_CARD_WRITE_PROTECTED).size(), 1u);
}

TEST_F(SelectionManager, ACancelWithoutAPanelClosesTheProgressDialog) {
  ASSERT_TRUE(OpenMap());
  Reserve(1, 1);
  platform::setCurrentFileSystem(std::make_shared<SlowCard>(platform::hostFileSystem()));
  RunOnWorker([&] {
    QMetaObject::invokeMethod(
        &panel_,
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
          manager_->SetNotifyWnd(nullptr);
          manager_->CancelCopyAndDeleteMap();
        },
        Qt::QueuedConnection);
    return manager_->CopyAndDeleteMap(&panel_);
  });
  platform::setCurrentFileSystem(nullptr);
  EXPECT_EQ(export_.result, orlique::kExportInterrupted);
  EXPECT_EQ(export_.progressClosed, 1);
}

TEST_F(SelectionManager, DamagedStartPositionFilesNeitherHangNorFailTheWrite) {
  ASSERT_TRUE(OpenMap());
  // Shorter than its fields, and shorter than the records it announces: both count as absent.
  for (const std::vector<std::uint8_t>& damaged :
       {std::vector<std::uint8_t>{1, 2, 3, 4, 5}, std::vector<std::uint8_t>(19 + 4, 0x7F)}) {
    PutStartFile(damaged);
    Reserve(1, 1, true);
    ASSERT_TRUE(Write());
    const LMPMapDat start = StartFile();
    EXPECT_EQ(StartFileBytes().size(), LMPMapDat::kFixedSize);
    EXPECT_EQ(start.valueC, 1);
    Reserve(1, 1, false);
    ASSERT_TRUE(Write());
  }
  // A folder where the file should be: the write of the maps still ends and succeeds.
  std::filesystem::remove(SelectionFixture::StartFile());
  std::filesystem::create_directories(SelectionFixture::StartFile() / "inside");
  Reserve(2, 2);
  EXPECT_TRUE(Write());
  EXPECT_EQ(export_.result, 0);
  EXPECT_FALSE(manager_->HasPendingChanges());
}

TEST_F(SelectionManager, AFailedStartEndsTheStepSoTheProgressDialogCloses) {
  export_.present = false;  // no card: the converter has no drive
  ASSERT_TRUE(OpenMap());
  manager_->SetCutPending();
  EXPECT_FALSE(CalculateSize());
  EXPECT_EQ(export_.result, orlique::kExportFailed);
  EXPECT_EQ(panel_.values(UM_EXPORT_PROGRESS).back(), orlique::kExportFailed);
  // No size was calculated: none is shown as if it were one (not "0 KB").
  EXPECT_EQ(panel_.values(UM_EXPORT_SIZE_STATE).back(), orlique::kSizeOutOfDate);
  EXPECT_TRUE(manager_->readingCardTiles());

  panel_.messages.clear();
  EXPECT_FALSE(Write());
  ASSERT_FALSE(panel_.messages.empty());
  EXPECT_EQ(panel_.messages.back(), (RecordingPanel::Message{UM_EXPORT_PROGRESS, 3, orlique::kExportFailed}));
}

TEST_F(SelectionManager, DeletingAllMapDataClearsTheCardAndTheEmptyFolders) {
  ASSERT_TRUE(OpenMap());
  Reserve(0, 1);
  ASSERT_TRUE(Write());
  ASSERT_TRUE(std::filesystem::exists(SelectionFixture::StartFile()));
  std::ofstream(CardPath("POSITION/VCTMAP/README.txt")) << "kept";
  Reserve(3, 0);
  Deliver();
  panel_.messages.clear();

  std::vector<platform::ui::MessageBoxRequest> boxes;
  platform::ui::ScopedMessageBoxHandler answer([&](const platform::ui::MessageBoxRequest& r) {
    boxes.push_back(r);
    return platform::ui::IDYES;
  });
  EXPECT_EQ(DeleteAllMapData(), MapDeletion::kDeleted);
  ASSERT_EQ(boxes.size(), 1u);
  // The whole text is upper-cased, the drive letter and the card's name with it.
  EXPECT_EQ(boxes[0].text, "ドライブ EのCARDEL内の地図データを\nすべて消去します。実行しますか？");
  EXPECT_EQ(boxes[0].caption, "削除の確認");
  EXPECT_FALSE(std::filesystem::exists(CardPath("POSITION/VCTMAP/QRVKDF2")));
  EXPECT_TRUE(std::filesystem::exists(CardPath("POSITION/VCTMAP/README.txt")));
  EXPECT_FALSE(std::filesystem::exists(CardPath("PALM"))) << "the empty folders above the file go too";
  EXPECT_FALSE(manager_->HasPendingChanges());
  Deliver();
  EXPECT_EQ(panel_.values(UM_EXPORT_SIZE_STATE), std::vector<platform::ui::LPARAM>{orlique::kSizeNothing});

  // Again: nothing is left to delete.
  boxes.clear();
  EXPECT_EQ(DeleteAllMapData(), MapDeletion::kNothingFound);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "ドライブEのCardel内には、\n削除するデータが見つかりません。");
  EXPECT_EQ(boxes[1].caption, "データがありません");
}

TEST_F(SelectionManager, DeletingAllMapDataOnAProtectedCardOrWithoutATurnDeletesNothing) {
  ASSERT_TRUE(OpenMap());
  Reserve(0, 1);
  ASSERT_TRUE(Write());
  Reserve(1, 0);
  RecordingPanel mainWindow;
  manager_->SetMainWindow(&mainWindow);
  int answered = 0;
  platform::ui::ScopedMessageBoxHandler answer([&](const platform::ui::MessageBoxRequest&) {
    ++answered;
    return answered == 1 ? platform::ui::IDNO : platform::ui::IDYES;
  });
  EXPECT_EQ(DeleteAllMapData(), MapDeletion::kDeclined);
  {
    testsupport::ScopedFileFault fault(card_.path(), EROFS);
    EXPECT_EQ(DeleteAllMapData(), MapDeletion::kWriteProtected);
  }
  EXPECT_EQ(mainWindow.values(orlique::UM_CARD_WRITE_PROTECTED).size(), 1u);
  export_.refuseTasks = true;
  EXPECT_EQ(DeleteAllMapData(), MapDeletion::kNotRun);
  EXPECT_TRUE(std::filesystem::exists(CardPath("POSITION/VCTMAP/QRVKDF2")));
  EXPECT_TRUE(std::filesystem::exists(SelectionFixture::StartFile()));
  EXPECT_TRUE(manager_->HasPendingChanges()) << "the reservations stay when nothing was deleted";
}

// With the card out of its drive nothing is looked for: a card that holds maps is not said to hold
// none. The user hears that no card is in the drive, and nothing changes: not the card, not the
// reservations. Also when the card goes between the question and the deletion.
TEST_F(SelectionManager, DeletingAllMapDataWithoutACardSaysSoAndChangesNothing) {
  ASSERT_TRUE(OpenMap());
  Reserve(0, 1);
  ASSERT_TRUE(Write());
  Reserve(1, 0);
  const std::filesystem::path out = card_.path().string() + ".out";
  std::vector<std::string> asked;
  platform::ui::ScopedMessageBoxHandler answer([&](const platform::ui::MessageBoxRequest& r) {
    asked.push_back(r.text.toStdString());
    return platform::ui::IDYES;
  });
  for (const bool noticed : {true, false}) {
    SCOPED_TRACE(noticed ? "the removal noticed" : "the removal not noticed yet");
    export_.present = !noticed;
    export_.noCardShown = 0;
    asked.clear();
    std::filesystem::rename(card_.path(), out);  // the card took its folder with it
    EXPECT_EQ(DeleteAllMapData(), MapDeletion::kNoCard);
    std::filesystem::rename(out, card_.path());
    EXPECT_EQ(export_.noCardShown, 1);
    EXPECT_EQ(asked.size(), noticed ? 0u : 1u) << "only the question, if anything";
    EXPECT_TRUE(std::filesystem::exists(CardPath("POSITION/VCTMAP/QRVKDF2")));
    EXPECT_TRUE(std::filesystem::exists(SelectionFixture::StartFile()));
    EXPECT_TRUE(manager_->HasPendingChanges());
  }
}

// A card holding only another disc's map (its own map folder and vendor record) and the
// start-position file beside it holds no map data of this disc's: deleting all map data deletes
// nothing, the start-position file included, and says that nothing was found.
TEST_F(SelectionManager, DeletingAllMapDataBesideAnotherDiscsMapKeepsTheStartPositionFile) {
  ASSERT_TRUE(OpenMap());
  Reserve(1, 1);
  ASSERT_TRUE(Write());
  ASSERT_TRUE(std::filesystem::exists(SelectionFixture::StartFile()));
  MoveTheMapToAnotherFolder(card_.path(), "OTHERMP");
  ASSERT_TRUE(manager_->Reopen());
  const testsupport::FolderContents card = testsupport::folderContents(card_.path());
  std::vector<platform::ui::MessageBoxRequest> boxes;
  platform::ui::ScopedMessageBoxHandler answer([&](const platform::ui::MessageBoxRequest& r) {
    boxes.push_back(r);
    return platform::ui::IDYES;
  });
  EXPECT_EQ(DeleteAllMapData(), MapDeletion::kNothingFound);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "ドライブEのCardel内には、\n削除するデータが見つかりません。");
  EXPECT_EQ(testsupport::changesBetween(card, testsupport::folderContents(card_.path())),
            std::vector<std::string>{});
}

// The card's vendor list with the record of another map folder after ours, dated.
std::vector<std::uint8_t> withOtherVendor(std::vector<std::uint8_t> list) {
  std::vector<std::uint8_t> record(256, 0);
  const std::string magic = "KDF2", code = "OTHER", name = "OTHER MAP";
  std::copy(magic.begin(), magic.end(), record.begin());
  record[4] = 1;  // version 256
  std::copy(code.begin(), code.end(), record.begin() + 6);
  std::copy(name.begin(), name.end(), record.begin() + 14);
  record[78] = 1;
  list[11] = static_cast<std::uint8_t>(list[11] + 1);
  list.insert(list.end(), record.begin(), record.end());
  return list;
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void putBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// With no map open the deletion leaves no record of the map folder in the card's vendor list, as
// a write that gives back every sheet does: the other maps' records stay, and the list goes with
// its last record.
TEST_F(SelectionManager, DeletingAllMapDataWithNoMapOpenWithdrawsTheFoldersVendorRecord) {
  const std::filesystem::path vendors = CardPath("POSITION/VCTMAP/VENDER.DAT");
  platform::ui::ScopedMessageBoxHandler answer(
      [](const platform::ui::MessageBoxRequest&) { return platform::ui::IDYES; });
  for (const bool withOther : {true, false}) {
    SCOPED_TRACE(withOther ? "beside another map folder" : "the card's only map folder");
    std::filesystem::remove_all(CardPath("POSITION"));
    ASSERT_TRUE(OpenMap());
    Reserve(0, 1);
    ASSERT_TRUE(Write());
    const std::vector<std::uint8_t> ours = fileBytes(vendors);
    ASSERT_EQ(ours.size(), 512u);
    if (withOther) putBytes(vendors, withOtherVendor(ours));
    manager_->CloseVolume();
    terrava_close(handle_);
    handle_ = -1;

    EXPECT_EQ(DeleteAllMapData(), MapDeletion::kDeleted);
    EXPECT_FALSE(std::filesystem::exists(CardPath("POSITION/VCTMAP/QRVKDF2")));
    ASSERT_EQ(std::filesystem::exists(vendors), withOther);
    if (withOther) {
      const std::vector<std::uint8_t> left = fileBytes(vendors);
      ASSERT_EQ(left.size(), 512u);
      EXPECT_EQ(left[11], 1) << "one record";
      const std::vector<std::uint8_t> other = withOtherVendor(ours);
      EXPECT_TRUE(std::equal(left.begin() + 256, left.end(), other.begin() + 512))
          << "the other map's record";
    }
  }
}

// The list keeps the date it had when it is written again without the folder's record.
TEST_F(SelectionManager, DeletingAllMapDataKeepsTheVendorListsDate) {
  const std::filesystem::path vendors = CardPath("POSITION/VCTMAP/VENDER.DAT");
  platform::ui::ScopedMessageBoxHandler answer(
      [](const platform::ui::MessageBoxRequest&) { return platform::ui::IDYES; });
  ASSERT_TRUE(OpenMap());
  Reserve(0, 1);
  ASSERT_TRUE(Write());
  std::vector<std::uint8_t> list = withOtherVendor(fileBytes(vendors));
  list[8] = 0x1A;  // 2013-01-01
  list[9] = 0x21;
  putBytes(vendors, list);
  manager_->CloseVolume();
  EXPECT_EQ(DeleteAllMapData(), MapDeletion::kDeleted);
  const std::vector<std::uint8_t> left = fileBytes(vendors);
  ASSERT_EQ(left.size(), 512u);
  EXPECT_EQ((std::vector<std::uint8_t>{left[8], left[9]}), (std::vector<std::uint8_t>{0x1A, 0x21}));
}

TEST_F(SelectionManager, ModesReachTheViewAndAGoneViewIsNotCalled) {
  ASSERT_TRUE(OpenMap());
  const int modes[][2] = {{0, orlique::SelectionView::kReserveMode},
                          {1, orlique::SelectionView::kEraseMode},
                          {3, orlique::SelectionView::kZoomMode},
                          {2, orlique::SelectionView::kScrollMode}};
  int previous = 2;
  for (const auto& [mode, viewMode] : modes) {
    EXPECT_EQ(manager_->SetSelectMode(mode), previous);
    EXPECT_EQ(view_.mode, viewMode);
    previous = mode;
  }
  EXPECT_EQ(manager_->SetSelectMode(7), 2);
  EXPECT_EQ(manager_->GetSelectMode(), 2);

  manager_->SetMapView(nullptr);
  EXPECT_TRUE(manager_->ResetReservations());
  EXPECT_EQ(view_.cleared, 0);
}

TEST_F(SelectionManager, AMapTheConverterRefusesOpensWithoutAConverter) {
  discbuilder::MapDiscSpec old = Recipe();
  old.label.minorVersion = 1;
  old.dpat2.reset();
  old.grid.detailSplit = 0;
  old.sheetBlocks.clear();
  EXPECT_FALSE(OpenMap(old));
  EXPECT_EQ(manager_->GetKDF2MapManager(), nullptr);
  EXPECT_FALSE(manager_->HasPendingChanges());
  EXPECT_TRUE(CalculateSize());
  EXPECT_FALSE(Write());
  // On the run's thread, as after a write.
  EXPECT_FALSE(testsupport::offTheWindowThread([&] { return manager_->WriteLMPMapDat(); }));
}

}  // namespace
}  // namespace apptest
