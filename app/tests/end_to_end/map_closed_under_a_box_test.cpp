// The map disc taken out while a message or a menu of the map's own windows is up (a message of a
// search page, the address page's result menu, a message of the map view), and the notice that it
// went answered with 「地図を閉じる」 or another map disc put in: the map closes from inside that
// loop. The window whose handler waits in the loop is still there when the loop returns to it,
// nothing it reaches then has gone, and it is freed once it has returned.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fstream>
#include <functional>
#include <memory>

#include "document/map_doc_template.h"
#include "frame/main_frame.h"
#include "palette/map_select_home_dlg.h"
#include "platform/device_watcher.h"
#include "platform/drive_table.h"
#include "platform/ui/device_change.h"
#include "platform/ui/dialog_template.h"
#include "resources/app_strings.h"
#include "search/terrava_srch.h"
#include "selection/map_select_manager_impl.h"
#include "testing/support/event_wait.h"
#include "testing/support/fault_file_system.h"
#include "user_path_fixture.h"
#include "view/view_strings.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

using Palette = orlique::MapSelectHomeDlg;

class MapClosedUnderABox : public UserPathTest {
 protected:
  // The map disc goes, and the notice that it went is answered with 「地図を閉じる」, or another
  // map disc comes while the notice shows; back once the map has closed (and the other opened).
  void takeTheDiscOut(bool anotherDisc) {
    const std::filesystem::path other = anotherDisc ? makeDisc("other", "OTHER") : std::filesystem::path();
    modal_ = [&](QDialog& dialog) {
      if (dialog.windowTitle() != u8("地図排出")) return;
      noticeShown_ = true;
      if (anotherDisc) {
        const QPointer<QDialog> notice(&dialog);
        platform::setCurrentDrives(
            platform::DriveTable::parse("R=cdrom:" + other.string() + ";E=removable:" + card_.string()));
        platform::ui::broadcastDeviceNotice(
            {platform::DBT_DEVICEARRIVAL, platform::DBT_DEVTYP_VOLUME, 1u << ('R' - 'A')});
        EXPECT_TRUE(testsupport::waitFor([&] { return !notice || !notice->isVisible(); }, 10s));
        return;
      }
      for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == u8("地図を閉じる")) QTest::mouseClick(button, Qt::LeftButton);
    };
    std::error_code error;
    std::filesystem::rename(disc_, root_ / "disc-out", error);
    ASSERT_FALSE(error) << error.message();
    platform::ui::broadcastDeviceNotice(
        {platform::DBT_DEVICEREMOVECOMPLETE, platform::DBT_DEVTYP_VOLUME, 1u << ('Q' - 'A')});
    closedUnder_ = testsupport::waitFor(
        [&] {
          if (!app_->mapTemplate().GetDocument(0)) return !anotherDisc;
          return anotherDisc && app_->mainFrame()->windowTitle().contains("OTHER");
        },
        10s);
    modal_ = {};
  }

  // Every message is answered; the one with `text` only after the disc has gone meanwhile.
  void closeTheMapUnderTheMessage(const QString& text, bool anotherDisc = false) {
    boxHandler_ = std::make_unique<platform::ui::ScopedMessageBoxHandler>(
        [this, text, anotherDisc](const platform::ui::MessageBoxRequest& request) {
          boxes_.push_back(request);
          if (request.text == text && !noticeShown_) takeTheDiscOut(anotherDisc);
          return platform::ui::IDOK;
        });
  }

  // The search window's address page, shown as the user shows it.
  QWidget& addressPage() {
    auto* palette = static_cast<Palette*>(orlique::LibraryServices::selection().GetHomeDialog());
    EXPECT_NE(palette, nullptr);
    if (palette) palette->SelectTab(1);
    QWidget* window = TerravaSrch::GetSoleInstance().GetSearchWindow();
    QWidget* page = window ? window->findChild<QWidget*>("AddressSearchPage") : nullptr;
    EXPECT_NE(page, nullptr);
    static QWidget none;
    return page ? *page : none;
  }
  // Types the line into the address page and presses 「検索」.
  void searchTheLine(QWidget& page, const QString& line) {
    QTest::mouseClick(control<QWidget>(page, 4653), Qt::LeftButton);
    control<QLineEdit>(page, 4667)->setText(line);
    QTest::mouseClick(control<QPushButton>(page, 4681), Qt::LeftButton);
  }
  template <class Control>
  static Control* control(QWidget& within, int id) {
    auto* found = qobject_cast<Control*>(platform::ui::findControl(&within, id));
    EXPECT_NE(found, nullptr) << id;
    return found;
  }

  // The map has closed under the loop (and another opened, when a disc came), and what the closed
  // map's windows left waiting has gone once the loops have returned.
  void expectClosedUnderTheLoop(const QPointer<QWidget>& waited, bool anotherDisc = false) {
    EXPECT_TRUE(noticeShown_) << "the disc's going was not noticed";
    EXPECT_TRUE(closedUnder_) << "the map did not close";
    orlique::MapDocImpl* document = app_->mapTemplate().GetDocument(0);
    if (anotherDisc) {
      ASSERT_NE(document, nullptr);
      EXPECT_TRUE(app_->mainFrame()->windowTitle().contains("OTHER"));
    } else {
      EXPECT_EQ(document, nullptr);
    }
    pump(50);
    EXPECT_TRUE(waited.isNull()) << "the closed map's window was never freed";
  }

  std::unique_ptr<platform::ui::ScopedMessageBoxHandler> boxHandler_;
  bool noticeShown_ = false;
  bool closedUnder_ = false;
};

