// Size calculations and card writes through the export panel's buttons: the steps in their
// order, the progress dialog's texts and percentages, capacity against the pending sizes,
// cancelling each step, a full, write-protected or removed card, and the end of the threads.

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "dialogs/card_drive_dialog.h"
#include "dialogs/export_progress_dialog.h"
#include "dialogs/export_wait_dialog.h"
#include "export_fixture.h"
#include "manager/suspend_lock.h"
#include "platform/device_watcher.h"
#include "platform/ui/device_change.h"
#include "platform/ui/dialog_template.h"
#include "testing/support/card_change.h"
#include "testing/support/card_images.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/held_gate.h"
#include "testing/support/held_write_probe.h"
#include "testing/support/parts_needed.h"

namespace convoyatest {
namespace {

using namespace convoya;
using testsupport::FileFault;
using testsupport::ScopedFileFault;

QString u8(const char* text) { return QString::fromUtf8(text); }

// A held write test is let go however the test ends, its look settled, and the card's file system
// given back, so that no look of one case reaches into the next.
struct ProbeLetGoAtEnd {
  testsupport::HeldWriteProbe& probe;
  ~ProbeLetGoAtEnd() {
    probe.gate.letGo();
    DataExportManagerImpl::instance().settleLooks();
    platform::setCurrentFileSystem(nullptr);
  }
};

class RunTest : public ExportTest {
 protected:
  RunTest() {
    card_ = mapCard('E');
    setSearchExport(&search_);
  }
  ~RunTest() override {
    map_.release();
    setSearchExport(nullptr);
  }

  void click(int button) { press(panel_, button); }
  ExportProgressDialog* progress() { return panel_->GetProgressDialog(); }
  QString progressText(int id) {
    return qobject_cast<QLabel*>(platform::ui::findControl(progress(), id))->text();
  }
  // Inside the progress dialog's modal loop: waits for the map run to reach its gate.
  void whenHeld(const std::function<void()>& action) {
    modal_ = [this, action](QDialog& dialog) {
      if (&dialog != progress()) return;
      ASSERT_TRUE(pumpUntil([this] { return map_.isHeld(); }));
      pump(20);
      action();
    };
  }

  std::filesystem::path card_;
  FakeSearchExport search_;
  DataExportPanel* panel_ = nullptr;
};

TEST_F(RunTest, WithNothingReservedNeitherButtonStartsARun) {
  panel_ = createBar();
  for (int button : {DataExportPanel::kCalculateButton, DataExportPanel::kWriteButton}) {
    boxes_.clear();
    click(button);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, u8("予約項目が指定されていません。"));
    EXPECT_EQ(boxes_[0].caption, u8("予約項目の確認"));
  }
  EXPECT_FALSE(manager().hasRunThreads());
  EXPECT_EQ(map_.sizeRuns, 0);
}

TEST_F(RunTest, WithoutACardOrWithTheDiscKindConflictNothingStarts) {
  map_.pending = true;
  panel_ = createBar();
  manager().SetErrorShown(1);
  boxes_.clear();
  click(DataExportPanel::kCalculateButton);
  click(DataExportPanel::kWriteButton);
  EXPECT_TRUE(boxes_.empty());  // nothing at all is shown
  EXPECT_FALSE(manager().hasRunThreads());

  manager().SetErrorShown(0);
  manager().SetCardDrive('F', false);
  click(DataExportPanel::kCalculateButton);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u8("指定したドライブに記録可能なCardelがありません。"));
  EXPECT_EQ(boxes_[0].caption, u8("Cardel未挿入"));
  EXPECT_EQ(labelText(DataExportPanel::kCapacity), u8("未挿入"));
  EXPECT_EQ(manager().capacity(), 0);
  EXPECT_EQ(map_.sizeRuns, 0);
}

TEST_F(RunTest, ASizeCalculationShowsItsStepAndTheSizesAgainstTheCapacity) {
  ScopedFileFault space(card_, FileFault{0, 100ull * 1024 * 1024});
  map_.pending = true;
  map_.hold = true;
  search_.addressExport = true;
  panel_ = createBar();
  EXPECT_EQ(labelText(DataExportPanel::kCapacity), u8("95.0 MB"));  // 95 % of the free space
  EXPECT_EQ(manager().capacity(), 97280ll * 1024);

  whenHeld([&] {
    EXPECT_EQ(progressText(ExportProgressDialog::kStatusText), u8("地図データを計算しています..."));
    EXPECT_EQ(progressText(ExportProgressDialog::kPercentText), u8("進行状況：　25 %"));  // 50 of 2 steps
    EXPECT_EQ(labelText(DataExportPanel::kMapSize), u8("計算中..."));
    EXPECT_EQ(labelText(DataExportPanel::kTotalSize), u8("計算中..."));
    EXPECT_TRUE(manager().IsExporting());
    EXPECT_TRUE(manager().isBusy());
    map_.release();
  });
  click(DataExportPanel::kCalculateButton);
  EXPECT_FALSE(manager().IsExporting());
  EXPECT_EQ(search_.steps, (std::vector<int>{kStepAddressSize, kStepFacilitySize}));
  EXPECT_EQ(labelText(DataExportPanel::kMapSize), u8("4.0 MB"));
  EXPECT_EQ(labelText(DataExportPanel::kAddressSize), u8("2.0 MB"));
  EXPECT_EQ(labelText(DataExportPanel::kFacilitySize), u8("0 KB"));
  EXPECT_EQ(labelText(DataExportPanel::kTotalSize), u8("6.0 MB"));
  // The sum became final with the second real size: the manager has it and is idle.
  EXPECT_EQ(manager().neededSize(), 6.0 * 1024 * 1024);
  EXPECT_FALSE(manager().isBusy());
  EXPECT_EQ(main_->count(UM_WRITE_COMPLETED), 0);
}

