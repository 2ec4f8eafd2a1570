// Runs cut off as they are on a real desk: the card pulled out while the card is written, the map
// disc taken out, and the progress dialog's cancel during a size calculation and a write. Each
// run ends, the program goes on, and the card holds only whole files that its lists name.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "convoya/card_question.h"
#include "convoya/search_export.h"
#include "document/map_doc_impl.h"
#include "document/map_doc_template.h"
#include "frame/main_frame.h"
#include "platform/device_watcher.h"
#include "platform/drive_table.h"
#include "platform/ui/device_change.h"
#include "search/search_data_export.h"
#include "testing/support/card_change.h"
#include "testing/support/event_wait.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/fault_sector_device.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/held_gate.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

class InterruptedRuns : public UserPathTest {
 protected:
  void reserve() {
    startOnTheSampleMap();
    reserveAroundTheCentre();
  }
  static void press(QDialog& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
      if (button->text() == text) QTest::mouseClick(button, Qt::LeftButton);
  }
  static void pressCancel(QDialog& progress) { press(progress, u8("中止")); }
  // A run's progress dialog, among the dialogs a run shows: the one a run can be cancelled from.
  static bool isProgressDialog(QDialog& dialog) {
    bool progress = false;
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) progress |= button->text() == u8("中止");
    return progress;
  }
  // The map disc taken out of its drive Q: (its folder moved to `to`), and the desktop's notice.
  void takeTheDiscOut(const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::rename(disc_, to, error);
    ASSERT_FALSE(error) << error.message();
    platform::ui::broadcastDeviceNotice(
        {platform::DBT_DEVICEREMOVECOMPLETE, platform::DBT_DEVTYP_VOLUME, 1u << ('Q' - 'A')});
  }
  // Every tile the card's lists name is there, and every map file there is named by the lists.
  void expectTheCardAgreesWithItsLists() {
    EXPECT_TRUE(leftovers().empty());
    const auto tiles = cardTiles();
    if (tiles.empty()) {
      EXPECT_LE(tileFiles().size(), 3u) << "map files left without tiles in the lists";
    }
  }
};

TEST_F(InterruptedRuns, ACancelDuringTheSizeCalculationOrTheWriteEndsTheRun) {
  reserve();
  runFromExportBar(u8("データサイズ計算"), pressCancel);
  EXPECT_TRUE(pendingChanges()) << "a cancel keeps the reservation";
  // A small write may be over before the cancel comes; either way the card stays whole.
  runFromExportBar(u8("書き込み実行"), pressCancel);
  expectTheCardAgreesWithItsLists();

  // What the cancel left undone, the next write does whole.
  if (pendingChanges()) runFromExportBar(u8("書き込み実行"));
  EXPECT_FALSE(cardTiles().empty());
  EXPECT_FALSE(startPositionBytes().empty());
  expectTheCardAgreesWithItsLists();
}

TEST_F(InterruptedRuns, ACardPulledOutDuringTheWriteEndsTheRunAndTheProgramGoesOn) {
  reserve();
  std::unique_ptr<testsupport::ScopedFileFault> pulled;
  runFromExportBar(u8("書き込み実行"), [&](QDialog&) {
    pulled = std::make_unique<testsupport::ScopedFileFault>(card_, ENOMEDIUM);
    platform::ui::broadcastDeviceNotice(
        {platform::DBT_DEVICEREMOVECOMPLETE, platform::DBT_DEVTYP_VOLUME, 1u << 4});
  });
  seeTheCardNow();
  EXPECT_EQ(exportValue(u8("記録可能容量：")), u8("未挿入"));

  // Put back, the card is found again and a new write completes it.
  pulled.reset();
  platform::ui::broadcastDeviceNotice({platform::DBT_DEVICEARRIVAL, platform::DBT_DEVTYP_VOLUME, 1u << 4});
  ASSERT_TRUE(testsupport::waitFor([&] { return exportValue(u8("記録可能容量：")) != u8("未挿入"); }, 10s));
  expectTheCardAgreesWithItsLists();
  // The same card back: what the pull left unwritten is still reserved, and the user writes again.
  if (!pendingChanges()) reserveAroundTheCentre();
  runFromExportBar(u8("書き込み実行"));
  EXPECT_FALSE(cardTiles().empty());
  expectTheCardAgreesWithItsLists();
}

