#include "view/map_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <cmath>
#include <set>

#include "application/library_services.h"
#include "document/map_frame.h"
#include "document/map_notice_label.h"
#include "frame/main_frame.h"
#include "palette/map_select_home_dlg.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/modal_loops.h"
#include "preference/preference.h"
#include "selection/map_select_manager_impl.h"
#include "terrava/disc_detection.h"
#include "terrava/map_sheets.h"
#include "testing/discbuilder/layer_writers.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/support/event_wait.h"
#include "tests/program_fixture.h"
#include "view/scale_bar.h"
#include "view/view_strings.h"
#include "view/zoom_controls.h"

namespace apptest {
namespace {

using orlique::MapView;
using orlique::MapViewMode;

TEST(MeshColourTest, TheMarkingColoursAreTheTargetsExclusiveOrTheDisplaysBase) {
  struct Case {
    int depth;
    bool greyBase16;
    platform::ui::COLORREF expected;
  };
  const Case cases[] = {
      {16, true, 0x00036456},
      {16, false, 0x007B1C2E},
      {32, false, 0x00C3A496 ^ 0x00C0C0C0},
      {24, true, 0x00C3A496 ^ 0x00C0C0C0},
      {8, false, 0x00C3A496 ^ 0x00123456},
  };
  for (const Case& c : cases)
    EXPECT_EQ(orlique::displayXorColor(0x00123456, 0x00C3A496, c.depth, c.greyBase16), c.expected) << c.depth;
}

// Three short lines around the middle of one sheet, and above them a line of the
// category "PARK" (an optional layer), which is drawn only while its category is shown.
constexpr int kSquares = 3;
constexpr std::uint16_t kSquareX[kSquares] = {16384 - 300, 16384, 16384 + 300};
constexpr std::uint16_t kSquareY = 16384;
constexpr std::uint8_t kParkLayer = 7;
constexpr std::uint16_t kParkY = 16384 + 150;

class MapViewTest : public ProgramTest {
 protected:
  // A disc whose sheet (1, 1) holds the squares; the map positions of their middles.
  std::filesystem::path makeFeaturedDisc() {
    using namespace discbuilder;
    MapDiscSpec recipe;
    recipe.label.minorVersion = 2;
    recipe.label.title = "TOKYO";
    const std::uint16_t sheet = gridSheetIndex(makeSheetGrid(recipe.grid), recipe.grid, 1, 1);
    // Horizontal lines through the points, 200 normalised units long (three styles of one colour).
    std::vector<BackgroundSpec> squares;
    for (int i = 0; i < kSquares; ++i) {
      BackgroundSpec b;
      b.a = 0x01;
      b.b = std::uint8_t(5 + 3 * i);
      b.shift = 1;
      b.x0 = std::uint16_t(kSquareX[i] - 100);
      b.y0 = kSquareY;
      b.steps = {{100, 0}};
      squares.push_back(b);
    }
    BackgroundSpec park;
    park.a = 0x01;
    park.b = 5;
    park.shift = 1;
    park.x0 = 16384 - 100;
    park.y0 = kParkY;
    park.steps = {{100, 0}};
    UnitSpec unit;
    unit.layers.push_back(LayerSpec{2, kBackgroundLayer, std::move(squares)});
    unit.layers.push_back(LayerSpec{kParkLayer, kOptionBackgroundLayer, std::vector<BackgroundSpec>{park}});
    recipe.dpat2 = sampleDpat2(recipe.grid.topLevel);
    for (Dpat2Layer& layer : recipe.dpat2->layers)
      if (layer.number == kParkLayer) layer = Dpat2Layer{kParkLayer, kOptionBackgroundLayer, "PARK"};
    SheetBlockSpec block;
    for (int g = 0; g < 3; ++g) block.groups.push_back({UnitEntrySpec{0, unit}});
    recipe.sheetBlocks[sheet] = block;
    const auto folder = root_ / "featured";
    std::filesystem::create_directories(folder);
    buildMapDisc(recipe).disc.writeMapFile(folder / "Terrava.map");
    const std::int16_t handle = terrava_open((folder / "Terrava.map").c_str(), TerravaOpenMode::read);
    for (int i = 0; i < kSquares; ++i) {
      char level = 0;
      terrava_normalizedToMapCoord(handle, sheet, NormalCoord{kSquareX[i], kSquareY}, level, squares_[i]);
    }
    char level = 0;
    terrava_normalizedToMapCoord(handle, sheet, NormalCoord{16384, kParkY}, level, park_);
    terrava_close(handle);
    return folder;
  }

  MapViewTest() {
    setDrives({{'Q', makeFeaturedDisc()}});
    start();
    app_->mainFrame()->resize(1000, 720);
    pump();
    view_ = dynamic_cast<MapView*>(app_->mainFrame()->activeView());
    if (view_) {
      view_->activateWindow();
      view_->setFocus();
      settleView();
      // The middle square in the middle, at a scale of the sheets' finest view.
      view_->DrawMap(squares_[1], 1.5, 0, false);
      settleView();
    }
    boxes_.clear();
  }
  MapCoord viewCentre() {
    MapCoord centre{};
    view_->GetLMMapWindowInterface()->GetViewCenter(&centre);
    return centre;
  }
  orlique::MapFrame* frame() { return app_->mainFrame()->activeMapFrame(); }

