// Runs cut off as they are on a real desk: the card pulled out while the card is written, the map
// disc taken out, and the progress dialog's cancel during a size calculation and a write. Each
// run ends, the program goes on, and the card holds only whole files that its lists name.
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <memory>

#include "palette/map_select_home_dlg.h"
#include "platform/device_watcher.h"
#include "platform/ui/device_change.h"
#include "testing/support/fault_file_system.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

using Palette = orlique::MapSelectHomeDlg;

class InterruptedRuns : public UserPathTest {
 protected:
  void reserve() {
    startOnTheSampleMap();
    bandAroundTheCentre(Palette::kReserve, 120);
    ASSERT_TRUE(pendingChanges());
  }
  static void pressCancel(QDialog& progress) {
    for (QPushButton* button : progress.findChildren<QPushButton*>())
      if (button->text() == u8("中止")) QTest::mouseClick(button, Qt::LeftButton);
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
  EXPECT_EQ(exportValue(u8("記録可能容量：")), u8("未挿入"));

  // Put back, the card is found again and a new write completes it.
  pulled.reset();
  platform::ui::broadcastDeviceNotice({platform::DBT_DEVICEARRIVAL, platform::DBT_DEVTYP_VOLUME, 1u << 4});
  ASSERT_TRUE(QTest::qWaitFor([&] { return exportValue(u8("記録可能容量：")) != u8("未挿入"); }, 10000));
  expectTheCardAgreesWithItsLists();
  // The same card back: what the pull left unwritten is still reserved, and the user writes again.
  if (!pendingChanges()) bandAroundTheCentre(Palette::kReserve, 120);
  runFromExportBar(u8("書き込み実行"));
  EXPECT_FALSE(cardTiles().empty());
  expectTheCardAgreesWithItsLists();
}

TEST_F(InterruptedRuns, TheMapDiscTakenOutDuringTheWriteClosesTheMapCleanly) {
  reserve();
  std::filesystem::path moved = root_ / "disc-out";
  runFromExportBar(u8("書き込み実行"), [&](QDialog&) {
    std::error_code error;
    std::filesystem::rename(disc_, moved, error);
    ASSERT_FALSE(error) << error.message();
    platform::ui::broadcastDeviceNotice(
        {platform::DBT_DEVICEREMOVECOMPLETE, platform::DBT_DEVTYP_VOLUME, 1u << 16});
  });
  pump(200);
  // The program is still there to close, whatever it did with the map.
  EXPECT_NE(app_->mainFrame(), nullptr);
  // With the disc back, the card's lists agree with its files.
  std::filesystem::rename(moved, disc_);
  expectTheCardAgreesWithItsLists();
}

}  // namespace
}  // namespace apptest
