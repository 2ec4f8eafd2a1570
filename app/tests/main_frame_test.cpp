#include "frame/main_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include "convoya/export_messages.h"
#include "dialogs/app_dialogs.h"
#include "document/document_view.h"
#include "document/map_doc_template.h"
#include "document/map_frame.h"
#include "document/map_notice_label.h"
#include "document/switcher_bar.h"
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
#include "search/search_data_export.h"
#include "testing/support/event_wait.h"
#include "url_recorder.h"
#include "view/map_view.h"
#include "view/scale_bar.h"
#include "view/view_messages.h"
#include "convoya/card_question.h"
#include "testing/support/brake_limits.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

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
  // The map view of the active main window, once it has shown its picture.
  orlique::MapView* shownView() {
    frame_->resize(900, 700);
    frame_->activateWindow();
    pump();
    settleView();
    return dynamic_cast<orlique::MapView*>(frame_->activeView());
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
  // The panes hold the longest texts whole.
  for (const char* name : {"LatitudePane", "LongitudePane"}) {
    auto* pane = bar->findChild<QLabel*>(name);
    EXPECT_EQ(pane->width(), bar->positionPaneWidth());
    for (const MapCoord widest : {MapCoord{-0x7FFFFFFF, -0x3FFFFFFF}, MapCoord{0x7FFFFFFF, 0x3FFFFFFF}})
      for (const QString& text : {positionTexts(widest).latitude, positionTexts(widest).longitude})
        EXPECT_LE(pane->fontMetrics().horizontalAdvance(text), pane->contentsRect().width())
            << name << " " << text.toStdString();
  }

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
  // A read that ends before the window's 300 ms shows nothing. On a busy machine a try may itself
  // outlast them (timers may fire up to 5 % early): only a try that ended well within is judged.
  bool judged = false;
  for (int attempt = 0; attempt < 20 && !judged; ++attempt) {
    libraries_.log.clear();
    QElapsedTimer clock;
    clock.start();
    postMessage(frame_, orlique::UM_CARD_READ_BUSY, 1);
    pump();
    postMessage(frame_, orlique::UM_CARD_READ_BUSY, 0);
    pump();
    if (clock.elapsed() >= 250) continue;
    judged = true;
    EXPECT_TRUE(libraries_.log.empty());
  }
  ASSERT_TRUE(judged) << "every try of a short read took longer than the window's wait";
  // The read's end stopped the window's wait: nothing shows later either.
  pump(400);
  EXPECT_TRUE(libraries_.log.empty());

  // A longer read shows the dialog once the window's wait of 300 ms is over, and not before. The wait
  // is a coarse timer, which may fire up to 5 % early, and each clock drops the part of a millisecond
  // it is in: 284 ms are the least it may take as this clock sees it.
  QElapsedTimer clock;
  clock.start();
  postMessage(frame_, orlique::UM_CARD_READ_BUSY, 1);
  QCoreApplication::sendPostedEvents();
  ASSERT_TRUE(frame_->cardBusyTimerRunning());
  EXPECT_TRUE(libraries_.log.empty()) << "shown before the wait";
  ASSERT_TRUE(testsupport::waitFor([&] { return !libraries_.log.empty(); }, 10s));
  EXPECT_FALSE(frame_->cardBusyTimerRunning());
  EXPECT_GE(clock.elapsed(), 284);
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
  // The picture comes from the drawing thread, whenever it has drawn it.
  EXPECT_TRUE(testsupport::waitFor([&] { return counter.paints > 0; }, 10s));
  view->removeEventFilter(&counter);
}

TEST_F(MainFrameTest, CardMessagesShowTheirBoxes) {
  sendMessage(frame_, orlique::UM_WRITE_COMPLETED);
  sendMessage(frame_, orlique::UM_CARD_WRITE_PROTECTED);
  sendMessage(frame_, orlique::UM_CARD_WRITE_FAILED);
  sendMessage(frame_, orlique::UM_CARD_REMOVED);
  ASSERT_EQ(boxes_.size(), 4u);
  EXPECT_EQ(boxes_[0].text, QString::fromUtf8("書き込み処理が完了しました"));
  EXPECT_EQ(boxes_[0].caption, QString::fromUtf8("完了"));
  EXPECT_EQ(boxes_[0].type, platform::ui::MB_ICONINFORMATION);
  EXPECT_TRUE(boxes_[1].text.startsWith(QString::fromUtf8("Cardelに書き込み出来ません。")));
  EXPECT_EQ(boxes_[1].type, platform::ui::MB_ICONEXCLAMATION);
  EXPECT_TRUE(boxes_[2].text.startsWith(QString::fromUtf8("Cardelの書き込みに失敗しました。")));
  EXPECT_EQ(boxes_[2].caption, QString::fromUtf8("Cardel書き込みエラー"));
  EXPECT_TRUE(boxes_[3].text.startsWith(QString::fromUtf8("Cardelが抜かれたため、")));
  EXPECT_EQ(boxes_[3].caption, QString::fromUtf8("Cardel書き込みエラー"));
  EXPECT_EQ(boxes_[3].type, platform::ui::MB_ICONEXCLAMATION);
}