  // Whether the view shows a feature at that map position: a pixel within two of its point
  // differs from the ground twelve pixels below and above it.
  bool featureShownAt(const MapCoord& position) {
    settleView();
    const QImage shown = view_->grab().toImage();
    QPoint at;
    view_->MapCoord2Point(position, &at);
    const QRgb ground = shown.pixel(at + QPoint(0, 12));
    EXPECT_EQ(ground, shown.pixel(at - QPoint(0, 12))) << "the ground around the feature is one colour";
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (shown.pixel(at + QPoint(dx, dy)) != ground) return true;
    return false;
  }
  MapView* view_ = nullptr;
  MapCoord squares_[kSquares]{};
  MapCoord park_{};
};

TEST_F(MapViewTest, TheDiscsPictureAppearsWithTheZoomControlsAndScaleBarOverIt) {
  ASSERT_NE(view_, nullptr);
  ASSERT_TRUE(view_->ready());
  LMMapWindowInterface* window = view_->GetLMMapWindowInterface();
  platform::ui::DeviceContext* picture = window->LockSurface(1);
  const QImage drawn = picture->surface()->copy();
  window->UnlockSurface(picture);
  settleView();
  const QImage shown = view_->grab().toImage();
  ASSERT_EQ(drawn.size(), view_->size());
  // The builder's features: the picture is not one colour, and the view shows it pixel for pixel
  // away from the marks and the control strip.
  for (int y = 0; y < drawn.height(); y += 7)
    for (int x = 0; x < drawn.width() - 40; x += 7) {
      if (y < drawn.height() / 2 - 20 && x < drawn.width() / 2 - 20) {
        ASSERT_EQ(shown.pixel(x, y), drawn.pixel(x, y)) << x << "," << y;
      }
    }
  // The three lines are where the disc puts them, on the ground of the sheet, with the ground
  // between them.
  QPoint at[kSquares];
  for (int i = 0; i < kSquares; ++i) {
    view_->MapCoord2Point(squares_[i], &at[i]);
    ASSERT_TRUE(QRect(QPoint(0, 0), drawn.size()).contains(at[i]));
  }
  const QRgb ground = shown.pixel(at[1] + QPoint(0, 15));
  for (int i = 0; i < kSquares; ++i) {
    EXPECT_NE(shown.pixel(at[i]), ground) << "line " << i;
    EXPECT_EQ(shown.pixel(at[i] + QPoint(0, -15)), ground) << "line " << i;
  }
  EXPECT_EQ(shown.pixel((at[0] + at[1]) / 2), ground);
  EXPECT_EQ(shown.pixel((at[1] + at[2]) / 2), ground);

  // The slider's glass tints the picture under it toward (0, 204, 204).
  orlique::LMSliderCtrl* slider = view_->slider();
  ASSERT_TRUE(slider->isVisible());
  const QPoint under(slider->x() + 15, slider->height() / 2);
  const QColor map(drawn.pixel(under)), glass(shown.pixel(under));
  EXPECT_NE(glass, map);
  EXPECT_LE(glass.red(), map.red());
  // The slider shows the drawn scale on the ladder.
  EXPECT_EQ(slider->pos(), -view_->ladder().positionOf(view_->mapState().scale));

  // The scale bar has the view's scale and its size.
  orlique::ScaleWnd* bar = frame()->scaleWnd();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->scale(), view_->mapState().scale);
  EXPECT_EQ(bar->width(), orlique::scaleBarLength(bar->scale()).pixels + 6);
  EXPECT_EQ(bar->height(), 14);
}

// What the window shows on the screen over `area` (in the window's coordinates): its backing
// store, which Qt keeps up to date by painting only what changed.
QImage shownOnScreen(QWidget* window, const QRect& area) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// Whether `overlay` appears on the screen as a fresh rendering of the window shows it, at every
// pixel of its shape (the notice lets the map through). grab() renders the widgets afresh, so an
// overlay that Qt painted over and forgot to paint again is missing on the screen while the
// rendering still shows it. Only the overlay's rectangle is grabbed and rendered.
::testing::AssertionResult overlayShown(QWidget* overlay) {
  QWidget* window = overlay->window();
  const QRect area(overlay->mapTo(window, QPoint(0, 0)), overlay->size());
  const QImage screen = shownOnScreen(window, area);
  const QImage rendered = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  if (screen.size() != area.size() || rendered.size() != area.size())
    return ::testing::AssertionFailure()
           << overlay->objectName().toStdString() << ": grabbed " << screen.width() << "x" << screen.height()
           << " and rendered " << rendered.width() << "x" << rendered.height() << " of " << area.width()
           << "x" << area.height();
  const QRegion shape = overlay->mask().isEmpty() ? QRegion(overlay->rect()) : overlay->mask();
  int differing = 0;
  for (const QRect& part : shape)
    for (int y = part.top(); y <= part.bottom(); ++y) {
      const auto* shown = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
      const auto* fresh = reinterpret_cast<const QRgb*>(rendered.constScanLine(y));
      for (int x = part.left(); x <= part.right(); ++x) differing += shown[x] != fresh[x] ? 1 : 0;
    }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << overlay->objectName().toStdString() << ": " << differing
                                       << " pixels on the screen differ from the window's rendering";
}

TEST_F(MapViewTest, TheScaleBarAndTheNoticeStayOnTheScreenWhenTheWindowGrows) {
  ASSERT_NE(view_, nullptr);
  orlique::ScaleWnd* bar = frame()->scaleWnd();
  auto* notice = frame()->findChild<orlique::MapNoticeLabel*>("MapNotice");
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(notice, nullptr);
  notice->setText("Copyright(c) Orlique");
  settleView();
  ASSERT_TRUE(bar->isVisible() && notice->isVisible());
  const auto expectBothShown = [&](const std::string& when) {
    EXPECT_TRUE(overlayShown(bar)) << when;
    EXPECT_TRUE(overlayShown(notice)) << when;
  };
  expectBothShown("at the start");

  // A maximise: the window grows, the zoom controls move with the view's corner, and the map is
  // drawn again for the new size once the overlays have been painted. Which updates meet in one
  // painting pass depends on timing, and so does whether a lost overlay shows right after the
  // resize or once the map is drawn again: both are looked at, and the window grows and shrinks
  // in several rounds.
  orlique::MainFrame* window = app_->mainFrame();
  for (int round = 0; round < 8; ++round)
    for (const QSize size : {QSize(1100, 760), QSize(1240, 900), QSize(1000, 720)}) {
      const std::string at = " at " + std::to_string(size.width()) + "x" + std::to_string(size.height());
      window->resize(size);
      pump();
      expectBothShown("once resized" + at);
      settleView();
      expectBothShown("once the map is drawn again" + at);
    }
}

TEST_F(MapViewTest, ADragScrollsTheMapTheWayThePointerGoes) {
  ASSERT_NE(view_, nullptr);
  const MapCoord before = viewCentre();
  const QPoint press(300, 300);
  QTest::mousePress(view_, Qt::LeftButton, {}, press);
  EXPECT_EQ(view_->mode(), MapViewMode::ScrollPress);
  // Less than two pixels is not yet a drag.
  QTest::mouseMove(view_, press + QPoint(1, 1));
  EXPECT_EQ(view_->mode(), MapViewMode::ScrollPress);
  QTest::mouseMove(view_, press + QPoint(60, 40));
  EXPECT_EQ(view_->mode(), MapViewMode::Moving);
  pump(150);
  QTest::mouseRelease(view_, Qt::LeftButton, {}, press + QPoint(60, 40));
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
  settleView();
  const MapCoord after = viewCentre();
  EXPECT_NE(after.x, before.x);
  EXPECT_NE(after.y, before.y);

  // A press and release without moving changes nothing.
  const MapCoord still = viewCentre();
  QTest::mouseClick(view_, Qt::LeftButton, {}, press);
  settleView();
  EXPECT_EQ(viewCentre().x, still.x);
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
}

TEST_F(MapViewTest, WheelAndZoomCommandsStepTheScaleAndTheSliderFollows) {
  ASSERT_NE(view_, nullptr);
  const double start = view_->mapState().scale;
  // Half a notch back: 0.75^0.5 about the view centre, with the centre mark shown.
  view_->OnMouseWheel(-60);
  settleView();
  EXPECT_NEAR(view_->mapState().scale, start * std::sqrt(0.75), start * 1e-6);
  EXPECT_TRUE(view_->positionMarkShown());
  EXPECT_TRUE(view_->markTimerRunning());

  // Page up: the next wider level of the ladder.
  const double s = view_->mapState().scale;
  const double expected = view_->ladder().nextScaleOut(s, nullptr);
  ASSERT_GT(expected, s);
  QTest::keyClick(view_, Qt::Key_PageUp);
  settleView();

  EXPECT_EQ(view_->mapState().scale, expected);
  EXPECT_EQ(view_->slider()->pos(), -view_->ladder().positionOf(expected));
  EXPECT_EQ(view_->zoomButtons()->pos(), view_->ladder().positionOf(expected));
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);

