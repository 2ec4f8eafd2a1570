// Another card put in where the card was, between two writes, as happens on a desk with one card
// reader: the program finds that the card in the drive is not the card its reservations were read
// from, reads it as a card put in, and writes nothing to it. The other card holds a map of the same
// disc, in files of the same names, and stays byte for byte as it was.
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convoya/card_question.h"
#include "frame/main_frame.h"
#include "palette/map_select_home_dlg.h"
#include "platform/device_watcher.h"
#include "platform/drive_table.h"
#include "platform/ui/device_change.h"
#include "testing/support/card_change.h"
#include "testing/support/card_images.h"
#include "testing/support/event_wait.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/parts_needed.h"
#include "user_path_fixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;
using Palette = orlique::MapSelectHomeDlg;

class CardSwap : public UserPathTest {
 protected:
  // Puts card "one" or "two" into the card drive's folder.
  std::function<void(const std::string& card)> putIn_;

  void zoomIn() {
    for (int notch = 0; notch < 7; ++notch) {
      wheel(centre(), -1);
      settleView();
    }
  }
  // The system tells of the card drive's change, and the program has looked at the card.
  void deviceNotice(std::uint32_t event) {
    platform::ui::broadcastDeviceNotice({event, platform::DBT_DEVTYP_VOLUME, 1u << 4});
    pump();
    seeTheCardNow();
  }

  void swapBetweenWrites() {
    putIn_("two");
    startOnTheSampleMap();
    // Card two gets a map of its own first: the sheets around the map's centre.
    bandAroundTheCentre(Palette::kReserve, 150);
    runFromExportBar(u8("書き込み実行"));
    const std::set<std::string> twoTiles = tileFiles();
    ASSERT_FALSE(twoTiles.empty());

    // Card two taken out and card one put in, and the system says so each time: card one is read
    // as another card, and gets a smaller map.
    {
      testsupport::ScopedFileFault pulled(card_, ENOMEDIUM);
      deviceNotice(platform::DBT_DEVICEREMOVECOMPLETE);
      ASSERT_EQ(exportValue(u8("記録可能容量：")), u8("未挿入"));
      putIn_("one");
    }
    deviceNotice(platform::DBT_DEVICEARRIVAL);
    ASSERT_NE(exportValue(u8("記録可能容量：")), u8("未挿入"));
    ASSERT_FALSE(pendingChanges());
    ASSERT_TRUE(tileFiles().empty());
    zoomIn();
    bandAroundTheCentre(Palette::kReserve, 30);
    runFromExportBar(u8("書き込み実行"));
    const std::set<std::string> oneTiles = tileFiles();
    ASSERT_FALSE(oneTiles.empty());
    ASSERT_LT(oneTiles.size(), twoTiles.size());

    // Every sheet of card one marked to be given back.
    bandAroundTheCentre(Palette::kErase, 90);
    ASSERT_TRUE(pendingChanges());

    // Card two back where card one was, before the program has looked.
    putIn_("two");
    const testsupport::FolderContents before = testsupport::folderContents(card_);
    boxes_.clear();
    // A write that started would be let run to its end.
    modal_ = [](QDialog& dialog) {
      EXPECT_TRUE(testsupport::waitFor([&] { return !dialog.isVisible(); }, 60s));
    };
    QTest::mouseClick(&exportButton(u8("書き込み実行")), Qt::LeftButton);
    // The run starts once the card has been looked at, off the window's thread.
    settleTheCard();
    modal_ = {};
    // The card put in is read, and its write test made, after the click: judged once they have.
    settleTheCard();
    EXPECT_EQ(testsupport::changesBetween(before, testsupport::folderContents(card_)),
              std::vector<std::string>{});
    // What was reserved for card one went with it, and the user is told so, once.
    std::string shown;
    for (const auto& box : boxes_) shown += " [" + box.text.toStdString() + "]";
    ASSERT_EQ(boxes_.size(), 1u) << "messages:" << shown;
    EXPECT_EQ(boxes_[0].text.section('\n', 0, 0), u8("Cardelが入れ替えられたため、予約項目を解除しました。"));
    // Read as the card put in: its own map, nothing reserved for it.
    EXPECT_FALSE(pendingChanges());
    EXPECT_EQ(tileFiles(), twoTiles);
    EXPECT_FALSE(cardTiles().empty());
  }
};

