// The selection palette offscreen: its tool buttons set the selection manager's mode and show
// the current one pushed, its pages, the balloon that follows the mouse over the buttons, and
// collapsing, which the next palette remembers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "palette/map_select_home_dlg.h"
#include "platform/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_template.h"
#include "preference/preference_manager.h"
#include "selection_fixture.h"
#include "testing/support/event_wait.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

using orlique::MapSelectHomeDlg;

// The order of the members matters: the application object comes before the widgets, and the
// registry variable is set before manager_ is built. The palette opens in parent_, which at 180 by
// 600 is tall enough for the balloon. Each test gets its own fixture, and so its own registry
// folder.
class SelectionPaletteTest : public ::testing::Test {
 protected:
  SelectionPaletteTest() {
    PreferenceManager::soleInstance.Initialize(nullptr);
    manager_.SetMapView(&view_);
    parent_.resize(180, 600);
    parent_.show();
  }
  // This body runs before the members are destroyed, so the palette goes while its parent and the
  // view still exist. It also goes before the preference manager ends, whose category dialog is
  // one of its pages.
  ~SelectionPaletteTest() override {
    manager_.DestroyHomeDialog();
    PreferenceManager::soleInstance.Terminate();
  }
  // Shows the palette, or returns the one already open. The pending events are handled here so
  // that layout and visibility are settled before a test measures or grabs anything. The reference
  // holds only until DestroyHomeDialog.
  MapSelectHomeDlg& Open() {
    auto* palette = static_cast<MapSelectHomeDlg*>(manager_.ShowHomeDialog(&parent_));
    QCoreApplication::processEvents();
    return *palette;
  }
  // Reads the registry itself and not a palette, so it tells what the next palette would find. An
  // empty result means that no choice was stored, which differs from a stored 0, the collapsed
  // state.
  std::optional<std::uint32_t> StoredShowDetail() {
    return platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, "Software\\Vorn\\Orlique\\2.0")
        .dword("MapSelectShowDetail");
  }

  // A member and not a call in the constructor's body, because parent_ is built before that body
  // runs and a QWidget needs the application object.
  struct Application {
    Application() { platform::ui::ensureApplication(); }
  } application_;
  testsupport::TempDir registryDir_;
  testsupport::ScopedEnv registryEnv_{"ORLIQUE_REGISTRY_DIR", registryDir_.path().string()};
  orlique::MapSelectManagerImpl manager_;
  FakeView view_;
  QWidget parent_;
};

TEST_F(SelectionPaletteTest, ToolButtonsSetTheModeAndTheCurrentToolShowsPushed) {
  MapSelectHomeDlg& palette = Open();
  EXPECT_EQ(manager_.GetHomeDialog(), &palette);
  EXPECT_EQ(&Open(), &palette) << "one palette per frame";
  // The scroll tool is current when the palette opens, so this picture shows its button pushed,
  // while the next one shows the reserve button released.
  const QImage scrollIdle = palette.button(MapSelectHomeDlg::kScroll)->grab().toImage();
  const QImage reserveIdle = palette.button(MapSelectHomeDlg::kReserve)->grab().toImage();
  const std::pair<int, int> clicks[] = {{MapSelectHomeDlg::kReserve, orlique::SelectionView::kReserveMode},
                                        {MapSelectHomeDlg::kErase, orlique::SelectionView::kEraseMode},
                                        {MapSelectHomeDlg::kZoom, orlique::SelectionView::kZoomMode},
                                        {MapSelectHomeDlg::kScroll, orlique::SelectionView::kScrollMode}};
  // Each click is checked at both ends: the manager's own mode number and the mode the view was
  // given. Scroll stands last in the list so that it is current again for the picture check below.
  for (const auto& [id, viewMode] : clicks) {
    QTest::mouseClick(palette.button(id), Qt::LeftButton);
    EXPECT_EQ(manager_.GetSelectMode(), MapSelectHomeDlg::modeOf(id));
    EXPECT_EQ(view_.mode, viewMode);
  }
  // The scroll tool is current at the start and again now; the reserve tool shows pushed only
  // while it is current.
  EXPECT_EQ(palette.button(MapSelectHomeDlg::kScroll)->grab().toImage(), scrollIdle);
  // Mode 0 is the reserve tool. It is set on the manager without a click, so the buttons must
  // follow the manager's mode and not just the mouse.
  manager_.SetSelectMode(0);
  EXPECT_NE(palette.button(MapSelectHomeDlg::kReserve)->grab().toImage(), reserveIdle);
  EXPECT_NE(palette.button(MapSelectHomeDlg::kScroll)->grab().toImage(), scrollIdle);
}