// The address page's message that a postal code is unknown, shown from inside its search button's
// handler, which goes on with the page's lists afterwards.
class ASearchPagesMessage : public MapClosedUnderABox, public ::testing::WithParamInterface<bool> {};

TEST_P(ASearchPagesMessage, LeavesThePageUntilTheMessageHasReturned) {
  const bool anotherDisc = GetParam();
  startOnTheSampleMap();
  const QPointer<QWidget> page(&addressPage());
  closeTheMapUnderTheMessage(u8("該当する郵便番号がみつかりません"), anotherDisc);
  searchTheLine(*page, "999-9999");
  expectClosedUnderTheLoop(page, anotherDisc);
}

INSTANTIATE_TEST_SUITE_P(, ASearchPagesMessage, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AnotherDiscPutIn" : "MapClosed";
                         });

// The address page's menu of a candidate runs a loop of its own; the menu belongs to the page.
TEST_F(MapClosedUnderABox, TheAddressPagesResultMenuLeavesThePageUntilTheMenuHasReturned) {
  startOnTheSampleMap();
  const QPointer<QWidget> page(&addressPage());
  searchTheLine(*page, u8("東京都千代田区丸の内"));
  auto* list = control<QTreeWidget>(*page, 4669);
  ASSERT_TRUE(testsupport::waitFor([&] { return list->topLevelItemCount() > 0; }, 10s));
  QTreeWidgetItem* first = list->topLevelItem(0);
  list->setCurrentItem(first);
  bool menuShown = false;
  QTimer::singleShot(0, [&] {
    menuShown = qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
    takeTheDiscOut(false);
    if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
  });
  const QPoint at = list->visualItemRect(first).center();
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
  QApplication::sendEvent(list->viewport(), &click);
  EXPECT_TRUE(menuShown) << "no menu";
  expectClosedUnderTheLoop(page);
}

// The map view's messages from inside the press of the mouse with the reserve tool, which goes on
// with the view afterwards: no card in the drive, and the converter refusing the sheet because the
// card holds another map set (after which the view would take the marks back through the map
// window and the converter).
struct ViewMessage {
  const char* name;
  bool otherMapSetOnTheCard;
};

class AMessageOfTheMapView : public MapClosedUnderABox, public ::testing::WithParamInterface<ViewMessage> {};

TEST_P(AMessageOfTheMapView, LeavesTheViewUntilTheMessageHasReturned) {
  std::unique_ptr<testsupport::ScopedFileFault> pulled;
  QString text;
  if (GetParam().otherMapSetOnTheCard) {
    // The map set file of another map in the program's folder: whole, of one level, which no map
    // of this disc has (a file that does not read whole is a damaged file, told otherwise).
    const std::filesystem::path data = card_ / "POSITION" / "VCTMAP" / "QRVKDF2" / "DATA";
    std::filesystem::create_directories(data);
    const char header[] = {'B', 'O', 'Q', '2', 1, 0, 0, 16, 0, 0, 0, 0, 0, 0, 52, 1};
    std::ofstream(data / "MAPMNG.DAT", std::ios::binary)
        << std::string(header, sizeof header) << std::string(3 * 12 + 4 + 52, '\0');
    startOnTheSampleMap();
    text = orlique::appString(orlique::IDS_MAPS_CANNOT_MERGE);
  } else {
    startOnTheSampleMap();
    pulled = std::make_unique<testsupport::ScopedFileFault>(card_, ENOMEDIUM);
    platform::ui::broadcastDeviceNotice(
        {platform::DBT_DEVICEREMOVECOMPLETE, platform::DBT_DEVTYP_VOLUME, 1u << ('E' - 'A')});
    ASSERT_TRUE(testsupport::waitFor([&] { return exportValue(u8("記録可能容量：")) == u8("未挿入"); }, 10s));
    seeTheCardNow();
    text = orlique::viewString(orlique::IDS_NO_CARD);
  }
  QTest::mouseClick(&paletteButton(Palette::kReserve), Qt::LeftButton);
  const QPointer<QWidget> shown(&viewWidget());
  closeTheMapUnderTheMessage(text);
  QTest::mouseClick(shown, Qt::LeftButton, {}, centre());
  // A reservation the converter refuses is told once it has been tried, where the card is looked at.
  ASSERT_TRUE(testsupport::waitFor([&] { return noticeShown_; }, 10s));
  expectClosedUnderTheLoop(shown);
}

INSTANTIATE_TEST_SUITE_P(, AMessageOfTheMapView,
                         ::testing::Values(ViewMessage{"NoCard", false},
                                           ViewMessage{"OtherMapSetOnTheCard", true}),
                         [](const ::testing::TestParamInfo<ViewMessage>& info) { return info.param.name; });

// A drawing error's message, on the view, says that the program ends: it still does once the
// message has returned, with the map closed under it.
TEST_F(MapClosedUnderABox, TheMapViewsDrawingErrorEndsTheProgramAfterTheMapClosedUnderIt) {
  startOnTheSampleMap();
  const QPointer<QWidget> shown(&viewWidget());
  closeTheMapUnderTheMessage(orlique::viewString(orlique::IDS_CDROM_READ_ERROR));
  view().OnRenderingDone(orlique::MapView::kNoticeFatal | orlique::MapView::kNoticeCdromRead);
  ASSERT_TRUE(testsupport::waitFor([&] { return noticeShown_; }, 10s));
  expectClosedUnderTheLoop(shown);
  EXPECT_FALSE(app_->mainFrame()->isVisible());
}

}  // namespace
}  // namespace apptest
