// What the program has not yet learnt of the card, through the real main window: a write pressed
// before the card's write test has come back waits for it behind the card-reading wait dialog and
// then writes, or tells once that the card is write-protected; 「記録可能容量」 shows 未計算 until the
// room of the card in the drive has been measured, never a figure of no card or of the card
// before; and a card pulled out as a write starts is told as gone, never as full.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "convoya/card_question.h"
#include "convoya/data_export_manager.h"
#include "palette/map_select_home_dlg.h"
#include "platform/device_watcher.h"
#include "platform/drive_table.h"
#include "platform/system_error.h"
#include "platform/ui/device_change.h"
#include "testing/support/event_wait.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/held_write_probe.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

const char kWriteProtected[] = "Cardelに書き込み出来ません。誤消去防止スイッチを確認してください。";
const char kCompleted[] = "書き込み処理が完了しました";
const char kNotMeasured[] = "未計算";

bool onWindowThread() { return QThread::currentThread() == QApplication::instance()->thread(); }

bool isBelow(const fs::path& path, const fs::path& folder) {
  const std::string text = path.lexically_normal().string();
  const std::string top = folder.lexically_normal().string();
  return text.compare(0, top.size(), top) == 0 && (text.size() == top.size() || text[top.size()] == '/');
}

// A card whose room cannot be measured until the test lets it: asked for its free space, the
// card's folder fails as a card that does not answer; once measurable it reports `freeBytes`.
class UnmeasuredRoom final : public testsupport::ForwardingFileSystem {
 public:
  explicit UnmeasuredRoom(fs::path card) : card_(std::move(card)) {}
  platform::FileSystemSpace space(const fs::path& folder) const override {
    platform::FileSystemSpace space = inner_->space(folder);
    if (!isBelow(folder, card_)) return space;
    if (!measurable) throw platform::SystemError(EIO, "statvfs " + folder.string());
    space.freeBytes = freeBytes;
    return space;
  }
  std::atomic<bool> measurable{false};
  std::atomic<std::uint64_t> freeBytes{0};

 private:
  fs::path card_;
};

// The card pulled out, its drive gone, once a look off the window's thread has found it holds a
// card (its marker there), when armed.
class PulledAfterALook final : public testsupport::ForwardingFileSystem {
 public:
  explicit PulledAfterALook(fs::path card) : card_(std::move(card)) {}
  platform::EntryStatus status(const fs::path& path) const override {
    const platform::EntryStatus status = inner_->status(path);
    if (armed && path == card_ / "CARDEL.IND" && !onWindowThread() && armed.exchange(false)) {
      std::vector<platform::DriveInfo> others;
      const platform::DriveTable drives = platform::currentDrives();
      for (const platform::DriveInfo& drive : drives.drives())
        if (drive.letter != 'E') others.push_back(drive);
      platform::setCurrentDrives(platform::DriveTable(std::move(others)));
      pulled = true;
    }
    return status;
  }
  void putBack() const {
    std::vector<platform::DriveInfo> drives = platform::currentDrives().drives();
    drives.push_back(platform::DriveTable::parse("E=removable:" + card_.string()).drives().front());
    platform::setCurrentDrives(platform::DriveTable(std::move(drives)));
  }
  mutable std::atomic<bool> armed{false};
  mutable std::atomic<bool> pulled{false};

 private:
  fs::path card_;
};

class CardNotYetKnown : public UserPathTest {
 protected:
  ~CardNotYetKnown() override { platform::setCurrentFileSystem(nullptr); }

  QString capacity() { return exportValue(u8("記録可能容量：")); }

  // The openings of the boxes shown since `from`.
  std::vector<std::string> shownSince(std::size_t from) const {
    std::vector<std::string> shown;
    for (std::size_t i = from; i < boxes_.size(); ++i)
      shown.push_back(boxes_[i].text.section('\n', 0, 0).toStdString());
    return shown;
  }

  // The program starts with the card's first write test held; sheets are reserved, and the write
  // is pressed while the test is still out. The test comes back once the write waits for it on the
  // screen.
  void pressWriteBeforeTheFirstWriteTestCameBack(int probeError) {
    const auto probe = std::make_shared<testsupport::HeldWriteProbe>(probeError);
    platform::setCurrentFileSystem(probe);
    struct LetGo {
      testsupport::HeldWriteProbe& probe;
      ~LetGo() { probe.gate.letGo(); }
    } letGo{*probe};
    startOnTheSampleMap(StartWaits::kRoomMeasured);
    ASSERT_TRUE(testsupport::waitFor([&] { return probe->gate.held(); }, 10s)) << "no write test was made";
    // Reserved where the card is looked at, once the test has come back, before the write's own look.
    QTest::mouseClick(&paletteButton(orlique::MapSelectHomeDlg::kReserve), Qt::LeftButton);
    drag(centre() - QPoint(120, 120), centre() + QPoint(120, 120));
    waitShown_ = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == "ExportWaitDialog" && top->isVisible()) {
          waitShown_ = true;
          probe->gate.letGo();
        }
      }
    });
    watch.start(20);
    modal_ = [](QDialog& dialog) {
      const QPointer<QDialog> shown(&dialog);
      EXPECT_TRUE(testsupport::waitFor([&] { return !shown || !shown->isVisible(); }, 60s));
    };
    boxesBefore_ = boxes_.size();
    QTest::mouseClick(&exportButton(u8("書き込み実行")), Qt::LeftButton);
    // The write goes on once the test has come back, which the watch lets do once the card-reading
    // wait dialog shows.
    settleTheCard();
    modal_ = {};
    watch.stop();
    probe->gate.letGo();
    convoya::seeTheCardNow();
  }

  bool waitShown_ = false;
  std::size_t boxesBefore_ = 0;
};