  // The "Up" button steps out by the view's ratio.
  orlique::ZoomButton* up = view_->zoomButtons()->upButton();
  QTest::mousePress(up, Qt::LeftButton, {}, QPoint(5, 5));
  pump(25);
  QTest::mouseRelease(up, Qt::LeftButton, {}, QPoint(5, 5));
  settleView();
  EXPECT_GT(view_->mapState().scale, expected * 1.1);
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
}

TEST_F(MapViewTest, TheZoomToolZoomsInByClickAndOutByRectangle) {
  ASSERT_NE(view_, nullptr);
  view_->SetMode(MapViewMode::Zoom);
  const double start = view_->mapState().scale;
  // 19 pixels away is still a click: in by 0.8 at the release point.
  QTest::mousePress(view_, Qt::LeftButton, {}, QPoint(300, 300));
  QTest::mouseRelease(view_, Qt::LeftButton, {}, QPoint(319, 300));
  settleView();
  EXPECT_NEAR(view_->mapState().scale, start * 0.8, start * 1e-6);
  EXPECT_EQ(view_->mode(), MapViewMode::Zoom);

  // A thin rectangle beeps and changes nothing.
  const int beeps = orlique::messageBeepCount();
  const double s = view_->mapState().scale;
  QTest::mousePress(view_, Qt::LeftButton, {}, QPoint(300, 300));
  QTest::mouseMove(view_, QPoint(330, 301));
  QTest::mouseRelease(view_, Qt::LeftButton, {}, QPoint(330, 301));
  settleView();
  EXPECT_EQ(orlique::messageBeepCount(), beeps + 1);
  EXPECT_EQ(view_->mapState().scale, s);

  // A right-button rectangle of a quarter of the view zooms out by about four.
  const QSize size = view_->size();
  const QPoint a(size.width() / 2 - size.width() / 8, size.height() / 2 - size.height() / 8);
  const QPoint b = a + QPoint(size.width() / 4, size.height() / 4);
  QTest::mousePress(view_, Qt::RightButton, {}, a);
  QTest::mouseMove(view_, a + QPoint(40, 40));
  // The band is on the front picture: its corners are black while it stands.
  EXPECT_EQ(view_->frontPicture().pixel(0, 0), qRgb(0, 0, 0));
  QTest::mouseMove(view_, b);
  QTest::mouseRelease(view_, Qt::RightButton, {}, b);
  settleView();
  EXPECT_GT(view_->mapState().scale, s * 3.0);
}