TEST_F(RunTest, AWriteRunsItsStepsInOrderAndReportsCompletionOnce) {
  map_.pending = true;
  search_.addressExport = true;
  search_.addressDelete = true;
  map_.writeTarget = card_ / "MAP.DAT";
  panel_ = createBar();
  std::vector<QString> texts;
  click(DataExportPanel::kWriteButton);
  EXPECT_EQ(map_.sizeRuns, 1);
  EXPECT_EQ(map_.writeRuns, 1);
  EXPECT_EQ(search_.steps, (std::vector<int>{kStepAddressSize, kStepFacilitySize, kStepAddressDelete,
                                             kStepFacilityDelete, kStepAddressWrite, kStepFacilityWrite}));
  EXPECT_TRUE(std::filesystem::exists(card_ / "MAP.DAT"));
  // Every written kind shows 0 bytes now.
  EXPECT_EQ(labelText(DataExportPanel::kMapSize), u8("0 KB"));
  EXPECT_EQ(labelText(DataExportPanel::kAddressSize), u8("0 KB"));
  pump(50);
  EXPECT_EQ(main_->count(UM_WRITE_COMPLETED), 1);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(RunTest, AFullCardInterruptsEveryPendingExportAndWritesNothing) {
  map_.pending = true;
  map_.writeTarget = card_ / "MAP.DAT";
  panel_ = createBar();
  {
    ScopedFileFault full(card_, ENOSPC);
    manager().RefreshCapacity();
    click(DataExportPanel::kWriteButton);
  }
  EXPECT_EQ(map_.writeRuns, 0);
  EXPECT_FALSE(std::filesystem::exists(card_ / "MAP.DAT"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u8("Cardelの空き容量が足りません。"));
  EXPECT_EQ(boxes_[0].caption, u8("空き容量不足"));
  EXPECT_FALSE(panel_->capacityShortage());
  pump(50);
  EXPECT_EQ(main_->count(UM_WRITE_COMPLETED), 0);
}

TEST_F(RunTest, TheCapacityMayEqualTheNeededSizeButNotFallShortOfIt) {
  // 4 MB of maps and 2 MB of address data; the capacity is 95 % of the free kilobytes, truncated.
  struct Case {
    std::uint64_t freeKilobytes;
    bool written;
  };
  panel_ = createBar();
  for (const Case c : {Case{6467, false}, Case{6468, true}}) {  // 6143 KB and 6144 KB
    SCOPED_TRACE(c.freeKilobytes);
    map_.pending = true;
    search_.addressExport = true;
    boxes_.clear();
    ScopedFileFault space(card_, FileFault{0, c.freeKilobytes * 1024});
    manager().RefreshCapacity();
    click(DataExportPanel::kWriteButton);
    EXPECT_EQ(manager().capacity(), (c.written ? 6144 : 6143) * 1024ll);
    EXPECT_EQ(map_.writeRuns, c.written ? 1 : 0);
    EXPECT_EQ(boxes_.size(), c.written ? 0u : 1u);
  }
}

// The room a write needs is compared with the room on the card it starts on, measured as it
// starts: space taken on the card since the bar last showed it is not counted as free.
TEST_F(RunTest, AWriteMeasuresTheRoomOnItsCardAsItStarts) {
  panel_ = createBar();
  manager().settleLooks();
  map_.pending = true;
  ScopedFileFault space(card_, FileFault{0, std::uint64_t{1024}});
  click(DataExportPanel::kWriteButton);
  EXPECT_EQ(map_.writeRuns, 0);
  EXPECT_EQ(manager().capacity(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, u8("空き容量不足"));
}

TEST_F(RunTest, AShortageEndsAWriteOfSearchDataAloneAtItsWriteStep) {
  // Without maps pending, only the interruption of the search-data step ends the progress dialog.
  panel_ = createBar();
  ScopedFileFault space(card_, FileFault{0, std::uint64_t{1024}});
  manager().RefreshCapacity();
  for (const bool address : {true, false}) {
    SCOPED_TRACE(address ? "address data" : "facility data");
    search_.addressExport = address;
    search_.facilityExport = !address;
    search_.steps.clear();
    boxes_.clear();
    click(DataExportPanel::kWriteButton);
    EXPECT_EQ(search_.steps, (std::vector<int>{kStepAddressSize, kStepFacilitySize}));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, u8("Cardelの空き容量が足りません。"));
  }
}

TEST_F(RunTest, AWriteProtectedCardIsReportedAndNotWritten) {
  map_.pending = true;
  ScopedFileFault readOnly(card_, EROFS);
  panel_ = createBar();
  EXPECT_EQ(main_->count(UM_CARD_WRITE_PROTECTED), 1);  // at the start choice
  EXPECT_TRUE(manager().IsCardWriteProtected());
  click(DataExportPanel::kWriteButton);
  EXPECT_EQ(main_->count(UM_CARD_WRITE_PROTECTED), 2);
  EXPECT_EQ(map_.sizeRuns, 0);
  EXPECT_FALSE(manager().hasRunThreads());
}

// The write test's result belongs to the card it tested. A write-protected card taken out and a
// card put in whose own test is slow to come back: a write pressed meanwhile waits for that test
// behind the card-reading wait dialog, then runs on a writable card, or tells once that the card
// is write-protected.
TEST_F(RunTest, AWritePressedBeforeTheWriteTestOfACardPutInCameBackWaitsForIt) {
  map_.pending = true;
  {
    ScopedFileFault readOnly(card_, EROFS);
    panel_ = createBar();
  }
  ASSERT_TRUE(manager().IsCardWriteProtected());
  const platform::DeviceNotice arrival{platform::DBT_DEVICEARRIVAL, platform::DBT_DEVTYP_VOLUME, 1u << 4};
  struct Case {
    const char* card;
    int error;
    int writeRuns;
    int protectedBoxes;
  };
  for (const Case c : {Case{"writable", 0, 1, 0}, Case{"write-protected", EROFS, 0, 1}}) {
    SCOPED_TRACE(c.card);
    map_.pending = true;
    {
      ScopedFileFault removed(card_, ENOMEDIUM);
      seeTheCardNow();
    }
    ASSERT_FALSE(manager().IsCardPresent());
    const auto probe = std::make_shared<testsupport::HeldWriteProbe>(c.error);
    platform::setCurrentFileSystem(probe);
    const ProbeLetGoAtEnd letGo{*probe};
    platform::ui::broadcastDeviceNotice(arrival);
    ASSERT_TRUE(pumpUntil([&] { return probe->gate.held(); }));
    ASSERT_TRUE(manager().IsCardPresent());
    // Let go once the write waits for it on the screen.
    bool waitShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (manager().waitDialog() && manager().waitDialog()->isVisible()) {
        waitShown = true;
        probe->gate.letGo();
      }
    });
    watch.start(20);
    const int writeRuns = map_.writeRuns;
    const int protectedBoxes = main_->count(UM_CARD_WRITE_PROTECTED);
    click(DataExportPanel::kWriteButton);
    watch.stop();
    EXPECT_TRUE(waitShown) << "the write did not wait for the test";
    EXPECT_EQ(map_.writeRuns - writeRuns, c.writeRuns);
    EXPECT_EQ(main_->count(UM_CARD_WRITE_PROTECTED) - protectedBoxes, c.protectedBoxes);
  }
}