// A key held down since before a run ended (leant on, or left down by a tool that pressed it and
// never let go) repeats as long as it is held: the box of the run's end stays up through its
// repeats, unanswered, and takes the user's own answer once the keyboard has been quiet.
TEST_F(MainFrameTest, TheRunsEndBoxStaysUpUnderAHeldKeyUntilTheUserAnswers) {
  const platform::ui::ScopedMessageBoxHandler onTheScreen({});
  QPointer<QMessageBox> box;
  bool upThroughTheRepeats = false;
  bool answeredByEnter = false;
  auto keyOf = [&](QEvent::Type type, bool repeat) {
    QWidget* focus = box->focusWidget() ? box->focusWidget() : box.data();
    QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier, QString("\r"), repeat);
    QCoreApplication::sendEvent(focus, &key);
  };
  // The repeats begin as the box comes and last longer than the box waits for a quiet keyboard: a
  // press and a release at the keyboard's repeat rate, as the X server sends them, most not taken
  // for repeats by Qt.
  int repeats = 0;
  QTimer repeat;
  repeat.setInterval(40);
  QObject::connect(&repeat, &QTimer::timeout, [&] {
    if (!box) box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (box->isVisible() && ++repeats <= 30) {
      keyOf(QEvent::ShortcutOverride, repeats % 5 == 0);
      keyOf(QEvent::KeyPress, repeats % 5 == 0);
      keyOf(QEvent::KeyRelease, repeats % 5 == 0);
      return;
    }
    repeat.stop();
    upThroughTheRepeats = box->isVisible();
    if (!upThroughTheRepeats) return;
    // The key let go; the user reads the box and presses Enter.
    QTimer::singleShot(testsupport::underTheBrakes(1500), box, [&] {
      keyOf(QEvent::ShortcutOverride, false);
      keyOf(QEvent::KeyPress, false);
      keyOf(QEvent::KeyRelease, false);
      answeredByEnter = !box->isVisible();
      // Not taken: the test goes on, answered by a click.
      if (!answeredByEnter) box->button(QMessageBox::Ok)->click();
    });
  });
  repeat.start();
  sendMessage(frame_, orlique::UM_WRITE_COMPLETED);
  EXPECT_TRUE(upThroughTheRepeats) << "the repeats of a held key answered the box";
  EXPECT_TRUE(answeredByEnter);
  EXPECT_TRUE(boxes_.empty());
}