TEST_F(MapViewTest, ALeftRectangleZoomsInToItsMiddleAndADoubleClickCentresWithTheScaleKept) {
  ASSERT_NE(view_, nullptr);
  const auto onScreen = [&](const MapCoord& position) {
    QPoint at;
    view_->MapCoord2Point(position, &at);
    return at;
  };
  // From twice the finest drawn scale, a rectangle of half the view away from the middle.
  view_->DrawMap(squares_[1], 3.0, 0, false);
  settleView();
  view_->SetMode(MapViewMode::Zoom);
  const double before = view_->mapState().scale;
  const QSize size = view_->size();
  const QPoint a(size.width() / 3, size.height() / 3);
  const QPoint b = a + QPoint(size.width() / 2, size.height() / 2);
  MapCoord middle{};
  view_->Point2MapCoord((a + b) / 2, &middle);
  QTest::mousePress(view_, Qt::LeftButton, {}, a);
  QTest::mouseMove(view_, a + QPoint(40, 40));
  QTest::mouseMove(view_, b);
  QTest::mouseRelease(view_, Qt::LeftButton, {}, b);
  settleView();
  const double ratio =
      std::max(double(size.width() / 2) / size.width(), double(size.height() / 2) / size.height());
  EXPECT_NEAR(view_->mapState().scale, before * ratio, before * 1e-3);
  EXPECT_EQ(view_->mode(), MapViewMode::Zoom);
  const QPoint centre = onScreen(viewCentre());
  EXPECT_LE((onScreen(middle) - centre).manhattanLength(), 3);

  // In the scroll tool a double click centres the map on the point; the scale stays.
  view_->SetMode(MapViewMode::Scroll);
  const double scale = view_->mapState().scale;
  const QPoint there = centre + QPoint(-120, 70);
  MapCoord target{};
  view_->Point2MapCoord(there, &target);
  // Press, release, the second press as a double click, release.
  QTest::mouseClick(view_, Qt::LeftButton, {}, there);
  QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(there), view_->mapToGlobal(QPointF(there)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_, &second);
  QTest::mouseRelease(view_, Qt::LeftButton, {}, there);
  settleView();
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
  EXPECT_EQ(view_->mapState().scale, scale);
  EXPECT_LE((onScreen(target) - onScreen(viewCentre())).manhattanLength(), 2);
  EXPECT_GE((onScreen(target) - there).manhattanLength(), 150) << "the map moved";
}