// A write test of the card before, come back after the card was read in anew, is of no card in
// the drive: the write waits for the test of the card read in, and runs as that one finds it.
TEST_F(RunTest, AWriteTestOfTheCardBeforeIsNotTakenForTheCardReadInMeanwhile) {
  map_.pending = true;
  panel_ = createBar();
  const auto probe = std::make_shared<testsupport::HeldWriteProbe>(EROFS);
  platform::setCurrentFileSystem(probe);
  const ProbeLetGoAtEnd letGo{*probe};
  manager().testTheCard(nullptr);
  ASSERT_TRUE(pumpUntil([&] { return probe->gate.held(); }));
  // The drive chosen again: the card is read in anew, and writable.
  manager().SetCardDrive('E', true);
  probe->error = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (manager().waitDialog() && manager().waitDialog()->isVisible()) probe->gate.letGo();
  });
  watch.start(20);
  click(DataExportPanel::kWriteButton);
  EXPECT_EQ(map_.writeRuns, 1);
  EXPECT_EQ(main_->count(UM_CARD_WRITE_PROTECTED), 0);
}

// What the user reserved and the card drive: a new export bar (a map opened again, marks for
// deletion on the card kept from the map before) takes the stored drive and tells nothing; the
// drive chosen again in the drive dialog releases what was reserved, and says so.
TEST_F(RunTest, OnlyTheDriveChosenInTheDialogTellsThatTheReservationsWent) {
  search_.addressDelete = true;
  panel_ = createBar();
  EXPECT_EQ(main_->count(UM_CARD_REMOVED), 0);
  map_.pending = true;
  modal_ = [](QDialog& dialog) {
    if (auto* drives = dynamic_cast<CardDriveDialog*>(&dialog)) {
      // The card's drive, chosen again with its folder another now (a card mounted elsewhere).
      QTest::keyClick(drives, Qt::Key_Return);
    }
  };
  const auto other = root_ / "other";
  std::filesystem::create_directories(other);
  std::ofstream(other / "CARDEL.IND") << "card";
  setDrives("E=removable:" + other.string());
  manager().ShowDriveDialog(0);
  manager().settleLooks();
  ASSERT_EQ(main_->count(UM_CARD_REMOVED), 1);
  EXPECT_EQ(main_->wParams.back(), kReservationsReleasedForAnotherDrive);
}

// Cancelling: the map size (step 0) and the map write (step 3) in a real run.
TEST_F(RunTest, CancellingTheMapSizeLeavesItNotCalculated) {
  map_.pending = true;
  map_.hold = true;
  panel_ = createBar();
  whenHeld([&] {
    QTest::mouseClick(qobject_cast<QPushButton*>(
                          platform::ui::findControl(progress(), ExportProgressDialog::kCancelButton)),
                      Qt::LeftButton);
    EXPECT_EQ(progressText(ExportProgressDialog::kStatusText), u8("処理を中断しています..."));
  });
  click(DataExportPanel::kCalculateButton);
  EXPECT_EQ(map_.sizeCancels, 1);
  EXPECT_EQ(labelText(DataExportPanel::kMapSize), u8("未計算"));
  EXPECT_FALSE(manager().isBusy());
  EXPECT_FALSE(manager().IsInterrupted());  // reset when the dialog closed
}

TEST_F(RunTest, CancellingTheSizeRecalculationOfAWriteSkipsTheWrite) {
  map_.pending = true;
  map_.hold = true;
  search_.addressExport = true;
  panel_ = createBar();
  whenHeld([&] { DataExportManager::GetSoleInstance().CancelExport(); });
  click(DataExportPanel::kWriteButton);
  EXPECT_EQ(map_.sizeCancels, 1);
  EXPECT_EQ(map_.writeRuns, 0);
  // The search steps see the interruption and do nothing.
  EXPECT_TRUE(search_.steps.empty());
  pump(50);
  EXPECT_EQ(main_->count(UM_WRITE_COMPLETED), 0);
}

TEST_F(RunTest, CancellingTheMapWrite) {
  map_.pending = true;
  map_.writeRun.progress = {10};
  panel_ = createBar();
  map_.holdWrite = true;  // the write step stops at its gate
  modal_ = [this](QDialog& dialog) {
    if (&dialog != progress()) return;
    ASSERT_TRUE(pumpUntil([this] { return map_.isHeld() && map_.writeRuns == 1; }));
    pump(20);
    EXPECT_EQ(progressText(ExportProgressDialog::kStatusText), u8("地図データを書き込んでいます..."));
    manager().CancelExport();
  };
  map_.sizeRun.progress = {};
  click(DataExportPanel::kWriteButton);
  EXPECT_EQ(map_.writeCancels, 1);
  EXPECT_EQ(map_.sizeCancels, 0);
  pump(50);
  EXPECT_EQ(main_->count(UM_WRITE_COMPLETED), 0);
}