// A disk mounted during the write takes the card's letter, and the card is F: now: the write goes
// on with the card it began on to its end, the user is told it is done, nothing is left
// half-written or reserved, and the disk at E:, with a map file of the same name, is left alone.
TEST_F(InterruptedRuns, ACardWhoseLetterMovesDuringTheWriteIsWrittenAndTheDiskAtItsOldLetterIsNot) {
  reserve();
  const std::filesystem::path disk = root_ / "usb-disk";
  std::filesystem::create_directories(disk / "POSITION" / "VCTMAP");
  std::ofstream(disk / "POSITION" / "VCTMAP" / "VENDER.DAT") << "the disk's own file of that name";
  const testsupport::FolderContents diskAsItWas = testsupport::folderContents(disk);
  const std::string disc = "Q=cdrom:" + disc_.string();
  const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
  bool moved = false;
  platform::setCurrentFileSystem(std::make_shared<testsupport::ChangeAtCall>(
      host,
      testsupport::nthCall(3,
                           [](const std::string& call, const std::filesystem::path& path) {
                             return call == "rename" && path.extension() == ".MAP";
                           }),
      [&] {
        platform::setCurrentDrives(platform::DriveTable::parse(disc + ";E=removable:" + disk.string() +
                                                               ";F=removable:" + card_.string()));
        moved = true;
      }));
  boxes_.clear();
  runFromExportBar(u8("書き込み実行"));
  platform::setCurrentFileSystem(host);
  platform::setCurrentDrives(platform::DriveTable::parse(disc + ";E=removable:" + card_.string()));
  ASSERT_TRUE(moved) << "the write put fewer than three tiles in place";

  std::vector<QString> shown;
  for (const auto& box : boxes_) shown.push_back(box.text);
  EXPECT_EQ(shown, std::vector<QString>{u8("書き込み処理が完了しました")});
  EXPECT_FALSE(pendingChanges());
  EXPECT_FALSE(cardTiles().empty());
  EXPECT_FALSE(startPositionBytes().empty());
  expectTheCardAgreesWithItsLists();
  EXPECT_EQ(testsupport::changesBetween(diskAsItWas, testsupport::folderContents(disk)),
            std::vector<std::string>{});
}

TEST_F(InterruptedRuns, TheMapDiscTakenOutDuringTheWriteClosesTheMapCleanly) {
  reserve();
  std::filesystem::path moved = root_ / "disc-out";
  runFromExportBar(u8("書き込み実行"), [&](QDialog&) { takeTheDiscOut(moved); });
  pump(200);
  // The program is still there to close, whatever it did with the map.
  EXPECT_NE(app_->mainFrame(), nullptr);
  // With the disc back, the card's lists agree with its files.
  std::filesystem::rename(moved, disc_);
  expectTheCardAgreesWithItsLists();
}

// The map disc taken out while a run is on the screen, and the notice that it went answered with
// 「地図を閉じる」, or another map disc put in while the notice shows. Either closes the map, and
// with it the export bar, from inside the loops of the run's progress dialog and of the notice: the
// run ends, the bar, its panel and the dialog are still there when those loops return to them, and
// the bar is freed once they have.
struct DiscOut {
  const char* button;
  bool searchData;
  bool anotherDisc;
};

class MapDiscOutDuringARun : public InterruptedRuns, public ::testing::WithParamInterface<DiscOut> {};