// A deletion that the card's removal cut off is no write: its message speaks of the deletion and
// names the command to run again.
TEST_F(MainFrameTest, ACardRemovedDuringADeletionIsToldAsADeletionCutOff) {
  sendMessage(frame_, orlique::UM_CARD_REMOVED, convoya::kRemovedDuringMapDeletion);
  sendMessage(frame_, orlique::UM_CARD_REMOVED, convoya::kRemovedDuringSearchDeletion);
  ASSERT_EQ(boxes_.size(), 2u);
  const char* const commands[] = {"[地図データをすべて削除]", "[検索データをすべて削除]"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(boxes_[i].text.startsWith(QString::fromUtf8("Cardelが抜かれたため、削除を中断しました。")));
    EXPECT_TRUE(boxes_[i].text.contains(QString::fromUtf8(commands[i]))) << boxes_[i].text.toStdString();
    EXPECT_FALSE(boxes_[i].text.contains(QString::fromUtf8("書き込み"))) << boxes_[i].text.toStdString();
    EXPECT_EQ(boxes_[i].caption, QString::fromUtf8("Cardel削除エラー"));
    EXPECT_EQ(boxes_[i].type, platform::ui::MB_ICONEXCLAMATION);
  }
  // Refused before it began, another card being in the drive: nothing was deleted or cut off.
  sendMessage(frame_, orlique::UM_CARD_REMOVED, convoya::kCardChangedBeforeDeletion);
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_TRUE(boxes_[2].text.startsWith(QString::fromUtf8("Cardelが入れ替えられたため、削除を行いませんでした。")));
  EXPECT_EQ(boxes_[2].caption, QString::fromUtf8("Cardel削除エラー"));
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

  // The map's copyright notice stands in the lower left corner of the view, readable and whole;
  // with the search data in front it goes with the view, as the scale bar does.
  orlique::MapNoticeLabel* notice = map->noticeLabel();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), QString::fromUtf8("Copyright(ｃ)1998 株式会社Morvex"));
  ASSERT_TRUE(notice->isVisible());
  const QRect corner = notice->geometry();
  EXPECT_TRUE(view->geometry().contains(corner)) << "over the view";
  EXPECT_LT(corner.left() - view->x(), 10);
  EXPECT_LT(view->geometry().bottom() - corner.bottom(), 10);
  EXPECT_GE(corner.width(), notice->fontMetrics().horizontalAdvance(notice->text()));
  const QImage withNotice = map->widget()->grab().toImage();
  const QPoint middle = notice->geometry().center();
  EXPECT_NE(withNotice.pixel(middle), drawn.pixel(middle - view->pos())) << "the notice is painted";
  map->ChangeMode(1);
  EXPECT_FALSE(notice->isVisible());
  EXPECT_FALSE(map->scaleWnd()->isVisible()) << "no scale over the search data";
  map->ChangeMode(0);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(map->scaleWnd()->isVisible());
}

TEST_F(MainFrameTest, TheSwitcherBarShowsTheTwoTabsAndOpensTheCurrentOneIntoItsStrip) {
  frame_->resize(900, 700);
  pump();
  orlique::MapFrame* map = frame_->activeMapFrame();
  orlique::ExportDataSwitchWnd* bar = map->switcher();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->height(), 30);
  orlique::ExportDataSwitchBtn* tabs[2] = {bar->button(0), bar->button(1)};
  EXPECT_EQ(tabs[0]->text(), QString::fromUtf8("地図範囲を選ぶ"));
  EXPECT_EQ(tabs[1]->text(), QString::fromUtf8("検索データを選ぶ"));
  EXPECT_EQ(tabs[0]->property("ctrlId").toInt(), 11221);
  EXPECT_EQ(tabs[1]->property("ctrlId").toInt(), 11223);
  // The tabs share the bar, each a pixel in from its side.
  EXPECT_EQ(tabs[0]->x(), 3);
  EXPECT_EQ(tabs[1]->x(), 2 + (bar->width() - 4) / 2);

  const QColor tabColour(0xF1, 0xF1, 0xEC);
  const QColor face = bar->palette().color(QPalette::Button);
  for (int mode : {0, 1, 0}) {
    QTest::mouseClick(tabs[mode], Qt::LeftButton);
    EXPECT_EQ(map->GetExportMode(), mode);
    const QImage picture = bar->grab().toImage();
    for (int i = 0; i < 2; ++i) {
      QWidget* tab = tabs[i];
      const bool current = i == mode;
      // The bar's bottom edge under the tab: the strip in the tab colour under the current one.
      const QColor below = picture.pixelColor(tab->x() + tab->width() / 3, bar->height() - 1);
      EXPECT_EQ(below == tabColour, current) << "mode " << mode << " tab " << i;
      // The other tab stands two pixels in: the bar's face shows at its left and top.
      const QColor edge = picture.pixelColor(tab->x(), tab->y() + tab->height() / 2);
      const QColor top = picture.pixelColor(tab->x() + tab->width() / 2, tab->y());
      EXPECT_EQ(edge == face && top == face, !current) << "mode " << mode << " tab " << i;
      // The body is in the tab colour; the tab behind is darker.
      const QColor body = picture.pixelColor(tab->x() + 8, tab->y() + tab->height() - 2);
      EXPECT_EQ(body == tabColour, current) << "mode " << mode << " tab " << i;
      EXPECT_LT(body.lightness(), current ? 256 : tabColour.lightness());
    }
  }
}

