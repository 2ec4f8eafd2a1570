#include "frame/main_frame.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QTest>
#include <QUrl>

#include "dialogs/app_dialogs.h"
#include "document/document_view.h"
#include "document/map_doc_template.h"
#include "document/map_frame.h"
#include "frame/frame_messages.h"
#include "frame/position_text.h"
#include "frame/status_bar.h"
#include "pictora/map_window.h"
#include "platform/device_watcher.h"
#include "platform/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/gdi_context.h"
#include "preference/preference.h"
#include "program_fixture.h"
#include "url_recorder.h"
#include "view/map_view.h"

namespace apptest {
namespace {

using orlique::positionTexts;
using platform::ui::postMessage;
using platform::ui::sendMessage;

struct PositionCase {
  MapCoord position;
  const char* latitude;
  const char* longitude;
};

TEST(PositionTextTest, LatitudeAndLongitudeInDegreesMinutesAndSeconds) {
  const PositionCase cases[] = {
      {{0x63646B96, 0x195EF76F}, "北緯   35°40’40.5”", "東経  139°46’13.3”"},
      {{0, -0x20000000}, "南緯   45°00’00.0”", "東経    0°00’00.0”"},
      {{-0x20000000, 0}, "北緯    0°00’00.0”", "西経   45°00’00.0”"},
      // At 90 degrees and beyond the latitude folds back.
      {{0, 0x40000000}, "北緯   90°00’00.0”", "東経    0°00’00.0”"},
      {{0, 0x50000000}, "北緯   67°30’00.0”", "東経    0°00’00.0”"},
      // The most negative coordinate: 180 degrees, not an overflow.
      {{INT32_MIN, INT32_MIN}, "南緯  180°00’00.0”", "西経  180°00’00.0”"},
  };
  for (const auto& c : cases) {
    const auto texts = positionTexts(c.position);
    EXPECT_EQ(texts.latitude, QString::fromUtf8(c.latitude)) << c.position.x << " " << c.position.y;
    EXPECT_EQ(texts.longitude, QString::fromUtf8(c.longitude)) << c.position.x << " " << c.position.y;
  }
}

class MainFrameTest : public ProgramTest {
 protected:
  MainFrameTest() {
    // The program's own install folder, where the build puts the guide.
    platform::RegistryKey::create(platform::RegistryRoot::LocalMachine, "Software\\Vorn\\Orlique\\2.0")
        .deleteValue("RootPath");
    setDrives({{'Q', makeDisc("tokyo", "TOKYO")}});
    start();
    frame_ = app_->mainFrame();
  }
  // The map window's picture once every draw asked for is done.
  QImage waitForPicture() {
    auto* view = dynamic_cast<orlique::MapView*>(frame_->activeView());
    LMMapWindowInterface* window = view ? view->GetLMMapWindowInterface() : nullptr;
    if (!window) return {};
    platform::ui::DeviceContext* picture = window->LockSurface(1);
    QImage copy = picture->surface()->copy();
    window->UnlockSurface(picture);
    pump(20);
    return copy;
  }
  orlique::MainFrame* frame_ = nullptr;
};

TEST_F(MainFrameTest, TheStatusBarShowsThePositionUnderTheCursorAndClearsIt) {
  orlique::COQStatusBar* bar = frame_->statusBarPane();
  MapCoord tokyo{0x63646B96, 0x195EF76F};
  sendMessage(frame_, orlique::UM_SHOW_POSITION, 0, reinterpret_cast<platform::ui::LPARAM>(&tokyo));
  EXPECT_EQ(bar->latitudeText(), QString::fromUtf8("北緯   35°40’40.5”"));
  EXPECT_EQ(bar->longitudeText(), QString::fromUtf8("東経  139°46’13.3”"));
  sendMessage(frame_, orlique::UM_CLEAR_POSITION);
  EXPECT_TRUE(bar->latitudeText().isEmpty());
  EXPECT_TRUE(bar->longitudeText().isEmpty());
  // Each position pane holds nine character heights.
  EXPECT_EQ(bar->findChild<QLabel*>("LatitudePane")->width(), bar->positionPaneWidth());

  // The mouse over the map view reports the map position that the picture shows under it.
  QWidget* view = frame_->activeView()->widget();
  frame_->resize(900, 700);
  pump();
  waitForPicture();
  const QPoint at(view->width() / 3, view->height() / 4);
  MapCoord shown;
  dynamic_cast<orlique::MapView*>(frame_->activeView())
      ->GetLMMapWindowInterface()
      ->Point2MapCoord(pictora::Point{at.x(), at.y()}, &shown);
  QTest::mouseMove(view, at);
  pump();
  EXPECT_EQ(bar->latitudeText(), positionTexts(shown).latitude);
  EXPECT_EQ(bar->longitudeText(), positionTexts(shown).longitude);
  EXPECT_TRUE(bar->latitudeText().startsWith(QString::fromUtf8("北緯   35°")))
      << bar->latitudeText().toStdString();
  EXPECT_TRUE(bar->longitudeText().startsWith(QString::fromUtf8("東経  139°")));
}

TEST_F(MainFrameTest, AVolumeChangeIsRelayedOnceToTheVolumeAndExportManagers) {
  platform::DeviceNotice card;
  card.event = platform::DBT_DEVICEREMOVECOMPLETE;
  card.deviceType = platform::DBT_DEVTYP_VOLUME;
  card.unitMask = 1u << ('E' - 'A');
  libraries_.log.clear();
  EXPECT_EQ(
      sendMessage(frame_, platform::ui::WM_DEVICECHANGE, card.event, platform::deviceNoticeLParam(card)), 1);
  pump();
  EXPECT_EQ(libraries_.log, (std::vector<std::string>{"volumeDeviceChange", "exportDeviceChange"}));

  libraries_.log.clear();
  platform::DeviceNotice other = card;
  other.event = platform::DBT_DEVICEARRIVAL;
  other.deviceType = 5;  // not a volume
  EXPECT_EQ(
      sendMessage(frame_, platform::ui::WM_DEVICECHANGE, other.event, platform::deviceNoticeLParam(other)),
      1);
  pump();
  EXPECT_TRUE(libraries_.log.empty());
}

TEST_F(MainFrameTest, TheCardWaitDialogAppearsOnlyForReadsOfMoreThanThreeHundredMilliseconds) {
  libraries_.log.clear();
  postMessage(frame_, orlique::UM_CARD_READ_BUSY, 1);
  pump(200);
  postMessage(frame_, orlique::UM_CARD_READ_BUSY, 0);
  pump(200);
  EXPECT_TRUE(libraries_.log.empty());

  postMessage(frame_, orlique::UM_CARD_READ_BUSY, 1);
  pump(500);
  EXPECT_EQ(libraries_.log, std::vector<std::string>{"showWaitDialog 2"});
  postMessage(frame_, orlique::UM_CARD_READ_BUSY, 0);
  pump();
  EXPECT_EQ(libraries_.log, (std::vector<std::string>{"showWaitDialog 2", "hideWaitDialog"}));
}

TEST_F(MainFrameTest, SuspendIsRefusedDuringAnExportAndTheSessionLockCancelsIt) {
  EXPECT_EQ(frame_->onPowerBroadcast(orlique::PBT_APMQUERYSUSPEND), 1);
  libraries_.exporting = true;
  EXPECT_EQ(frame_->onPowerBroadcast(orlique::PBT_APMQUERYSUSPEND), orlique::BROADCAST_QUERY_DENY);
  EXPECT_EQ(frame_->onPowerBroadcast(4), 1);

  libraries_.log.clear();
  frame_->onSessionChange(orlique::WTS_SESSION_LOCK);
  EXPECT_EQ(libraries_.log, std::vector<std::string>{"cancelExport"});
  libraries_.exporting = false;
  // The unlock redraws the map: the refresh message reaches the view.
  struct CountingView : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  QWidget* view = frame_->activeView()->widget();
  view->installEventFilter(&counter);
  pump();
  counter.paints = 0;
  frame_->onSessionChange(orlique::WTS_SESSION_UNLOCK);
  pump(50);
  view->removeEventFilter(&counter);
  EXPECT_GT(counter.paints, 0);
}

TEST_F(MainFrameTest, CardMessagesShowTheirBoxes) {
  sendMessage(frame_, orlique::UM_WRITE_COMPLETED);
  sendMessage(frame_, orlique::UM_CARD_WRITE_PROTECTED);
  sendMessage(frame_, orlique::UM_CARD_WRITE_FAILED);
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[0].text, QString::fromUtf8("書き込み処理が完了しました"));
  EXPECT_EQ(boxes_[0].caption, QString::fromUtf8("完了"));
  EXPECT_EQ(boxes_[0].type, platform::ui::MB_ICONINFORMATION);
  EXPECT_TRUE(boxes_[1].text.startsWith(QString::fromUtf8("Cardelに書き込み出来ません。")));
  EXPECT_EQ(boxes_[1].type, platform::ui::MB_ICONEXCLAMATION);
  EXPECT_TRUE(boxes_[2].text.startsWith(QString::fromUtf8("Cardelの書き込みに失敗しました。")));
  EXPECT_EQ(boxes_[2].caption, QString::fromUtf8("Cardel書き込みエラー"));
}

TEST_F(MainFrameTest, ZoomModeSwitchesTheSelectionModeAndSearchModeClearsThePosition) {
  libraries_.log.clear();
  frame_->action(orlique::ID_ZOOM_MODE)->trigger();
  EXPECT_TRUE(frame_->zoomMode());
  frame_->action(orlique::ID_ZOOM_MODE)->trigger();
  EXPECT_EQ(libraries_.log, (std::vector<std::string>{"setSelectMode 3", "setSelectMode 2"}));

  MapCoord somewhere{1000, 1000};
  sendMessage(frame_, orlique::UM_SHOW_POSITION, 0, reinterpret_cast<platform::ui::LPARAM>(&somewhere));
  orlique::MapFrame* map = frame_->activeMapFrame();
  map->ChangeMode(1);
  EXPECT_TRUE(frame_->statusBarPane()->latitudeText().isEmpty());
  EXPECT_FALSE(frame_->activeView()->widget()->isVisible());
  frame_->updateCommands();
  EXPECT_FALSE(frame_->action(orlique::ID_ZOOM_MODE)->isEnabled());
  sendMessage(map->switcher(), orlique::UM_SWITCH_MODE, 0);
  EXPECT_EQ(map->GetExportMode(), 0);
  EXPECT_TRUE(frame_->activeView()->widget()->isVisible());
}

TEST_F(MainFrameTest, APostedCloseClosesTheWindowAsTheUserDoes) {
  // The volume manager ends the program so after a disc read error.
  ASSERT_TRUE(frame_->isVisible());
  libraries_.log.clear();
  ASSERT_TRUE(postMessage(frame_, platform::ui::WM_CLOSE));
  pump();
  EXPECT_FALSE(frame_->isVisible());
  EXPECT_EQ(app_->mapTemplate().GetDocument(0), nullptr);
  ASSERT_FALSE(libraries_.log.empty());
  EXPECT_EQ(libraries_.log.front(), "cancelExport");
  int count = 0;
  TerravaMapID** maps = nullptr;
  PreferenceManager::soleInstance.LoadRestoreMaps(&count, &maps);
  PreferenceManager::FreeRestoreMaps(count, maps);
  EXPECT_EQ(count, 1);
}

TEST_F(MainFrameTest, TheMapFrameShowsTheMapsTitleAndNotice) {
  frame_->resize(900, 700);
  pump();
  orlique::MapFrame* map = frame_->activeMapFrame();
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->isMaximized());
  const QImage picture = frame_->grab().toImage();
  EXPECT_FALSE(picture.isNull());
  // The palette's column is kept on the right of the view.
  QWidget* view = frame_->activeView()->widget();
  EXPECT_GE(map->palette()->width(), orlique::MapFrame::kPaletteWidth);
  for (QWidget* palette : map->palette()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_LE(palette->width(), map->palette()->width()) << "the palette is cut off";
  EXPECT_GT(view->width(), 0);
  // The view shows its map window's picture, drawn to the view's size.
  const QImage drawn = waitForPicture();
  ASSERT_EQ(drawn.size(), view->size());
  const QImage viewPicture = view->grab().toImage();
  for (const QPoint at :
       {QPoint(2, 2), QPoint(view->width() / 2, view->height() / 2), QPoint(view->width() - 30, 3)})
    EXPECT_EQ(viewPicture.pixel(at), drawn.pixel(at)) << at.x() << "," << at.y();
}

TEST_F(MainFrameTest, HelpOpensTheGuideBesideTheProgram) {
  UrlRecorder browser;
  QDesktopServices::setUrlHandler("file", &browser, "open");
  frame_->action(orlique::ID_HELP)->trigger();
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(browser.opened.size(), 1);
  EXPECT_EQ(browser.opened[0], QUrl::fromLocalFile(app_->helpPath()));
  EXPECT_TRUE(app_->helpPath().endsWith("/Orlique2.html"));
}

TEST_F(ProgramTest, HelpWithoutItsGuideStaysQuietForTheRun) {
  // The install folder names a place without the guide.
  platform::RegistryKey::create(platform::RegistryRoot::LocalMachine, "Software\\Vorn\\Orlique\\2.0")
      .setString("RootPath", (root_ / "install").string());
  setDrives({{'Q', {}}});
  start({"-Automation"});
  UrlRecorder browser;
  QDesktopServices::setUrlHandler("file", &browser, "open");
  app_->WinHelp();
  std::filesystem::create_directories(root_ / "install");
  QFile guide(QString::fromStdString((root_ / "install" / "Orlique2.html").string()));
  ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
  guide.close();
  app_->WinHelp();
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_TRUE(browser.opened.empty());
}

TEST(AppDialogsTest, TheVersionDialogShowsTheVersion) {
  platform::ui::ensureApplication();
  orlique::CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), QString::fromUtf8("Orliqueのﾊﾞｰｼﾞｮﾝ情報"));
  QStringList texts;
  for (auto* label : about.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Orlique  Version 2.0.00.10160"));
  about.show();
  EXPECT_FALSE(about.grab().toImage().isNull());
}