// A map write the user cancelled that was done on the card all the same (its last tile made before
// the cancel came) is told done, and the run's steps after it do not run: with search data still to
// write, the run ends there as interrupted; without, it ends done.
TEST_F(RunTest, AMapWriteDoneAfterItsCancelStopsTheStepsAfterIt) {
  panel_ = createBar();
  for (const bool searchData : {true, false}) {
    SCOPED_TRACE(searchData ? "with search data to write" : "with the map alone");
    map_.pending = true;
    map_.writeRun.progress = {10};
    map_.sizeRun.progress = {};
    map_.holdWrite = true;
    map_.writeDoneWhenCancelled = true;
    search_.addressExport = searchData;
    search_.steps.clear();
    const int completed = main_->count(UM_WRITE_COMPLETED);
    modal_ = [this](QDialog& dialog) {
      if (&dialog != progress()) return;
      // Cancelled once the dialog shows the write under way.
      ASSERT_TRUE(pumpUntil([this] {
        return map_.isHeld() &&
               progressText(ExportProgressDialog::kStatusText) == u8("地図データを書き込んでいます...");
      }));
      manager().CancelExport();
    };
    click(DataExportPanel::kWriteButton);
    pump(50);
    EXPECT_EQ(std::count(search_.steps.begin(), search_.steps.end(), kStepAddressWrite), 0);
    EXPECT_EQ(main_->count(UM_WRITE_COMPLETED) - completed, searchData ? 0 : 1);
    EXPECT_EQ(labelText(DataExportPanel::kMapSize), u8("0 KB"));  // the map written
  }
}

// A write whose map step fails or is interrupted (the card filled) ends there, as a size run
// does: no search-data step after it runs unseen, and the run, its thread included, is over when
// the button's click returns. The next run starts as a run of its own.
TEST_F(RunTest, AWriteEndsAtItsFirstFailedStep) {
  panel_ = createBar();
  for (const int end : {kResultFailed, kResultInterrupted}) {
    SCOPED_TRACE(end);
    map_.pending = true;
    map_.writeRun.end = end;
    search_.addressExport = true;
    search_.steps.clear();
    click(DataExportPanel::kWriteButton);
    EXPECT_FALSE(manager().isRunning());
    // The deletions come before the maps; the search-data writes after them do not run.
    EXPECT_EQ(search_.steps, (std::vector<int>{kStepAddressSize, kStepFacilitySize, kStepAddressDelete,
                                               kStepFacilityDelete}));

    search_.steps.clear();
    click(DataExportPanel::kCalculateButton);
    EXPECT_EQ(search_.steps, (std::vector<int>{kStepAddressSize, kStepFacilitySize}));
    EXPECT_EQ(labelText(DataExportPanel::kAddressSize), u8("2.0 MB"));
    EXPECT_FALSE(manager().IsInterrupted());
  }
  pump(50);
  EXPECT_EQ(main_->count(UM_WRITE_COMPLETED), 0);
}

// A map size that fails closes the dialog with the failure; the run ends there, whichever button
// started it: no search-data step runs unseen, nothing waits for a sum that will never come, and
// the next run meets nothing of it.
TEST_F(RunTest, AFailedMapSizeEndsTheRun) {
  panel_ = createBar();
  for (const int button : {DataExportPanel::kWriteButton, DataExportPanel::kCalculateButton}) {
    SCOPED_TRACE(button);
    map_.pending = true;
    map_.sizeRun = {{50}, kResultFailed, -1};
    search_.addressExport = true;
    search_.steps.clear();
    boxes_.clear();
    click(button);
    EXPECT_FALSE(manager().IsExporting());
    ASSERT_TRUE(pumpUntil([&] { return !manager().isRunning(); })) << "the run still waits";
    EXPECT_TRUE(search_.steps.empty());
    EXPECT_EQ(map_.writeRuns, 0);
    EXPECT_FALSE(manager().isBusy());

    map_.sizeRun = {{50}, kResultDone, 4 * 1024 * 1024};
    click(DataExportPanel::kCalculateButton);
    EXPECT_EQ(search_.steps, (std::vector<int>{kStepAddressSize, kStepFacilitySize}));
    EXPECT_EQ(labelText(DataExportPanel::kTotalSize), u8("6.0 MB"));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(manager().IsInterrupted());
  }
  pump(50);
  EXPECT_EQ(main_->count(UM_WRITE_COMPLETED), 0);
}

TEST_F(RunTest, EachStepIsCancelledThroughItsExporterAndTheWaitForSizesEnds) {
  const std::pair<int, std::array<int, 3>> cases[] = {
      // step, {map size cancels, map write cancels, search cancels}
      {kStepMapSize, {1, 0, 0}},       {kStepAddressSize, {0, 0, 1}},    {kStepFacilitySize, {0, 0, 1}},
      {kStepMapWrite, {0, 1, 0}},      {kStepAddressWrite, {0, 0, 1}},   {kStepFacilityWrite, {0, 0, 1}},
      {kStepAddressDelete, {0, 0, 0}}, {kStepFacilityDelete, {0, 0, 0}}, {42, {0, 0, 0}},
  };
  for (const auto& [step, expected] : cases) {
    map_.sizeCancels = map_.writeCancels = search_.cancels = 0;
    manager().SetIdle(false);
    manager().CancelStep(step);
    EXPECT_EQ(map_.sizeCancels, expected[0]) << step;
    EXPECT_EQ(map_.writeCancels, expected[1]) << step;
    EXPECT_EQ(search_.cancels, expected[2]) << step;
    EXPECT_FALSE(manager().isBusy()) << step;
  }
}

TEST_F(RunTest, ASearchDataFailureEndsTheRunAtItsStep) {
  map_.pending = true;
  search_.addressExport = true;
  search_.throwAtStep = kStepAddressSize;
  panel_ = createBar();
  click(DataExportPanel::kCalculateButton);  // returns: the dialog learnt of the end
  EXPECT_EQ(search_.steps, std::vector<int>{kStepAddressSize});
  EXPECT_FALSE(manager().IsExporting());
}