// The category choice decides whether the category's layer is drawn: from the category page of
// the palette, and as stored when the map opens again.
TEST_F(MapViewTest, TheCategoryChoiceDecidesWhatIsDrawn) {
  ASSERT_NE(view_, nullptr);
  // The first start: by category, and "PARK" is not ticked.
  EXPECT_FALSE(featureShownAt(park_));
  EXPECT_TRUE(featureShownAt(squares_[1]));
  orlique::MapSelectManagerImpl& selection = orlique::LibraryServices::selection();
  auto* palette = static_cast<orlique::MapSelectHomeDlg*>(selection.GetHomeDialog());
  ASSERT_NE(palette, nullptr);
  palette->SelectTab(2);
  QWidget* page = PreferenceManager::soleInstance.GetCategoryDialog();
  ASSERT_NE(page, nullptr);
  const auto radio = [&](int id) {
    return qobject_cast<QAbstractButton*>(platform::ui::findControl(page, id));
  };
  ASSERT_NE(radio(4357), nullptr);
  QTest::mouseClick(radio(4357), Qt::LeftButton);  // all
  pump(20);
  EXPECT_TRUE(featureShownAt(park_));
  QTest::mouseClick(radio(4359), Qt::LeftButton);  // none
  pump(20);
  EXPECT_FALSE(featureShownAt(park_));
  EXPECT_TRUE(featureShownAt(squares_[1])) << "the map's own layers stay";
  QTest::mouseClick(radio(4357), Qt::LeftButton);
  pump(20);

  // The choice is stored; the map opens again with its category shown.
  stop();
  start();
  view_ = dynamic_cast<MapView*>(app_->mainFrame()->activeView());
  ASSERT_NE(view_, nullptr);
  app_->mainFrame()->resize(1000, 720);
  pump();
  view_->DrawMap(squares_[1], 1.5, 0, false);
  EXPECT_TRUE(featureShownAt(park_));
  // Hidden, and so at the next open.
  palette = static_cast<orlique::MapSelectHomeDlg*>(selection.GetHomeDialog());
  palette->SelectTab(2);
  page = PreferenceManager::soleInstance.GetCategoryDialog();
  QTest::mouseClick(radio(4359), Qt::LeftButton);
  pump(20);
  EXPECT_FALSE(featureShownAt(park_));
  stop();
  start();
  view_ = dynamic_cast<MapView*>(app_->mainFrame()->activeView());
  ASSERT_NE(view_, nullptr);
  app_->mainFrame()->resize(1000, 720);
  pump();
  view_->DrawMap(squares_[1], 1.5, 0, false);
  EXPECT_FALSE(featureShownAt(park_));
}

TEST_F(MapViewTest, FatalDrawingErrorsNameTheirCauseAndEndTheProgram) {
  ASSERT_NE(view_, nullptr);
  struct Case {
    unsigned long notice;
    QString text;
  };
  const Case cases[] = {
      {MapView::kNoticeFatal | MapView::kNoticeMapRead, orlique::viewString(orlique::IDS_MAP_READ_ERROR)},
      {MapView::kNoticeFatal | MapView::kNoticeCoded,
       QString::fromUtf8("コードw1073807360 のエラーが起きました。\nアプリケーションを終了します。")},
      // The read of the disc is named before the read of the map data.
      {MapView::kNoticeFatal | MapView::kNoticeCdromRead | MapView::kNoticeMapRead,
       orlique::viewString(orlique::IDS_CDROM_READ_ERROR)},
  };
  for (const Case& c : cases) {
    if (!view_) {
      start();
      view_ = dynamic_cast<MapView*>(app_->mainFrame()->activeView());
      ASSERT_NE(view_, nullptr);
    }
    boxes_.clear();
    view_->OnRenderingDone(c.notice);
    pump(50);
    ASSERT_EQ(boxes_.size(), 1u) << c.notice;
    EXPECT_EQ(boxes_[0].text, c.text);
    EXPECT_EQ(boxes_[0].caption, QString::fromUtf8("エラー"));
    EXPECT_EQ(boxes_[0].type & platform::ui::MB_ICONMASK, platform::ui::MB_ICONSTOP);
    EXPECT_FALSE(app_->mainFrame()->isVisible()) << c.notice;
    stop();
    view_ = nullptr;
  }
}

TEST_F(MapViewTest, DrawingErrorsReachTheUser) {
  ASSERT_NE(view_, nullptr);
  view_->OnRenderingDone(MapView::kNoticeNoMemory);
  pump(20);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, orlique::viewString(orlique::IDS_NO_MEMORY));
  EXPECT_EQ(boxes_[0].caption, QString::fromUtf8("エラー"));
  EXPECT_EQ(boxes_[0].type & platform::ui::MB_ICONMASK, platform::ui::MB_ICONSTOP);

  // A position outside the map's coverage, shown with a mark: the mark goes and 1024 shows once.
  boxes_.clear();
  view_->DrawMap(MapCoord{0x10000000, 0x10000000}, 0.0, 1, true);
  EXPECT_TRUE(view_->positionMarkShown());
  view_->OnRenderingDone(MapView::kNoticeOutside);
  view_->OnRenderingDone(MapView::kNoticeOutside);
  pump(20);
  EXPECT_FALSE(view_->positionMarkShown());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, QString::fromUtf8("位置確認エラー"));
  EXPECT_EQ(boxes_[0].text, orlique::viewString(orlique::IDS_OUTSIDE_MAP));

  // A fatal read error ends the program after its message.
  boxes_.clear();
  view_->OnRenderingDone(MapView::kNoticeFatal | MapView::kNoticeCdromRead);
  pump(50);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, orlique::viewString(orlique::IDS_CDROM_READ_ERROR));
  EXPECT_FALSE(app_->mainFrame()->isVisible());
}