TEST_F(MainFrameTest, TheScaleStepsAreMainWindowKeysWhileTheMapRangeShows) {
  orlique::MapView* view = shownView();
  ASSERT_NE(view, nullptr);
  QAction* in = frame_->action(orlique::ID_ZOOM_IN);
  QAction* out = frame_->action(orlique::ID_ZOOM_OUT);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(in->text(), QString::fromUtf8("次の縮尺に拡大"));
  EXPECT_EQ(out->text(), QString::fromUtf8("次の縮尺に縮小"));
  EXPECT_TRUE(in->isEnabled());

  // PageDown with the focus in the palette: one ladder level finer.
  orlique::MapFrame* map = frame_->activeMapFrame();
  QWidget* elsewhere = map->palette()->findChild<QWidget*>();
  ASSERT_NE(elsewhere, nullptr);
  elsewhere->setFocusPolicy(Qt::StrongFocus);
  elsewhere->setFocus();
  ASSERT_FALSE(view->hasFocus());
  const double start = view->mapState().scale;
  const double finer = view->ladder().nextScaleIn(start, nullptr);
  ASSERT_LT(finer, start);
  QTest::keyClick(elsewhere, Qt::Key_PageDown);
  settleView();
  EXPECT_EQ(view->mapState().scale, finer);
  QTest::keyClick(elsewhere, Qt::Key_PageUp);
  settleView();
  EXPECT_EQ(view->mapState().scale, view->ladder().nextScaleOut(finer, nullptr));

  // Showing the search data switches them off at once, keys and menu alike.
  const double before = view->mapState().scale;
  map->ChangeMode(1);
  EXPECT_FALSE(in->isEnabled());
  EXPECT_FALSE(out->isEnabled());
  QTest::keyClick(frame_, Qt::Key_PageDown);
  frame_->zoomStep(orlique::ID_ZOOM_IN);
  settleView();
  EXPECT_EQ(view->mapState().scale, before);
  map->ChangeMode(0);
  EXPECT_TRUE(in->isEnabled());
}

TEST_F(MainFrameTest, AFocusedListTextFieldOrComboBoxKeepsThePageKeys) {
  orlique::MapView* view = shownView();
  ASSERT_NE(view, nullptr);
  frame_->action(orlique::ID_SEARCH_PAGE)->trigger();
  QWidget* page = frame_->activeMapFrame()->palette()->findChild<QWidget*>("AddressSearchPage");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->isVisible());
  auto* results = page->findChild<QTreeWidget*>();
  auto* entry = page->findChild<QLineEdit*>();
  auto* combo = page->findChild<QComboBox*>();
  ASSERT_TRUE(results && entry && combo);
  // More places than the result list shows at once.
  for (int i = 0; i < 60; ++i) results->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::number(i)}));
  results->setCurrentItem(results->topLevelItem(0));
  const double scale = view->mapState().scale;
  for (QWidget* widget :
       {static_cast<QWidget*>(results), static_cast<QWidget*>(entry), static_cast<QWidget*>(combo)}) {
    SCOPED_TRACE(widget->metaObject()->className());
    widget->setEnabled(true);
    widget->setFocus();
    ASSERT_TRUE(widget->hasFocus());
    for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp}) QTest::keyClick(widget, key);
    settleView();
    EXPECT_EQ(view->mapState().scale, scale);
  }
  // Two pages down and one up: the list stands a page below its first place.
  const int row = results->indexOfTopLevelItem(results->currentItem());
  EXPECT_GT(row, 0);
  EXPECT_LT(row, 59);
}