TEST_F(RunTest, ACardRemovedDuringAWriteEndsTheRunWithItsError) {
  map_.pending = true;
  map_.writeTarget = card_ / "MAP.DAT";
  map_.sizeRun.progress = {};
  panel_ = createBar();
  QString status;
  std::unique_ptr<ScopedFileFault> removed;
  map_.holdWrite = true;
  modal_ = [&](QDialog& dialog) {
    if (&dialog != progress()) return;
    ASSERT_TRUE(pumpUntil([this] { return map_.isHeld() && map_.writeRuns == 1; }));
    // The card goes while the write runs, and the system says so.
    removed = std::make_unique<ScopedFileFault>(card_, ENOMEDIUM);
    platform::ui::broadcastDeviceNotice(
        {platform::DBT_DEVICEREMOVECOMPLETE, platform::DBT_DEVTYP_VOLUME, 1u << 4});
    ASSERT_TRUE(pumpUntil([this] { return !manager().IsCardPresent(); }));
    // The exporters hear of it only after the run.
    EXPECT_TRUE(map_.driveCalls.empty());
    map_.release();
    ASSERT_TRUE(pumpUntil([&] { return progress()->GetState() == kStateFailed; }));
    status = progressText(ExportProgressDialog::kStatusText);
  };
  map_.driveCalls.clear();
  click(DataExportPanel::kWriteButton);
  EXPECT_EQ(status, u8("処理に失敗しました。"));
  EXPECT_FALSE(manager().IsExporting());
  EXPECT_EQ(map_.driveCalls, std::vector<std::string>{"E out"});
  EXPECT_EQ(search_.driveCalls.back(), "removed E");
  EXPECT_EQ(labelText(DataExportPanel::kCapacity), u8("未挿入"));
  pump(50);
  EXPECT_EQ(main_->count(UM_WRITE_COMPLETED), 0);
}

// A step still at work after it reported its failure (its dialog closes on the failure): the card
// it works on stays the run's until its thread has ended. A look at the card meanwhile tells the
// exporters nothing of its removal, and the run's end waits for the thread before they hear of it.
TEST_F(RunTest, ARunHoldsItsCardUntilItsThreadHasEnded) {
  search_.addressExport = true;
  testsupport::HeldGate stillAtWork;
  search_.gate = [&](int step) {
    if (step != kStepAddressWrite) return true;
    platform::ui::postMessage(search_.notify, UM_EXPORT_PROGRESS, step, kResultFailed);
    stillAtWork.holdHere();
    throw SrchDataExportException{1100, "ProcessAbort"};
  };
  panel_ = createBar();
  search_.driveCalls.clear();
  // The run without its dialog and its panel's sum of the sizes: its end is the test's call.
  int started = -1;
  manager().StartWrite([&](int n) { started = n; });
  ASSERT_TRUE(pumpUntil([&] { return started >= 0; }));
  ASSERT_GT(started, 0);
  manager().SetIdle(true);
  ASSERT_TRUE(pumpUntil([&] { return stillAtWork.held(); }));

  ScopedFileFault removed(card_, ENOMEDIUM);
  platform::ui::broadcastDeviceNotice(
      {platform::DBT_DEVICEREMOVECOMPLETE, platform::DBT_DEVTYP_VOLUME, 1u << 4});
  ASSERT_TRUE(pumpUntil([this] { return !manager().IsCardPresent(); }));
  EXPECT_TRUE(search_.driveCalls.empty()) << "a look told the exporters while the step worked";

  // The run's end, as its dialog closes, waits for the step still at work; the exporters hear of
  // the pull once the step has ended.
  manager().runEnded();
  pump();
  EXPECT_TRUE(search_.driveCalls.empty()) << "told before the step ended";
  stillAtWork.letGo();
  ASSERT_TRUE(pumpUntil([&] { return !manager().isRunning() && !search_.driveCalls.empty(); }));
  EXPECT_EQ(search_.driveCalls, std::vector<std::string>{"removed E"});
}

// Letters move when a disk comes or goes: a disk mounted while the program runs may take the
// card's letter. The card drive follows the folder it was chosen for, and its old letter, which
// names another disk now, is never written to, whether the letters move between runs or during
// one.
TEST_F(RunTest, TheCardDriveFollowsItsFolderAndAnotherDiskAtItsLetterIsNeverWritten) {
  const auto disk = root_ / "usb-disk";
  std::filesystem::create_directories(disk);
  std::ofstream(disk / "MAP.DAT") << "the disk's own file of that name";
  const auto diskNow = [&] {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(disk))
      entries.push_back(entry.path().string());
    std::ifstream in(disk / "MAP.DAT", std::ios::binary);
    entries.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
    return entries;
  };
  const std::vector<std::string> diskAsItWas = diskNow();
  const auto diskUnchanged = [&] { return diskNow() == diskAsItWas; };
  const platform::DeviceNotice arrival{platform::DBT_DEVICEARRIVAL, platform::DBT_DEVTYP_VOLUME,
                                       (1u << 4) | (1u << 5)};
  ScopedFileFault cardSpace(card_, FileFault{0, 1000ull * 1024});
  ScopedFileFault diskSpace(disk, FileFault{0, 10000ull * 1024});
  map_.sizeRun.size = 100 * 1024;  // room for it on the card
  map_.pending = true;
  map_.writeOnCard = "\\MAP.DAT";
  panel_ = createBar();
  ASSERT_EQ(manager().GetDriveLetter(), 'E');

  // Between runs: the disk takes E:, the card moves on to F:.
  setDrives("E=removable:" + disk.string() + ";F=removable:" + card_.string());
  platform::ui::broadcastDeviceNotice(arrival);
  EXPECT_TRUE(pumpUntil([&] { return manager().GetDriveLetter() == 'F' && manager().IsCardPresent(); }));
  seeTheCardNow();
  EXPECT_EQ(panel_->driveDisplayText(), u8("F:"));
  EXPECT_EQ(labelText(DataExportPanel::kCapacity), u8("950 KB"));
  click(DataExportPanel::kWriteButton);
  EXPECT_EQ(map_.writeRuns, 1);
  EXPECT_TRUE(std::filesystem::exists(card_ / "MAP.DAT"));
  EXPECT_TRUE(diskUnchanged());

  // The card's folder gone, and its letter names the disk: the card is out.
  map_.pending = true;
  setDrives("F=removable:" + disk.string());
  platform::ui::broadcastDeviceNotice(arrival);
  EXPECT_TRUE(pumpUntil([&] { return !manager().IsCardPresent(); }));
  seeTheCardNow();
  EXPECT_EQ(labelText(DataExportPanel::kCapacity), u8("未挿入"));
  boxes_.clear();
  click(DataExportPanel::kWriteButton);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, u8("Cardel未挿入"));
  EXPECT_EQ(map_.writeRuns, 1);
  EXPECT_TRUE(diskUnchanged());

  // The card's folder back, at E: again: followed there.
  setDrives("E=removable:" + card_.string() + ";F=removable:" + disk.string());
  platform::ui::broadcastDeviceNotice(arrival);
  EXPECT_TRUE(pumpUntil([&] { return manager().GetDriveLetter() == 'E' && manager().IsCardPresent(); }));
  seeTheCardNow();

  // During a run, before the system tells of the change: the run holds its card, and its write
  // by the old letter's path goes on to the card, now at F:; the disk now at E: is not touched.
  std::filesystem::remove(card_ / "MAP.DAT");
  map_.pending = true;
  map_.holdWrite = true;
  modal_ = [&](QDialog& dialog) {
    if (&dialog != progress()) return;
    ASSERT_TRUE(pumpUntil([this] { return map_.isHeld() && map_.writeRuns == 2; }));
    setDrives("E=removable:" + disk.string() + ";F=removable:" + card_.string());
    map_.release();
  };
  click(DataExportPanel::kWriteButton);
  EXPECT_EQ(map_.writeRuns, 2);
  pump(50);
  EXPECT_EQ(main_->count(UM_WRITE_COMPLETED), 2);
  EXPECT_TRUE(diskUnchanged());
  EXPECT_TRUE(std::filesystem::exists(card_ / "MAP.DAT"));
}