TEST(AppDialogsTest, TheWelcomeDialogCarriesItsCheckBoxLinkAndPicture) {
  platform::ui::ensureApplication();
  orlique::OrliqueWelcomeDialog welcome;
  welcome.dontShowAgain = true;
  welcome.show();
  auto* box = qobject_cast<QCheckBox*>(platform::ui::findControl(&welcome, orlique::IDC_DONT_SHOW_AGAIN));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isChecked());
  box->setChecked(false);
  welcome.accept();
  EXPECT_FALSE(welcome.dontShowAgain);

  auto* link =
      dynamic_cast<orlique::URLButton*>(platform::ui::findControl(&welcome, orlique::IDC_WEB_ADDRESS));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->text(), orlique::kWebAddress);
  UrlRecorder browser;
  QDesktopServices::setUrlHandler("https", &browser, "open");
  QTest::mouseClick(link, Qt::LeftButton);
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(browser.opened.size(), 1);
  EXPECT_EQ(browser.opened[0], QUrl(orlique::kWebAddress));

  // The picture is keyed on magenta, and it is drawn where the dialog places it.
  const QImage picture = orlique::OrliqueWelcomeDialog::productPicture();
  EXPECT_EQ(picture.pixel(0, 0), 0xFFFF00FFu);
  welcome.show();
  const QImage shown = welcome.grab().toImage();
  const QPoint at(welcome.units().x(10), welcome.units().y(75));
  EXPECT_NE(shown.pixel(at), 0xFFFF00FFu);  // the transparent corner shows the dialog
  // Inside the card drawn on the picture (the image list may store fewer colour bits).
  const QColor drawn = shown.pixelColor(at + QPoint(50, 40)), source = picture.pixelColor(50, 40);
  EXPECT_NEAR(drawn.red(), source.red(), 4);
  EXPECT_NEAR(drawn.green(), source.green(), 4);
  EXPECT_NEAR(drawn.blue(), source.blue(), 4);
}

TEST(AppDialogsTest, TheLinkTurnsBlueUnderTheMouse) {
  platform::ui::ensureApplication();
  QWidget parent;
  orlique::URLButton link(orlique::kWebAddress, &parent);
  link.resize(200, 20);
  parent.show();
  const QImage cold = link.grab().toImage();
  QTest::mouseMove(&link, QPoint(5, 5));
  EXPECT_TRUE(link.hot());
  const QImage hot = link.grab().toImage();
  const int underline = link.fontMetrics().ascent() + 1;
  EXPECT_EQ(cold.pixelColor(1, underline), QColor(0, 0, 0));
  EXPECT_EQ(hot.pixelColor(1, underline), QColor(0, 0, 255));
}

}  // namespace
}  // namespace apptest