TEST_F(CardNotYetKnown, AWritePressedBeforeTheFirstWriteTestCameBackWaitsForItAndWrites) {
  pressWriteBeforeTheFirstWriteTestCameBack(0);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitShown_) << "the write did not wait for the test";
  EXPECT_EQ(shownSince(boxesBefore_), std::vector<std::string>{kCompleted});
  EXPECT_FALSE(tileFiles().empty());
}

TEST_F(CardNotYetKnown, AWritePressedBeforeTheFirstWriteTestCameBackTellsOnceOfAWriteProtectedCard) {
  pressWriteBeforeTheFirstWriteTestCameBack(EROFS);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitShown_) << "the write did not wait for the test";
  EXPECT_EQ(shownSince(boxesBefore_), std::vector<std::string>{kWriteProtected});
  EXPECT_TRUE(tileFiles().empty());
}

// The room is asked for and cannot be measured yet, at the first start and after another card was
// put in: 未計算 shows until the measure comes, then the card's own figure.
TEST_F(CardNotYetKnown, TheRoomShowsNotMeasuredUntilTheCardInTheDriveIsMeasured) {
  const auto room = std::make_shared<UnmeasuredRoom>(card_);
  platform::setCurrentFileSystem(room);
  const auto measureNow = [&](std::uint64_t freeBytes) {
    room->freeBytes = freeBytes;
    room->measurable = true;
    // A device notice has the bar look at the card and measure its room again.
    platform::ui::broadcastDeviceNotice({platform::DBT_DEVICEARRIVAL, platform::DBT_DEVTYP_VOLUME, 1u << 4});
    EXPECT_TRUE(
        testsupport::waitFor([&] { return capacity() == formatKB(double(freeBytes >> 10) * 0.95); }, 10s))
        << capacity().toStdString();
  };

  start();
  ASSERT_TRUE(app_->started());
  DataExportManager& manager = DataExportManager::GetSoleInstance();
  ASSERT_TRUE(testsupport::waitFor([&] { return manager.IsCardPresent(); }, 10s)) << "the card was not found";
  convoya::seeTheCardNow();
  EXPECT_EQ(capacity(), u8(kNotMeasured)) << "at the first start";
  measureNow(100ull << 20);

  // Another card in the card's folder, its room not yet measured.
  const fs::path other = root_ / "other";
  fs::copy(card_, other, fs::copy_options::recursive);
  std::ofstream(other / "CARDEL.IND") << "the other card";
  room->measurable = false;
  fs::rename(card_, root_ / "first");
  fs::rename(other, card_);
  convoya::seeTheCardNow();
  EXPECT_EQ(capacity(), u8(kNotMeasured)) << "after another card was put in";
  measureNow(30ull << 20);
}

// Sheets reserved and the write pressed; the card is pulled out right after the write's start has
// found it in the drive, before its room was measured. The user is told the card is gone, however
// much room it has, never that it is full.
TEST_F(CardNotYetKnown, ACardPulledAsAWriteStartsIsToldAsGoneNotAsFull) {
  const auto pull = std::make_shared<PulledAfterALook>(card_);
  platform::setCurrentFileSystem(pull);
  startOnTheSampleMap();
  // The card's room measured, and its write test made.
  ASSERT_TRUE(testsupport::waitFor([&] { return capacityMeasured() && capacity() != "0 KB"; }, 10s));
  convoya::seeTheCardNow();
  reserveAroundTheCentre();
  modal_ = [](QDialog& dialog) {
    const QPointer<QDialog> shown(&dialog);
    EXPECT_TRUE(testsupport::waitFor([&] { return !shown || !shown->isVisible(); }, 60s));
  };
  const std::size_t before = boxes_.size();
  pull->armed = true;
  QTest::mouseClick(&exportButton(u8("書き込み実行")), Qt::LeftButton);
  // The run starts once the card has been looked at, off the window's thread.
  settleTheCard();
  modal_ = {};
  pump(50);
  ASSERT_TRUE(pull->pulled) << "the write looked at no card";
  pull->putBack();
  const std::vector<std::string> shown = shownSince(before);
  ASSERT_EQ(shown.size(), 1u);
  // The write's own look, or the presence poll if it came first, finds the card gone.
  EXPECT_TRUE(shown[0] == "Cardelが抜かれたため、書き込みを中断しました。" ||
              shown[0] == "指定したドライブに記録可能なCardelがありません。")
      << shown[0];
  EXPECT_TRUE(tileFiles().empty());
}

}  // namespace
}  // namespace apptest