// A run holds the card once, as it begins: every step of a write, on the run's thread or on the
// threads its steps start, works on that one hold, and so does a size calculation.
TEST_F(RunTest, EveryStepOfARunWorksOnOneHoldOfTheCard) {
  map_.pending = true;
  search_.addressExport = true;
  search_.addressDelete = true;
  panel_ = createBar();
  for (const int button : {DataExportPanel::kCalculateButton, DataExportPanel::kWriteButton}) {
    SCOPED_TRACE(button == DataExportPanel::kWriteButton ? "a write" : "a size calculation");
    map_.holds.clear();
    search_.holds.clear();
    click(button);
    std::vector<std::shared_ptr<const platform::CardHold>> holds = map_.holds;
    holds.insert(holds.end(), search_.holds.begin(), search_.holds.end());
    ASSERT_FALSE(holds.empty());
    for (const auto& hold : holds) {
      ASSERT_NE(hold, nullptr);
      EXPECT_EQ(hold, holds.front());
      EXPECT_TRUE(hold->held());
      EXPECT_EQ(hold->letter(), 'E');
      EXPECT_EQ(hold->root(), card_);
    }
  }
  // The run lets the card go as it ends: only these records keep the hold.
  const auto records = static_cast<long>(map_.holds.size() + search_.holds.size());
  EXPECT_TRUE(pumpUntil([&] { return map_.holds.front().use_count() == records; }));
}

// The card checked as a write begins is the card the write works on: another card put in its
// place between the check and the run's first step is never touched; the write goes on with its
// own card wherever that is now.
TEST_F(RunTest, TheCardCheckedAtTheStartIsTheCardTheRunWorksOn) {
  namespace fs = std::filesystem;
  map_.writeOnCard = "\\MAP.DAT";
  panel_ = createBar();
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  std::ofstream(other / "CARDEL.IND") << "card";
  std::ofstream(other / "MAP.DAT") << "the other card's own";
  const testsupport::FolderContents otherBefore = testsupport::folderContents(other);
  map_.pending = true;
  // Asked once the card is checked, before the run's thread starts.
  map_.whenPendingAsked = [&] {
    fs::rename(card_, root_ / "first");
    fs::rename(other, card_);
  };
  click(DataExportPanel::kWriteButton);
  ASSERT_EQ(map_.writeRuns, 1);
  EXPECT_EQ(testsupport::changesBetween(otherBefore, testsupport::folderContents(card_)),
            std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(root_ / "first" / "MAP.DAT"));
}