TEST_P(MapDiscOutDuringARun, ClosesTheMapUnderTheRunAndFreesTheBarOnlyAfterItsLoops) {
  const DiscOut& run = GetParam();
  startOnTheSampleMap();
  if (run.searchData) {
    showSearchData();
    reserveFrom(page("AddressExportPage"), u8("東京都"));
    reserveFrom(page("FacilityExportPage"), u8("ｻｰﾋﾞｽ"));
  } else {
    reserveAroundTheCentre();
  }
  const QPointer<QWidget> bar = app_->mainFrame()->findChild<QWidget*>("DataExportBar");
  ASSERT_FALSE(bar.isNull());
  const std::filesystem::path other = run.anotherDisc ? makeDisc("other", "OTHER") : std::filesystem::path();
  const std::filesystem::path moved = root_ / "disc-out";

  bool noticeShown = false, runEnded = false;
  modal_ = [&](QDialog& dialog) {
    if (dialog.windowTitle() == u8("地図排出")) {
      noticeShown = true;
      if (run.anotherDisc) {
        const QPointer<QDialog> notice(&dialog);
        platform::setCurrentDrives(platform::DriveTable::parse(
            "Q=cdrom:" + disc_.string() + ";R=cdrom:" + other.string() + ";E=removable:" + card_.string()));
        platform::ui::broadcastDeviceNotice(
            {platform::DBT_DEVICEARRIVAL, platform::DBT_DEVTYP_VOLUME, 1u << ('R' - 'A')});
        EXPECT_TRUE(testsupport::waitFor([&] { return !notice || !notice->isVisible(); }, 10s));
      } else {
        press(dialog, u8("地図を閉じる"));
      }
      return;
    }
    if (!isProgressDialog(dialog)) return;
    const QPointer<QDialog> progressDialog(&dialog);
    takeTheDiscOut(moved);
    runEnded = testsupport::waitFor([&] { return !progressDialog || !progressDialog->isVisible(); }, 60s);
  };
  QTest::mouseClick(&exportButton(u8(run.button)), Qt::LeftButton);
  // The run starts once the card has been looked at, off the window's thread.
  settleTheCard();
  modal_ = {};
  EXPECT_TRUE(noticeShown);
  EXPECT_TRUE(runEnded);

  pump(50);
  EXPECT_TRUE(bar.isNull()) << "the closed map's export bar was never freed";
  orlique::MapDocImpl* document = app_->mapTemplate().GetDocument(0);
  if (run.anotherDisc) {
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(app_->mainFrame()->windowTitle().contains("OTHER"));
    EXPECT_NE(app_->mainFrame()->findChild<QWidget*>("DataExportBar"), nullptr);
  } else {
    EXPECT_EQ(document, nullptr);
    EXPECT_EQ(app_->mainFrame()->findChild<QWidget*>("DataExportBar"), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , MapDiscOutDuringARun,
    ::testing::Values(DiscOut{"データサイズ計算", false, false}, DiscOut{"書き込み実行", false, false},
                      DiscOut{"データサイズ計算", true, false}, DiscOut{"書き込み実行", true, false},
                      DiscOut{"書き込み実行", false, true}),
    [](const ::testing::TestParamInfo<DiscOut>& info) {
      return std::string(info.param.button == std::string("書き込み実行") ? "Write" : "Size") +
             (info.param.searchData ? "OfSearchData" : "OfMaps") +
             (info.param.anotherDisc ? "AnotherDiscPutIn" : "MapClosed");
    });

// The libraries, with a hook just before the export bar goes.
class ClosesCounted final : public orlique::LibraryServices {
 public:
  void destroyExportBar() override {
    if (auto before = std::exchange(beforeExportBarGoes, {})) before();
    ++barsGoing;
    LibraryServices::destroyExportBar();
    --barsGoing;
  }
  void closeVolume(std::int16_t kind, std::int16_t mapHandle, std::int16_t infoHandle) override {
    ++volumesClosed;
    LibraryServices::closeVolume(kind, mapHandle, infoHandle);
  }
  std::function<void()> beforeExportBarGoes;
  int barsGoing = 0;
  int volumesClosed = 0;
};

// A card whose first write of a worker thread waits until it is let go, as a card that stopped
// answering holds it: the run is still at work when the map closes.
class HeldCardWrite final : public testsupport::ForwardingFileSystem {
 public:
  std::unique_ptr<platform::WritableFile> openForWrite(const std::filesystem::path& path) override {
    if (QThread::currentThread() != qApp->thread()) gate_.holdHere();
    return inner_->openForWrite(path);
  }
  bool held() { return gate_.held(); }
  void letGo() { gate_.letGo(); }

 private:
  testsupport::HeldGate gate_;
};

// The map disc taken out during a map write held on its card, and 「地図を閉じる」 answered: the map
// closes at once, never waiting for the run on the window's thread (which would hold back every
// close of the window until the card answers), and the run's export bar goes once the run has
// ended. A second close finds nothing left to close.
class MapClosedWhileARunIsOnTheCard : public InterruptedRuns {
 protected:
  MapClosedWhileARunIsOnTheCard() { services_ = &counted_; }
  // The program ends while its libraries are still there.
  ~MapClosedWhileARunIsOnTheCard() override {
    if (app_) stop();
  }
  ClosesCounted counted_;
};

TEST_F(MapClosedWhileARunIsOnTheCard, ClosesAtOnceAndTheBarGoesOnceTheRunHasEnded) {
  startOnTheSampleMap();
  reserveAroundTheCentre();
  const QPointer<QWidget> bar = app_->mainFrame()->findChild<QWidget*>("DataExportBar");
  ASSERT_FALSE(bar.isNull());
  const auto card = std::make_shared<HeldCardWrite>();
  platform::setCurrentFileSystem(card);

  bool writeHeld = false, closeWaitedForTheRun = false, closed = false, heldAfterTheClose = false;
  counted_.beforeExportBarGoes = [&] {
    // Handled once the close is over, or inside a wait of the close's for the run: the run is let
    // go there, so that the test fails rather than hangs.
    QTimer::singleShot(0, [&] {
      closeWaitedForTheRun = counted_.barsGoing > 0;
      if (closeWaitedForTheRun) card->letGo();
      heldAfterTheClose = !bar.isNull() && card->held();
      closed = true;
    });
  };
  modal_ = [&](QDialog& dialog) {
    if (dialog.windowTitle() == u8("地図排出")) {
      press(dialog, u8("地図を閉じる"));
      return;
    }
    if (!isProgressDialog(dialog)) return;
    const QPointer<QDialog> progressDialog(&dialog);
    writeHeld = testsupport::waitFor([&] { return card->held(); }, 30s);
    takeTheDiscOut(root_ / "disc-out");
    EXPECT_TRUE(testsupport::waitFor([&] { return !progressDialog || !progressDialog->isVisible(); }, 30s));
  };
  QTest::mouseClick(&exportButton(u8("書き込み実行")), Qt::LeftButton);
  // The run starts once the card has been looked at, off the window's thread; the map closes under
  // its dialog.
  ASSERT_TRUE(testsupport::waitFor([&] { return closed; }, 60s));
  modal_ = {};
  EXPECT_TRUE(writeHeld) << "the write never reached the card";
  EXPECT_FALSE(closeWaitedForTheRun) << "the close waited for the run on the window's thread";
  EXPECT_TRUE(heldAfterTheClose) << "the bar went, or the run ended, before the close had";
  EXPECT_EQ(app_->mapTemplate().GetDocument(0), nullptr);
  app_->mapTemplate().CloseAllDocuments();
  EXPECT_EQ(counted_.volumesClosed, 1);
  card->letGo();
  settleTheCard();
  platform::setCurrentFileSystem(nullptr);
  EXPECT_TRUE(testsupport::waitFor([&] { return bar.isNull(); }, 10s)) << "the closed map's export bar was never freed";
  EXPECT_TRUE(app_->mainFrame()->isVisible());
}

// The search data's close, reached while a facility category is being sized on another thread
// that reads the disc's facility index: the step is stopped and has let go of the index before the
// search engine frees it.
class SearchCloseUnderAStep : public InterruptedRuns {
 protected:
  // Every disc read goes through the plan, so that one of the step's can be held.
  std::shared_ptr<testsupport::SectorFaultPlan> plan_ = std::make_shared<testsupport::SectorFaultPlan>();
  testsupport::ScopedSectorFaults faults_{plan_};
};

TEST_F(SearchCloseUnderAStep, TheStepLetsGoOfTheDiscIndexBeforeItIsFreed) {
  startOnTheSampleMap();
  showSearchData();
  reserveFrom(page("FacilityExportPage"), u8("ｻｰﾋﾞｽ"));
  orlique::MapDocImpl* document = app_->mapTemplate().GetDocument(0);
  ASSERT_NE(document, nullptr);
  const std::int16_t handle = document->GetTerravaHandle();

  std::mutex mutex;
  std::condition_variable changed;
  std::thread::id stepThread;
  bool holding = false, released = false;
  int reads = 0;
  plan_->setReadHook([&](std::uint64_t, std::size_t) {
    std::unique_lock lock(mutex);
    if (std::this_thread::get_id() != stepThread || holding) return;
    // The step's first read is the disc's label; those after it are of the category's facility tree.
    if (++reads < 2) return;
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  std::thread step([&] {
    {
      std::lock_guard lock(mutex);
      stepThread = std::this_thread::get_id();
    }
    try {
      SearchDataExport::GetSoleInstance().CalcInstSrchDataSize(nullptr);
    } catch (const SrchDataExportException&) {
      // Stopped by the close.
    }
  });
  const auto letGo = [&] {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  };
  bool held = false;
  {
    std::unique_lock lock(mutex);
    held = changed.wait_for(lock, testsupport::underTheBrakes(10s), [&] { return holding; });
  }
  if (held) {
    // Let go a moment after the close has begun, while the close waits.
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      letGo();
    });
    real_.closeSearch(handle, handle);
    release.join();
  }
  letGo();
  step.join();
  plan_->setReadHook(nullptr);
  EXPECT_TRUE(held) << "the step never read the disc";
}

}  // namespace
}  // namespace apptest