// The cards as file systems mounted one after the other at the same folder from the same device:
// the same device number, root inode and mount id; their serials tell them apart.
TEST_F(CardSwap, AnotherCardInTheSameReaderIsLeftAsItWas) {
  std::string why;
  if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
  ASSERT_TRUE(
      testsupport::makeCardImage(root_ / "one.img", why, {.uuid = "5b0f3c1e-7a2d-4e8b-9c6f-0a1b2c3d4e5f"}) &&
      testsupport::makeCardImage(root_ / "two.img", why, {.uuid = "c2d4e6f8-1a3b-4c5d-8e7f-9a0b1c2d3e4f"}))
      << why;
  auto reader = std::make_unique<testsupport::CardReader>(card_);
  // The program looks at its card every few seconds: a pull waits for the look to end.
  reader->waitForBriefHolds();
  std::set<std::string> marked;
  putIn_ = [&](const std::string& card) {
    ASSERT_TRUE(reader->insert(root_ / (card + ".img")));
    if (!marked.empty()) {
      ASSERT_TRUE(reader->sameDeviceAsBefore()) << "card " << card;
    }
    if (marked.insert(card).second) std::ofstream(card_ / "CARDEL.IND") << "card";
  };
  swapBetweenWrites();
  stop();
  reader.reset();
}

// Cards without a serial (folders standing in for cards, as ORLIQUE_DRIVES gives them): the bytes
// the program read of the card tell them apart.
TEST_F(CardSwap, AnotherCardWithoutSerialIsLeftAsItWas) {
  std::string in = "two";
  fs::create_directories(root_ / "one");
  std::ofstream(root_ / "one" / "CARDEL.IND") << "card";
  putIn_ = [&](const std::string& card) {
    if (card == in) return;
    fs::rename(card_, root_ / in);
    fs::rename(root_ / card, card_);
    in = card;
  };
  swapBetweenWrites();
}

// Sheets reserved; while the drive dialog is open the reader mounts another card for the card's
// drive at a folder of its own, and the user presses OK on that drive. The drive is taken anew,
// what was reserved goes with the card read before, and the user is told so.
TEST_F(CardSwap, TheDriveChosenAnewTellsThatTheReservationsWent) {
  startOnTheSampleMap();
  reserveAroundTheCentre();
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  std::ofstream(other / "CARDEL.IND") << "the other card";
  bool chosen = false;
  modal_ = [&](QDialog& dialog) {
    if (dialog.objectName() != "CardDriveDialog") return;
    std::vector<platform::DriveInfo> drives;
    const platform::DriveTable before = platform::currentDrives();
    for (const platform::DriveInfo& drive : before.drives())
      if (drive.letter != 'E') drives.push_back(drive);
    drives.push_back(platform::DriveTable::parse("E=removable:" + other.string()).drives().front());
    platform::setCurrentDrives(platform::DriveTable(std::move(drives)));
    QTest::keyClick(&dialog, Qt::Key_Return);
    chosen = true;
  };
  boxes_.clear();
  app_->mainFrame()->action(orlique::ID_CARD_DRIVE)->trigger();
  // The drive chosen is looked at off the window's thread, and the exporters read its card.
  settleTheCard();
  modal_ = {};
  ASSERT_TRUE(chosen) << "the drive dialog did not open";
  seeTheCardNow();
  EXPECT_FALSE(pendingChanges());
  std::vector<QString> shown;
  for (const auto& box : boxes_) shown.push_back(box.text.section('\n', 0, 0));
  EXPECT_EQ(shown, std::vector<QString>{u8("Cardelドライブを指定し直したため、予約項目を解除しました。")});
}

}  // namespace
}  // namespace apptest