// Another card put where the card was while no run goes, with no notice of it (a folder renamed
// in its place, or a card swapped within the moment between two looks): the card in the drive is
// looked at at every presence check, every device notice and the start of every run. It is not
// the card read: the exporters hear of a card taken out and another put in (which resets what was
// reserved for the first card, the user told so), no run starts on it, and it is left byte for
// byte as it was.
TEST_F(RunTest, ACardSwappedBetweenRunsIsNoticedAtEveryLookAndNeverWritten) {
  namespace fs = std::filesystem;
  // Two cards whose files have the same names; the vendor lists tell them apart.
  const fs::path away = root_ / "away";
  fs::create_directories(away / "POSITION" / "VCTMAP");
  std::ofstream(card_ / "MAP.DAT") << "card one's own file";
  std::ofstream(away / "CARDEL.IND") << "card";
  std::ofstream(away / "MAP.DAT") << "card two's own file";
  fs::create_directories(card_ / "POSITION" / "VCTMAP");
  std::ofstream(card_ / "POSITION" / "VCTMAP" / "VENDER.DAT") << "card one";
  std::ofstream(away / "POSITION" / "VCTMAP" / "VENDER.DAT") << "card two";
  const auto swap = [&] {
    fs::rename(card_, root_ / "swapping");
    fs::rename(away, card_);
    fs::rename(root_ / "swapping", away);
  };
  map_.writeOnCard = "\\MAP.DAT";
  panel_ = createBar();
  ASSERT_TRUE(manager().IsCardPresent());

  bool taskRan = false;
  struct Look {
    const char* name;
    std::function<void()> look;
  };
  const Look looks[] = {
      {"the presence poll", [&] { seeTheCardNow(); }},
      {"a device notice",
       [&] {
         platform::ui::broadcastDeviceNotice(
             {platform::DBT_DEVICEARRIVAL, platform::DBT_DEVTYP_VOLUME, 1u << 6});
         ASSERT_TRUE(pumpUntil([&] { return !map_.driveCalls.empty(); }));
         manager().settleLooks();
       }},
      {"the write button", [&] { click(DataExportPanel::kWriteButton); }},
      {"the size button", [&] { click(DataExportPanel::kCalculateButton); }},
      {"a deletion",
       [&] {
         manager().RunModalTask(
             DataExportManager::kWaitDeletingData,
             [](void* ran) -> unsigned {
               *static_cast<bool*>(ran) = true;
               DataExportManager::GetSoleInstance().EndModalTask();
               return 0;
             },
             &taskRan);
         manager().settleLooks();
       }},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    map_.pending = true;
    search_.addressExport = true;
    swap();
    const testsupport::FolderContents before = testsupport::folderContents(card_);
    map_.driveCalls.clear();
    search_.driveCalls.clear();
    boxes_.clear();
    const std::size_t told = main_->messages.size();
    look.look();
    EXPECT_EQ(map_.driveCalls, (std::vector<std::string>{"E out", "E 1"}));
    EXPECT_EQ(search_.driveCalls, (std::vector<std::string>{"removed E", "set E 1"}));
    EXPECT_EQ(map_.writeRuns, 0);
    EXPECT_EQ(map_.sizeRuns, 0);
    EXPECT_FALSE(taskRan);
    EXPECT_EQ(testsupport::changesBetween(before, testsupport::folderContents(card_)),
              std::vector<std::string>{});
    // What was reserved went with the card read: the user is told so, and a button pressed then
    // says nothing more. A deletion asked for the card that went is refused and told as such.
    EXPECT_TRUE(boxes_.empty());
    std::vector<platform::ui::WPARAM> removals;
    for (std::size_t i = told; i < main_->messages.size(); ++i)
      if (main_->messages[i] == UM_CARD_REMOVED) removals.push_back(main_->wParams[i]);
    std::vector<platform::ui::WPARAM> expected{kReservationsReleasedForAnotherCard};
    if (std::string(look.name) == "a deletion") expected.push_back(kCardChangedBeforeDeletion);
    EXPECT_EQ(removals, expected);
  }
  // The card now read is written as ever.
  map_.pending = true;
  click(DataExportPanel::kWriteButton);
  EXPECT_EQ(map_.writeRuns, 1);
}

// The same with the cards as file systems mounted one after the other at the same folder from the
// same device: the device number, the root's inode and the mount's id are the same for both. Their
// serials and what the program reads of them tell them apart: cards of one serial (a card copied
// with dd, cards formatted with one fixed volume id) and cards of the null UUID, which is none, are
// told apart by their vendor lists.
TEST_F(RunTest, ACardSwappedInTheSameReaderIsNeverWritten) {
  std::string why;
  if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
  namespace fs = std::filesystem;
  struct Pair {
    const char* name;
    std::string one, two;  // the cards' UUIDs
  };
  const std::string null = "00000000-0000-0000-0000-000000000000";
  const Pair pairs[] = {
      {"two serials", "3f1c2a8e-59d4-4b0e-9a8f-1d2c3b4a5e6f", "a4e2b6c1-0d3f-4e58-8b7a-6c5d4e3f2a1b"},
      {"one serial", "3f1c2a8e-59d4-4b0e-9a8f-1d2c3b4a5e6f", "3f1c2a8e-59d4-4b0e-9a8f-1d2c3b4a5e6f"},
      {"the null UUID", null, null},
  };
  map_.writeOnCard = "\\MAP.DAT";
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.name);
    const fs::path work = root_ / pair.name;
    fs::create_directories(work);
    ASSERT_TRUE(testsupport::makeCardImage(work / "one.img", why, {.uuid = pair.one}) &&
                testsupport::makeCardImage(work / "two.img", why, {.uuid = pair.two}))
        << why;
    const fs::path drive = work / "reader";
    testsupport::CardReader reader(drive);
    // The panel looks at its card every few seconds: a pull waits for the look to end.
    reader.waitForBriefHolds();
    for (const char* image : {"two.img", "one.img"}) {
      ASSERT_TRUE(reader.insert(work / image));
      // The same names; the vendor list and the map file differ.
      std::ofstream(drive / "CARDEL.IND") << "card";
      std::ofstream(drive / "MAP.DAT") << "the own file of " << image;
      fs::create_directories(drive / "POSITION" / "VCTMAP");
      std::ofstream(drive / "POSITION" / "VCTMAP" / "VENDER.DAT") << "the vendors of " << image;
    }
    setDrives("E=removable:" + drive.string());
    panel_ = createBar();
    ASSERT_TRUE(manager().IsCardPresent());
    // A write on card one holds the card while it works, and lets it go after.
    map_.pending = true;
    const int writes = map_.writeRuns;
    click(DataExportPanel::kWriteButton);
    ASSERT_EQ(map_.writeRuns, writes + 1);
    // The fakes' records of the run's hold, and the program's look at what the write left, would
    // keep card one's file system alive when it is pulled, and card two would come from another
    // device.
    map_.holds.clear();
    search_.holds.clear();
    manager().settleLooks();

    map_.pending = true;
    ASSERT_TRUE(reader.insert(work / "two.img"));
    ASSERT_TRUE(reader.sameDeviceAsBefore());
    const testsupport::FolderContents before = testsupport::folderContents(drive);
    map_.driveCalls.clear();
    click(DataExportPanel::kWriteButton);
    EXPECT_EQ(map_.writeRuns, writes + 1);
    EXPECT_EQ(map_.driveCalls, (std::vector<std::string>{"E out", "E 1"}));
    EXPECT_EQ(testsupport::changesBetween(before, testsupport::folderContents(drive)),
              std::vector<std::string>{});
    manager().DestroyExportBar();
    manager().settleLooks();
    map_.holds.clear();
    search_.holds.clear();
  }
}