// A notice of the drawing that was on its way when the map closed under a loop (the map disc taken
// out while a message of the program is up) reaches the view retired and not yet freed: the map
// it speaks of is closed, so it shows nothing and ends nothing.
TEST_F(MapViewTest, ANoticeForAMapClosedUnderALoopShowsNothing) {
  ASSERT_NE(view_, nullptr);
  const QPointer<MapView> retired(view_);
  view_ = nullptr;
  {
    const platform::ui::ModalLoopScope loop;
    app_->willCloseVolume(-1);
    ASSERT_FALSE(retired.isNull()) << "freed while a loop may still use it";
    retired->OnRenderingDone(MapView::kNoticeFatal | MapView::kNoticeCdromRead);
    pump(50);
  }
  pump(50);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
  EXPECT_TRUE(retired.isNull());
  EXPECT_TRUE(app_->mainFrame()->isVisible());
}

// A map coordinate as an automation client names it, in milliseconds of arc.
long millis(std::int32_t units) { return long(std::lround(units / 3.314017975)); }

TEST_F(MapViewTest, AutomationKeepsTheScaleAndRefusesAPlaceWithoutMapDataAtEveryScale) {
  ASSERT_NE(view_, nullptr);
  // The middle square as a client names it.
  const long squareLat = millis(squares_[1].y), squareLon = millis(squares_[1].x);
  constexpr long kNorthPole = 90L * 3'600'000, kDateLine = 180L * 3'600'000;
  for (double scale : {1.21, 5.0}) {
    SCOPED_TRACE(scale);
    view_->AutomationSetScale(scale);
    settleView();
    ASSERT_EQ(view_->AutomationGetScale(), scale);
    const MapCoord before = viewCentre();
    const QImage shown = view_->grab().toImage();
    boxes_.clear();
    view_->AutomationMoveTo(kNorthPole, kDateLine);
    settleView();
    pump(20);
    EXPECT_EQ(view_->AutomationGetScale(), scale);
    EXPECT_EQ(viewCentre().x, before.x);
    EXPECT_EQ(viewCentre().y, before.y);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, QString::fromUtf8("位置確認エラー"));
    // With a scale of its own the call is refused as well, and the scale stays.
    boxes_.clear();
    EXPECT_TRUE(view_->AutomationMoveToEx(kNorthPole, kDateLine, 2.0, true, QString()));
    settleView();
    pump(20);
    EXPECT_EQ(view_->AutomationGetScale(), scale);
    EXPECT_EQ(boxes_.size(), 1u);
    // A scale set afterwards keeps the view where it stayed.
    view_->AutomationSetScale(scale);
    settleView();
    EXPECT_EQ(viewCentre().x, before.x);
    EXPECT_EQ(viewCentre().y, before.y);
    // Back on the map the scale is the one set, and the map shows as before.
    view_->AutomationMoveTo(squareLat, squareLon);
    settleView();
    EXPECT_EQ(view_->AutomationGetScale(), scale);
    EXPECT_TRUE(view_->grab().toImage() == shown) << "the map is not shown as before";
  }
}

TEST_F(MapViewTest, AutomationDrawsAPictureFileAsTheMarkAtIconSize) {
  ASSERT_NE(view_, nullptr);
  const long lat = millis(squares_[1].y), lon = millis(squares_[1].x);
  ASSERT_TRUE(view_->AutomationMoveToEx(lat, lon, 1.5, false, QString()));
  settleView();
  const QImage plain = view_->grab().toImage();
  // A photograph far larger than the view, all in one colour.
  QImage photo(1280, 900, QImage::Format_RGB32);
  photo.fill(QColor(250, 0, 250));
  const QString file = QString::fromStdString((root_ / "photo.png").string());
  ASSERT_TRUE(photo.save(file));
  ASSERT_TRUE(view_->AutomationMoveToEx(lat, lon, 1.5, false, file));
  settleView();
  EXPECT_TRUE(view_->markIconShown());
  const QImage marked = view_->grab().toImage();
  ASSERT_EQ(marked.size(), plain.size());
  QRect changed;
  for (int y = 0; y < marked.height(); ++y)
    for (int x = 0; x < marked.width(); ++x)
      if (marked.pixel(x, y) != plain.pixel(x, y)) changed |= QRect(x, y, 1, 1);
  QPoint at;
  view_->MapCoord2Point(squares_[1], &at);
  EXPECT_FALSE(changed.isEmpty());
  EXPECT_LE(changed.width(), 32);
  EXPECT_LE(changed.height(), 32);
  EXPECT_TRUE(changed.contains(at)) << "the icon is not on its place";
}

TEST_F(MapViewTest, AnArrowKeyMovesTheMapUntilReleased) {
  ASSERT_NE(view_, nullptr);
  const MapCoord before = viewCentre();
  QTest::keyPress(view_, Qt::Key_Right);
  EXPECT_EQ(view_->mode(), MapViewMode::Moving);
  EXPECT_EQ(view_->pushedArrowKey(), orlique::VK_RIGHT);
  pump(100);
  QTest::keyRelease(view_, Qt::Key_Right);
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
  EXPECT_EQ(view_->pushedArrowKey(), 0);
  settleView();
  EXPECT_NE(viewCentre().x, before.x);
}