TEST_F(SelectionPaletteTest, ThreePagesTheLegendFirstAndTheCategoryDialogLast) {
  MapSelectHomeDlg& palette = Open();
  QTabWidget* tabs = palette.tabs();
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("説明"));
  EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("地点検索"));
  EXPECT_EQ(tabs->tabText(2), QString::fromUtf8("情報表示"));
  EXPECT_EQ(tabs->currentIndex(), 0);
  // The last page is the very dialog the preference manager holds, not a second one.
  EXPECT_EQ(tabs->widget(2), PreferenceManager::soleInstance.GetCategoryDialog());
  palette.SelectTab(2);
  EXPECT_EQ(tabs->currentIndex(), 2);
  // The page in front is enabled and the first one, now behind it, is disabled as well as covered.
  EXPECT_TRUE(tabs->widget(2)->isEnabled());
  EXPECT_FALSE(tabs->widget(0)->isEnabled());

  // The legend's button drops every reservation and clears the view's marks.
  palette.SelectTab(0);
  QWidget* reset = platform::ui::findControl(tabs->widget(0), 1004);
  ASSERT_NE(reset, nullptr);
  QTest::mouseClick(reset, Qt::LeftButton);
  EXPECT_EQ(view_.cleared, 1);

  // The category dialog goes with the palette, and the preference manager must then answer null
  // and not a stale pointer.
  manager_.DestroyHomeDialog();
  EXPECT_EQ(PreferenceManager::soleInstance.GetCategoryDialog(), nullptr);
}

TEST_F(SelectionPaletteTest, TheBalloonDescribesTheButtonUnderTheMouse) {
  MapSelectHomeDlg& palette = Open();
  orlique::DescWnd* balloon = palette.balloon();
  ASSERT_TRUE(balloon->isVisible());
  EXPECT_EQ(balloon->objectName(), "DescriptionWnd");
  const QString idle = QString::fromUtf8("ボタンでカーソルを指定して、\nエリアの編集を行います。");
  EXPECT_EQ(balloon->text(), idle);

  // Without a point QTest moves the mouse to the middle of the widget. The balloon's description
  // id is the button's id, and 0 goes with the general text.
  QTest::mouseMove(palette.button(MapSelectHomeDlg::kReserve));
  EXPECT_EQ(balloon->GetDescriptionId(), MapSelectHomeDlg::kReserve);
  EXPECT_EQ(balloon->text(), QString::fromUtf8("地図上のメッシュを、\n[切り出し予約]状態にします。"));
  const QImage described = balloon->grab().toImage();
  // From one button to the next the text changes at once.
  QTest::mouseMove(palette.button(MapSelectHomeDlg::kErase));
  EXPECT_EQ(balloon->GetDescriptionId(), MapSelectHomeDlg::kErase);
  EXPECT_TRUE(balloon->text().startsWith(QString::fromUtf8("[切り出し予約]メッシュを解除します。")));
  EXPECT_NE(balloon->grab().toImage(), described);
  // Leaving the buttons brings the general text back shortly after.
  QTest::mouseMove(&parent_, QPoint(90, 590));
  // The general text returns after a delay, so this waits up to a second instead of checking at
  // once.
  EXPECT_TRUE(testsupport::waitFor([&] { return balloon->text() == idle; }, 1s));
  EXPECT_EQ(balloon->GetDescriptionId(), 0);
}

TEST_F(SelectionPaletteTest, AShortPaletteHidesTheBalloonAndHoveringLeavesItsText) {
  // Set before the palette opens, so that it is short from the start. The balloon is hidden at 400
  // and shows at 500; the palette is 10 lower than its parent, here 390.
  parent_.resize(180, 400);
  MapSelectHomeDlg& palette = Open();
  EXPECT_FALSE(palette.balloon()->isVisible());
  EXPECT_EQ(palette.height(), 400 - 10);
  QTest::mouseMove(palette.button(MapSelectHomeDlg::kZoom));
  EXPECT_EQ(palette.balloon()->GetDescriptionId(), 0);
  // Only the parent is resized: the open palette must follow it and bring the balloon back without
  // another Open.
  parent_.resize(180, 500);
  QCoreApplication::processEvents();
  EXPECT_TRUE(palette.balloon()->isVisible());
}