TEST_F(MainFrameTest, TheCardCommandsRunTheDriveDialogAndTheDeletionOfTheSearchData) {
  for (bool withMap : {true, false}) {
    if (!withMap) app_->willCloseVolume(-1);
    frame_->updateCommands();
    for (int command : {orlique::ID_CARD_DRIVE, orlique::ID_DELETE_ALL_SEARCH, orlique::ID_DELETE_ALL_MAP})
      EXPECT_TRUE(frame_->action(command)->isEnabled()) << command << (withMap ? " with" : " without");
    libraries_.log.clear();
    dialogs_.clear();
    boxes_.clear();
    frame_->action(orlique::ID_CARD_DRIVE)->trigger();
    EXPECT_EQ(libraries_.log, std::vector<std::string>{"showDriveDialog"});
    EXPECT_EQ(dialogs_, std::vector<QString>{QString::fromUtf8("Cardelドライブの指定")});
    // Without a card in the drive the deletion says so and asks nothing.
    boxes_.clear();
    frame_->action(orlique::ID_DELETE_ALL_SEARCH)->trigger();
    EXPECT_EQ(libraries_.log.back(), "deleteAllSearchData");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QString::fromUtf8("指定したドライブに記録可能なCardelがありません。"));
    // Nor does it ask about a card that the card drive has not read, though the search data hold
    // one in: the question is about the card in the drive, looked at first.
    SearchDataExport::GetSoleInstance().OnCardInserted('S');
    ASSERT_TRUE(QTest::qWaitFor([] { return convoya::cardWorkSettled(); }, testsupport::underTheBrakes(10'000)));
    boxes_.clear();
    frame_->action(orlique::ID_DELETE_ALL_SEARCH)->trigger();
    // Asked once the card drive has been looked at, off the window's thread.
    ASSERT_TRUE(QTest::qWaitFor([] { return convoya::cardWorkSettled(); }, testsupport::underTheBrakes(10'000)));
    SearchDataExport::GetSoleInstance().OnCardRemoved('S');
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QString::fromUtf8("指定したドライブに記録可能なCardelがありません。"));
  }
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

TEST_F(ProgramTest, HelpThatCannotOpenTheGuideNamesItsFile) {
  // The install folder names a place without the guide.
  platform::RegistryKey::create(platform::RegistryRoot::LocalMachine, "Software\\Vorn\\Orlique\\2.0")
      .setString("RootPath", (root_ / "install").string());
  setDrives({{'Q', {}}});
  start({"-Automation"});
  const QString path = QString::fromStdString((root_ / "install" / "Orlique2.html").string());
  ASSERT_EQ(app_->helpPath(), path);
  UrlRecorder browser;
  QDesktopServices::setUrlHandler("file", &browser, "open");
  boxes_.clear();
  app_->WinHelp();
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_TRUE(browser.opened.empty());
  ASSERT_EQ(boxes_.size(), 1u) << "the missing guide is not told";
  EXPECT_TRUE(boxes_[0].text.contains(path)) << boxes_[0].text.toStdString();

  // With the guide in place but nothing to open it with (no browser here), every F1 tells where
  // the guide is, to open by hand.
  std::filesystem::create_directories(root_ / "install");
  QFile guide(path);
  ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
  guide.close();
  boxes_.clear();
  app_->WinHelp();
  app_->WinHelp();
  ASSERT_EQ(boxes_.size(), 2u);
  for (const auto& box : boxes_) {
    EXPECT_EQ(box.caption, QString::fromUtf8("Orliqueの使い方"));
    EXPECT_TRUE(box.text.contains(path)) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QString::fromUtf8("ブラウザ"))) << box.text.toStdString();
  }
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
  // Every line is whole in its label, inside the dialog and clear of the OK button.
  QWidget* ok = platform::ui::findControl(&about, platform::ui::IDOK);
  ASSERT_NE(ok, nullptr);
  for (auto* label : about.findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
        << label->text().toStdString();
    EXPECT_LE(label->geometry().right(), about.width()) << label->text().toStdString();
    EXPECT_FALSE(label->geometry().intersects(ok->geometry())) << label->text().toStdString();
  }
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

TEST(AppDialogsTest, TheWelcomeLinkWithoutABrowserTellsTheAddressToOpenByHand) {
  // No browser here (nothing handles https): the user learns it in a box, as from F1, not only on
  // a terminal nobody sees.
  platform::ui::ensureApplication();
  std::vector<platform::ui::MessageBoxRequest> boxes;
  platform::ui::ScopedMessageBoxHandler answer([&](const platform::ui::MessageBoxRequest& box) {
    boxes.push_back(box);
    return platform::ui::IDOK;
  });
  orlique::OrliqueWelcomeDialog welcome;
  welcome.show();
  auto* link =
      dynamic_cast<orlique::URLButton*>(platform::ui::findControl(&welcome, orlique::IDC_WEB_ADDRESS));
  ASSERT_NE(link, nullptr);
  QTest::mouseClick(link, Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.contains(QString::fromLatin1(orlique::kWebAddress)))
      << boxes[0].text.toStdString();
  EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8("ブラウザ"))) << boxes[0].text.toStdString();
  EXPECT_EQ(boxes[0].type & platform::ui::MB_ICONMASK, platform::ui::MB_ICONINFORMATION);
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