TEST_F(MapViewTest, AnArrowReleasedElsewhereIsNotHeldWhenTheViewHasTheFocusAgain) {
  ASSERT_NE(view_, nullptr);
  QLineEdit elsewhere(app_->mainFrame());
  elsewhere.show();
  // Right goes down on the view and comes up while another window has the focus.
  QTest::keyPress(view_, Qt::Key_Right);
  elsewhere.setFocus();
  ASSERT_TRUE(elsewhere.hasFocus());
  QTest::keyRelease(&elsewhere, Qt::Key_Right);
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
  view_->setFocus();
  ASSERT_TRUE(view_->hasFocus());
  // Left pressed and released: the map stops, with no key held.
  QTest::keyPress(view_, Qt::Key_Left);
  EXPECT_EQ(view_->mode(), MapViewMode::Moving);
  QTest::keyRelease(view_, Qt::Key_Left);
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
  EXPECT_EQ(view_->pushedArrowKey(), 0);

  // A cancel while the view keeps the focus also forgets the keys that are down.
  pump(QApplication::doubleClickInterval() + 50);
  QTest::keyPress(view_, Qt::Key_Up);
  view_->OnCancelMode();
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
  QTest::keyPress(view_, Qt::Key_Down);
  QTest::keyRelease(view_, Qt::Key_Down);
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
  EXPECT_EQ(view_->pushedArrowKey(), 0);
}

TEST_F(MapViewTest, HoldingAZoomButtonZoomsOnUntilReleasedAndShiftPausesIt) {
  ASSERT_NE(view_, nullptr);
  LMMapWindowInterface* window = view_->GetLMMapWindowInterface();
  const std::chrono::milliseconds limit = std::chrono::seconds(10);
  const auto modeBecomes = [&](MapViewMode mode) {
    return testsupport::waitFor([&] { return view_->mode() == mode; }, limit);
  };
  view_->SetMode(MapViewMode::Zoom);
  const double start = view_->mapState().scale;
  const QPoint at(300, 300);
  // Held still for the hold period: continuous zoom in, step after step, until the release.
  QTest::mousePress(view_, Qt::LeftButton, {}, at);
  EXPECT_EQ(view_->mode(), MapViewMode::ZoomInDrag);
  ASSERT_TRUE(modeBecomes(MapViewMode::ZoomInRepeat));
  // Two steps of 0.9 drawn.
  ASSERT_TRUE(testsupport::waitFor([&] { return window->GetScale() < start * 0.85; }, limit))
      << "drawn at " << window->GetScale() << " of " << start;
  QTest::mouseRelease(view_, Qt::LeftButton, {}, at);
  EXPECT_EQ(view_->mode(), MapViewMode::Zoom);
  EXPECT_FALSE(view_->moveTimerRunning());
  settleView();
  const double zoomedIn = view_->mapState().scale;
  EXPECT_LT(zoomedIn, start * 0.85);

  // A press that moves away before the hold period stays a rectangle: the hold period's end
  // stops the timer and starts no zoom.
  QTest::mousePress(view_, Qt::RightButton, {}, at);
  QTest::mouseMove(view_, at + QPoint(30, 30));
  ASSERT_TRUE(testsupport::waitFor([&] { return !view_->moveTimerRunning(); }, limit));
  EXPECT_EQ(view_->mode(), MapViewMode::ZoomOutDrag);
  QTest::mouseRelease(view_, Qt::RightButton, {}, at + QPoint(30, 30));
  EXPECT_EQ(view_->mode(), MapViewMode::Zoom);
  settleView();

  // The zoom tool by Shift: Shift up during the hold pauses it, the release goes back to scrolling.
  // From the scale the test began with: the rectangle left the map at its widest.
  view_->DrawMap(squares_[1], start, 0, false);
  settleView();
  const double beforeHold = view_->mapState().scale;
  view_->SetMode(MapViewMode::Scroll);
  QTest::keyPress(view_, Qt::Key_Shift);
  EXPECT_EQ(view_->mode(), MapViewMode::Zoom);
  QTest::mousePress(view_, Qt::RightButton, {}, at);
  ASSERT_TRUE(modeBecomes(MapViewMode::ZoomOutRepeat));
  ASSERT_TRUE(testsupport::waitFor([&] { return window->GetScale() > beforeHold * 1.05; }, limit))
      << "drawn at " << window->GetScale() << " of " << beforeHold;
  QTest::keyRelease(view_, Qt::Key_Shift);
  EXPECT_EQ(view_->mode(), MapViewMode::ZoomOutRepeatPaused);
  EXPECT_FALSE(view_->moveTimerRunning());
  settleView();
  const double paused = view_->mapState().scale;
  EXPECT_GT(paused, beforeHold * 1.05);
  // Many a repeat period later nothing more was drawn.
  pump(100);
  settleView();
  EXPECT_EQ(view_->mapState().scale, paused) << "a paused zoom stands still";
  QTest::mouseRelease(view_, Qt::RightButton, {}, at);
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
}