TEST_F(SelectionPaletteTest, CollapsingKeepsTheToolsAndTabsAndIsRemembered) {
  EXPECT_FALSE(StoredShowDetail().has_value());
  {
    MapSelectHomeDlg& palette = Open();
    ASSERT_TRUE(palette.IsShowDetail());
    const QImage expandedButton = palette.button(MapSelectHomeDlg::kDetail)->grab().toImage();
    QTest::mouseClick(palette.button(MapSelectHomeDlg::kDetail), Qt::LeftButton);
    EXPECT_FALSE(palette.IsShowDetail());
    EXPECT_FALSE(palette.balloon()->isVisible());
    // QRect::bottom() is top + height - 1, hence the + 1: a button at 40 that is 30 high has its
    // bottom at 69, and what follows starts at 70. The tab headers and 15 pixels come below the
    // buttons.
    const int expected = palette.button(MapSelectHomeDlg::kReserve)->geometry().bottom() + 1 +
                         palette.tabs()->tabBar()->tabRect(0).height() + 15;
    EXPECT_EQ(palette.height(), expected);
    EXPECT_NE(palette.button(MapSelectHomeDlg::kDetail)->grab().toImage(), expandedButton);
    // Kept as it is chosen: an end cut short keeps it too.
    EXPECT_EQ(StoredShowDetail(), 0u);
    // Ends the first palette, so the one opened below has to take its state from the registry. The
    // block keeps the dead reference from being used there.
    manager_.DestroyHomeDialog();
  }
  EXPECT_EQ(StoredShowDetail(), 0u);

  MapSelectHomeDlg& again = Open();
  EXPECT_FALSE(again.IsShowDetail());
  // Choosing a page expands it.
  again.SelectTab(1);
  EXPECT_TRUE(again.IsShowDetail());
  EXPECT_EQ(again.height(), 600 - 10);
  EXPECT_TRUE(again.balloon()->isVisible());
}

TEST_F(SelectionPaletteTest, FunctionKeysReachTheMainWindowOnceAndTabWalksThroughThePages) {
  MapSelectHomeDlg& palette = Open();
  // Sits on parent_ and notes the function keys that get that far, a press and a release as one
  // entry each. It returns false throughout, so the events go on as they would without it.
  struct KeyRecorder : QObject {
    std::vector<int> keys;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key >= Qt::Key_F1 && key <= Qt::Key_F12) keys.push_back(key);
      return false;
    }
  } recorder;
  parent_.installEventFilter(&recorder);
  QTest::keyClick(palette.button(MapSelectHomeDlg::kReserve), Qt::Key_F1);
  palette.SelectTab(2);
  QWidget* categories = palette.tabs()->widget(2);
  auto* radio = categories->findChild<QRadioButton*>();
  ASSERT_NE(radio, nullptr);
  QTest::keyClick(radio, Qt::Key_F5);
  // Lets events still in the queue arrive, so that a key passed on a second time would show up in
  // the count.
  QCoreApplication::processEvents();
  // Each press and release arrives once.
  EXPECT_EQ(recorder.keys, (std::vector<int>{Qt::Key_F1, Qt::Key_F1, Qt::Key_F5, Qt::Key_F5}));
  parent_.removeEventFilter(&recorder);

  // From the tab headers Tab enters the current page and Shift+Tab goes back to the palette.
  palette.activateWindow();
  palette.SelectTab(0);
  QTabBar* headers = palette.tabs()->tabBar();
  headers->setFocus();
  QTest::keyClick(headers, Qt::Key_Tab);
  EXPECT_TRUE(palette.legend()->hasFocus() || palette.legend()->isAncestorOf(QApplication::focusWidget()));
  headers->setFocus();
  // Qt reports Shift+Tab as the key Backtab with the Shift modifier, so the test sends it in that
  // form.
  QTest::keyClick(headers, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(palette.hasFocus());
  // From the legend page Shift+Tab goes to the tab headers and Tab past the tab control.
  auto* reset = palette.legend()->findChild<QPushButton*>();
  ASSERT_NE(reset, nullptr);
  reset->setFocus();
  QTest::keyClick(reset, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(headers->hasFocus());
  // The Shift+Tab before moved the focus to the headers, so it is put back on the button for the
  // other direction.
  reset->setFocus();
  QTest::keyClick(reset, Qt::Key_Tab);
  QWidget* focus = QApplication::focusWidget();
  EXPECT_FALSE(focus == reset || palette.tabs()->isAncestorOf(focus));
}

}  // namespace
}  // namespace apptest