// What a write leaves on its card is what the exporters read of it afterwards: a card without a
// serial, changed by the write, pulled out and put back as it was is the same card. What is known
// after a write is taken from the card the write worked on, not from whatever the drive holds by
// then: another card put in during the write is a card change when the write ends.
TEST_F(RunTest, WhatAWriteLeftOnItsCardIsTheCardReadAfterIt) {
  namespace fs = std::filesystem;
  map_.writeOnCard = "\\POSITION\\VCTMAP\\VENDER.DAT";
  fs::create_directories(card_ / "POSITION" / "VCTMAP");
  panel_ = createBar();
  map_.pending = true;
  map_.driveCalls.clear();
  // The write's last change comes after its dialog has closed (a step that reported its end goes
  // on with the card), and the presence poll looks at the card once it is made: the card is the
  // run's until its last step has ended, and what the run left there is the card read.
  std::atomic<bool> lastChange{false};
  map_.afterEnd = [&] {
    while (!lastChange) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto file = platform::currentFileSystem()->openForWrite(card_ / "POSITION" / "VCTMAP" / "VENDER.DAT");
    file->write("last", 4);
    file->close();
  };
  click(DataExportPanel::kWriteButton);
  ASSERT_EQ(map_.writeRuns, 1);
  lastChange = true;
  ASSERT_TRUE(pumpUntil([&] { return !manager().isRunning(); }));
  map_.afterEnd = nullptr;
  manager().seeTheCardNow();
  EXPECT_TRUE(map_.driveCalls.empty()) << "the write's own change taken for another card";
  {
    ScopedFileFault pulled(card_, ENOMEDIUM);
    platform::ui::broadcastDeviceNotice(
        {platform::DBT_DEVICEREMOVECOMPLETE, platform::DBT_DEVTYP_VOLUME, 1u << 4});
    ASSERT_TRUE(pumpUntil([&] { return !manager().IsCardPresent(); }));
  }
  platform::ui::broadcastDeviceNotice({platform::DBT_DEVICEARRIVAL, platform::DBT_DEVTYP_VOLUME, 1u << 4});
  ASSERT_TRUE(pumpUntil([&] { return manager().IsCardPresent(); }));
  EXPECT_EQ(map_.driveCalls, (std::vector<std::string>{"E out", "E in"}));

  // Another card put in while a write works: the write goes on with its own card, wherever that
  // is now, and never reaches the other card; when the write ends, that card is a card change.
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  std::ofstream(other / "CARDEL.IND") << "card";
  map_.pending = true;
  map_.holdWrite = true;
  modal_ = [&](QDialog& dialog) {
    if (&dialog != progress()) return;
    ASSERT_TRUE(pumpUntil([this] { return map_.isHeld() && map_.writeRuns == 2; }));
    fs::rename(card_, root_ / "first");
    fs::rename(other, card_);
    map_.release();
    ASSERT_TRUE(pumpUntil([&] { return progress()->GetState() >= kStateDone; }));
  };
  map_.driveCalls.clear();
  click(DataExportPanel::kWriteButton);
  manager().settleLooks();
  EXPECT_EQ(map_.driveCalls, (std::vector<std::string>{"E out", "E 1"}));
  EXPECT_FALSE(fs::exists(card_ / "POSITION"));
  EXPECT_TRUE(fs::exists(root_ / "first" / "POSITION" / "VCTMAP" / "VENDER.DAT"));
}

// A removable drive whose folder holds no card marker holds no card: the card's marker deleted,
// and the bare mount folder left when the card's file system is unmounted. Nothing is written
// there.
TEST_F(RunTest, ARemovableDriveWithoutTheMarkerHoldsNoCardAndIsNeverWritten) {
  namespace fs = std::filesystem;
  map_.writeOnCard = "\\MAP.DAT";
  panel_ = createBar();
  const auto expectNoCardAndNothingWritten = [&](const fs::path& folder) {
    EXPECT_FALSE(manager().IsCardPresent());
    EXPECT_EQ(labelText(DataExportPanel::kCapacity), u8("未挿入"));
    map_.pending = true;
    boxes_.clear();
    click(DataExportPanel::kWriteButton);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, u8("Cardel未挿入"));
    EXPECT_EQ(map_.writeRuns, 0);
    EXPECT_FALSE(fs::exists(folder / "MAP.DAT"));
  };
  fs::remove(card_ / "CARDEL.IND");
  seeTheCardNow();
  expectNoCardAndNothingWritten(card_);

  std::string why;
  if (!testsupport::enterOwnMountNamespace(why)) return;
  ASSERT_TRUE(testsupport::mountTmpfs(card_));
  std::ofstream(card_ / "CARDEL.IND") << "card";
  seeTheCardNow();
  ASSERT_TRUE(manager().IsCardPresent());
  ASSERT_TRUE(testsupport::unmountFolder(card_));
  seeTheCardNow();
  expectNoCardAndNothingWritten(card_);
}

TEST_F(RunTest, NoSuspendWhileARunIsOnScreen) {
  map_.pending = true;
  map_.hold = true;
  std::weak_ptr<void> held;
  int taken = 0;
  setSuspendLockSource([&] {
    ++taken;
    auto lock = std::make_shared<int>(0);
    held = lock;
    return lock;
  });
  panel_ = createBar();
  whenHeld([&] {
    EXPECT_FALSE(held.expired());
    map_.release();
  });
  click(DataExportPanel::kCalculateButton);
  setSuspendLockSource(nullptr);
  EXPECT_EQ(taken, 1);
  EXPECT_TRUE(held.expired());  // given back with the dialog
}

TEST_F(RunTest, EndingTheManagerCancelsAndJoinsARunningStep) {
  map_.pending = true;
  map_.hold = true;
  panel_ = createBar();
  whenHeld([&] {
    manager().Terminate();
    EXPECT_FALSE(manager().hasRunThreads());
    EXPECT_EQ(map_.sizeCancels, 1);
  });
  click(DataExportPanel::kCalculateButton);
  EXPECT_FALSE(manager().hasRunThreads());
}

}  // namespace
}  // namespace convoyatest