TEST_F(MapViewTest, ShiftAndCtrlSwitchTheZoomModes) {
  ASSERT_NE(view_, nullptr);
  QTest::keyPress(view_, Qt::Key_Shift);
  EXPECT_EQ(view_->mode(), MapViewMode::Zoom);
  QTest::keyPress(view_, Qt::Key_Control);
  EXPECT_EQ(view_->mode(), MapViewMode::ControlZoom);
  QTest::keyRelease(view_, Qt::Key_Shift);
  EXPECT_EQ(view_->mode(), MapViewMode::ControlScroll);
  QTest::keyPress(view_, Qt::Key_Shift);
  EXPECT_EQ(view_->mode(), MapViewMode::ControlZoom);
  QTest::keyRelease(view_, Qt::Key_Control);
  EXPECT_EQ(view_->mode(), MapViewMode::Zoom);
  QTest::keyRelease(view_, Qt::Key_Shift);
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
}

TEST_F(MapViewTest, TwoPressesOfAnArrowStepAlongTheLadderInTheZoomToolAndJumpInTheScrollTool) {
  ASSERT_NE(view_, nullptr);
  view_->SetMode(MapViewMode::Zoom);
  settleView();
  const double start = view_->mapState().scale;
  const double oneLevelOut = view_->ladder().nextScaleOut(start, nullptr);
  ASSERT_GT(oneLevelOut, start);
  QTest::keyPress(view_, Qt::Key_Up);
  EXPECT_EQ(view_->mode(), MapViewMode::ZoomOutRepeat);
  QTest::keyRelease(view_, Qt::Key_Up);
  EXPECT_EQ(view_->mode(), MapViewMode::Zoom);
  // The second press within the double-click time: one ladder level out at once, then on while
  // the key is held.
  QTest::keyPress(view_, Qt::Key_Up);
  EXPECT_EQ(view_->mode(), MapViewMode::ZoomOutRepeat);
  EXPECT_EQ(view_->pushedArrowKey(), orlique::VK_UP);
  EXPECT_TRUE(view_->moveTimerRunning());
  pump(80);
  QTest::keyRelease(view_, Qt::Key_Up);
  EXPECT_EQ(view_->mode(), MapViewMode::Zoom);
  EXPECT_FALSE(view_->moveTimerRunning());
  settleView();
  EXPECT_GE(view_->mapState().scale, oneLevelOut * 0.999);

  // In the scroll tool the second press jumps by half the view less the key step.
  view_->SetMode(MapViewMode::Scroll);
  pump(QApplication::doubleClickInterval() + 50);
  settleView();
  MapCoord left{}, right{};
  view_->Point2MapCoord(QPoint(0, 0), &left);
  view_->Point2MapCoord(QPoint(view_->width() / 2 - orlique::LMView::kKeyStep, 0), &right);
  const MapCoord before = viewCentre();
  QTest::keyPress(view_, Qt::Key_Right);
  QTest::keyRelease(view_, Qt::Key_Right);
  QTest::keyPress(view_, Qt::Key_Right);
  EXPECT_EQ(view_->mode(), MapViewMode::Moving);
  pump(100);
  QTest::keyRelease(view_, Qt::Key_Right);
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
  settleView();
  EXPECT_GE(viewCentre().x - before.x, (right.x - left.x) * 9 / 10);
}

TEST_F(MapViewTest, LosingTheFocusFinishesAZoomRectangleAndLeavesTheMeshTools) {
  ASSERT_NE(view_, nullptr);
  view_->SetMode(MapViewMode::Zoom);
  const double start = view_->mapState().scale;
  const QPoint a(200, 150), b(200 + view_->width() / 4, 150 + view_->height() / 4);
  ASSERT_TRUE(view_->hasFocus());
  QTest::mousePress(view_, Qt::RightButton, {}, a);
  QTest::mouseMove(view_, a + QPoint(40, 40));
  QTest::mouseMove(view_, b);
  view_->clearFocus();
  EXPECT_EQ(view_->mode(), MapViewMode::Zoom);
  settleView();
  EXPECT_GT(view_->mapState().scale, start * 2.5) << "the rectangle zoom is done at the cursor";
  QTest::mouseRelease(view_, Qt::RightButton, {}, b);

  // In the reserve tool: the focus on the palette keeps the tool, the focus on another window of
  // the program goes back to scrolling, for the view and the palette.
  orlique::MapSelectManagerImpl& selection = orlique::LibraryServices::selection();
  QWidget* palette = selection.GetHomeDialog();
  ASSERT_NE(palette, nullptr);
  auto* button = palette->findChild<QAbstractButton*>();
  ASSERT_NE(button, nullptr);
  QLineEdit elsewhere(app_->mainFrame());
  elsewhere.show();
  view_->setFocus();
  ASSERT_TRUE(view_->hasFocus());
  selection.SetSelectMode(0);
  ASSERT_EQ(view_->mode(), MapViewMode::Reserve);
  button->setFocus();
  ASSERT_TRUE(button->hasFocus());
  EXPECT_EQ(view_->mode(), MapViewMode::Reserve);
  view_->setFocus();
  elsewhere.setFocus();
  ASSERT_TRUE(elsewhere.hasFocus());
  EXPECT_EQ(view_->mode(), MapViewMode::Scroll);
  EXPECT_EQ(selection.GetSelectMode(), 2);
}

}  // namespace
}  // namespace apptest
