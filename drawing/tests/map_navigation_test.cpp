// Moving, zooming, tilting and rotating a map window, continuous drags, the view mode and the
// current position: the view states they leave and the pictures they draw.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <array>
#include <cmath>
#include <thread>

#include "map_window_fixture.h"
#include "pictora/exceptions.h"
#include "pictora/units.h"
#include "testing/support/brake_limits.h"

using discbuilder::BackgroundSpec;
using discbuilder::LayerSpec;
using discbuilder::UnitSpec;
using pictora::DrawRequest;
using pictora::MapWindowThread;
using pictora::PictoraProxy;

namespace {

// A few lines over the middle of the sheet, so that pictures differ as the view changes.
UnitSpec linesUnit() {
  std::vector<BackgroundSpec> lines;
  for (int k = -3; k <= 3; ++k) {
    BackgroundSpec h;
    h.a = 0x01;
    h.b = static_cast<std::uint8_t>(1 + (k & 7));
    h.shift = 0;
    h.x0 = 16384 - 300;
    h.y0 = static_cast<std::uint16_t>(16384 + 50 * k);
    for (int i = 0; i < 60; ++i) h.steps.push_back({10, static_cast<std::int8_t>(i % 6 == 0)});
    lines.push_back(h);
  }
  UnitSpec u;
  u.layers.push_back(LayerSpec{2, discbuilder::kBackgroundLayer, std::move(lines)});
  return u;
}

class MapNavigation : public MapWindowFixture {
 protected:
  // Keeps the drawing thread from drawing: it waits for the window lock inside a first draw, so
  // that requests made meanwhile stay queued.
  struct Blocker {
    MapWindowThread& w;
    std::unique_lock<std::recursive_mutex> lock;
    explicit Blocker(MapWindowThread& window) : w(window), lock(window.windowLock()) {
      EXPECT_EQ(w.Redraw(1), 1);
      // The thread takes the redraw off the queue before it waits for the lock.
      (void)testsupport::pollUntil([&] { return w.requests().empty(); }, std::chrono::seconds(1));
    }
    void release() { lock.unlock(); }
  };

  std::size_t heard() const { return owner.codes().size(); }
  void waitPictures(std::size_t count) { ASSERT_TRUE(owner.waitFor(count)); }
};

TEST_F(MapNavigation, AContinuousMoveDrawsTheLatestDragAgainAndAgainUntilItStops) {
  PictoraProxy& e = engineWith(linesUnit());
  MapWindowThread& w = window(e);
  MapRectangle before;
  w.GetDrawnMapRect(&before);
  const std::int32_t xUnits = w.working().xUnitsPerPixel, yUnits = w.working().yUnitsPerPixel;
  const std::size_t start = heard();
  const std::uint32_t pendingBefore = w.surfaces().pendingDraws();
  {
    Blocker blocker(w);
    const std::uint32_t pending = w.surfaces().pendingDraws();
    for (int dx : {1, 2, 3}) EXPECT_EQ(w.MoveMap(dx, -1, 1 | (1u << 31)), 1);
    // One scroll message for the three drags; the scroll request is the last one.
    EXPECT_EQ(w.surfaces().pendingDraws(), pending + 1);
    EXPECT_EQ(w.requests().GetScrollRequest().dx, 3);
    EXPECT_EQ(w.requests().GetScrollRequest().dy, -1);
    EXPECT_EQ(w.requests().GetScrollRequest().moveMode, 1);
    EXPECT_TRUE(w.scrollPosted());
    blocker.release();
  }
  waitPictures(start + 5);
  w.StopMove();
  waitIdle(w);
  EXPECT_FALSE(w.scrollPosted());
  EXPECT_EQ(w.surfaces().pendingDraws(), pendingBefore);
  // Every scroll picture moved the map by the third drag.
  MapRectangle after;
  w.GetDrawnMapRect(&after);
  const std::int32_t movedX = after.centerX - before.centerX;
  ASSERT_NE(movedX, 0);
  ASSERT_EQ(movedX % (3 * xUnits), 0);
  const std::int32_t draws = movedX / (3 * xUnits);
  EXPECT_GE(draws, 4);
  EXPECT_EQ(after.centerY - before.centerY, draws * yUnits);
  // Once stopped, nothing more is drawn (the owner hears of the last picture just after it).
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const std::size_t settled = heard();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(heard(), settled);
}

TEST_F(MapNavigation, AMoveNeedsAMoveModeAndRedrawsWithoutScrollingWhenOnlyBitOneIsSet) {
  PictoraProxy& e = engineWith(linesUnit());
  MapWindowThread& w = window(e);
  try {
    w.MoveMap(5, 5, 0);
    ADD_FAILURE() << "a move without a move mode was taken";
  } catch (const PictoraException& ex) {
    EXPECT_EQ(ex.code, PictoraException::NoMoveMode);
  }
  MapRectangle before;
  w.GetDrawnMapRect(&before);
  Blocker blocker(w);
  EXPECT_EQ(w.MoveMap(10, -4, 2), 1);
  // A kicked move waits: another one without force is refused, with force (bit 30) taken.
  EXPECT_EQ(w.MoveMap(1, 1, 1), 0);
  EXPECT_EQ(w.MoveMap(1, 1, 1 | (1u << 30)), 1);
  ASSERT_EQ(w.requests().CountKicked(), 2);
  const DrawRequest first = w.requests().RemoveHead();
  EXPECT_EQ(first.moveMode, 0);
  EXPECT_EQ(first.flags, DrawRequest::kMove);
  EXPECT_EQ(first.kick, 1);
  EXPECT_EQ(first.dx, 10);
  const DrawRequest second = w.requests().RemoveHead();
  EXPECT_EQ(second.moveMode, 1);
  // Put the redraw-only move back and let it draw: the centre moves by whole pixels.
  w.requests().Add(first);
  blocker.release();
  waitIdle(w);
  MapRectangle after;
  w.GetDrawnMapRect(&after);
  EXPECT_EQ(after.centerX - before.centerX, 10 * w.working().xUnitsPerPixel);
  EXPECT_EQ(after.centerY - before.centerY, 4 * w.working().yUnitsPerPixel);
}

TEST_F(MapNavigation, AZoomMultipliesTheScaleAndAContinuousZoomRepeatsUntilStopped) {
  PictoraProxy& e = engineWith(linesUnit());
  MapWindowThread& w = window(e);
  const QImage before = picture(w);
  MapCoord centre;
  w.GetCenter(&centre);
  const std::size_t zoomed = heard();
  EXPECT_EQ(w.ZoomMapByRatio(2.0, 0, centre.x, centre.y, 99), 1);
  waitIdle(w);
  // The notice of that picture may come after the window is idle again; it is not one of the
  // continuous zoom's.
  waitPictures(zoomed + 1);
  EXPECT_DOUBLE_EQ(w.GetScale(), 2 * kLevel0Scale);
  EXPECT_NE(picture(w), before);

  const std::size_t start = heard();
  EXPECT_EQ(w.ZoomMapByRatio(0.9, 1u << 31, centre.x, centre.y, 0), 1);
  waitPictures(start + 3);
  w.StopMove();
  waitIdle(w);
  const double steps = std::log(w.GetScale() / (2 * kLevel0Scale)) / std::log(0.9);
  EXPECT_GE(steps, 2.99);
  EXPECT_NEAR(steps, std::round(steps), 1e-6);
}

// A continuous zoom keeps its zoom mode and point: in mode 1 the point stays where it is shown
// while each step changes the scale.
TEST_F(MapNavigation, AContinuousZoomKeepsItsPointWhereItIsShown) {
  PictoraProxy& e = engineWith(linesUnit());
  MapWindowThread& w = window(e);
  const pictora::Point shown{130, 95};
  MapCoord point;
  w.Point2MapCoord2D(shown, &point);
  const std::size_t start = heard();
  EXPECT_EQ(w.ZoomMapByRatio(1.1, 1u | 1u << 31, point.x, point.y, 0), 1);
  waitPictures(start + 3);
  w.StopMove();
  waitIdle(w);
  ASSERT_GT(w.GetScale(), 1.3 * kLevel0Scale);
  pictora::Point p;
  w.MapCoord2Point2D(point, &p);
  EXPECT_NEAR(p.x, shown.x, 1);
  EXPECT_NEAR(p.y, shown.y, 1);
}

TEST_F(MapNavigation, TiltRotateAndTheViewVectorChangeTheDrawnViewAndRedraw) {
  PictoraProxy& e = engineWith(linesUnit());
  MapWindowThread& w = window(e);
  MapCoord viewCentre;
  w.GetViewCenter(&viewCentre);
  const QImage flat = picture(w);

  EXPECT_EQ(w.Tilt(-0.4, 1, 1), 1);
  waitIdle(w);
  VPMoveVector v;
  w.GetViewPointVector(&v);
  EXPECT_EQ(v.valid, 3u);
  EXPECT_DOUBLE_EQ(v.tilt, pictora::kHalfPi - 0.4);
  EXPECT_DOUBLE_EQ(v.rotation, 0.0);
  EXPECT_FALSE(w.working().viewPoint.Is2DNorthUp());
  // Leaving the flat view keeps the view centre where it was.
  MapCoord tiltedCentre;
  w.GetViewCenter(&tiltedCentre);
  EXPECT_EQ(tiltedCentre.x, viewCentre.x);
  EXPECT_EQ(tiltedCentre.y, viewCentre.y);
  const QImage tilted = picture(w);
  EXPECT_NE(tilted, flat);

  EXPECT_EQ(w.Rotate(0.5, 1, 1), 1);
  waitIdle(w);
  w.GetViewPointVector(&v);
  EXPECT_DOUBLE_EQ(v.rotation, 0.5);
  EXPECT_DOUBLE_EQ(v.tilt, pictora::kHalfPi - 0.4);
  EXPECT_NE(picture(w), tilted);

  // Only the valid parts of a vector are taken, each brought into [-pi, pi].
  const VPMoveVector turn{4.0, 0.1, VPMoveVector::kRotationValid};
  EXPECT_EQ(w.MoveViewPoint(&turn, 1, 1), 1);
  waitIdle(w);
  w.GetViewPointVector(&v);
  EXPECT_DOUBLE_EQ(v.rotation, 4.0 - pictora::kTwoPi);
  EXPECT_DOUBLE_EQ(v.tilt, pictora::kHalfPi - 0.4);

  const VPMoveVector down{0.0, pictora::kHalfPi, 3};
  EXPECT_EQ(w.MoveViewPoint(&down, 1, 1), 1);
  waitIdle(w);
  EXPECT_TRUE(w.working().viewPoint.Is2DNorthUp());
  EXPECT_EQ(picture(w), flat);
}

TEST_F(MapNavigation, HeadingUpTurnsTheHeadingToTheTopAndAContinuousMoveRefusesThePosition) {
  PictoraProxy& e = engineWith(linesUnit());
  MapWindowThread& w = window(e);
  w.SetViewMode(2, 0);
  EXPECT_EQ(w.GetViewMode(), 2u);
  // Without a current position heading up means north up.
  EXPECT_DOUBLE_EQ(w.working().viewPoint.rotation, 0.0);

  const MapCoord position = at(e, 16384 + 40, 16384 - 40);
  EXPECT_EQ(w.SetCurrentPosition(&position, 1 << 30), 1);
  waitIdle(w);
  VPMoveVector v;
  w.GetViewPointVector(&v);
  EXPECT_DOUBLE_EQ(v.rotation, -pictora::kHalfPi);
  // The first turn away from the flat view keeps the old view centre; the next fix centres.
  EXPECT_EQ(w.SetCurrentPosition(&position, 1 << 30), 1);
  waitIdle(w);
  MapCoord shown;
  w.GetViewCenter(&shown);
  EXPECT_EQ(shown.x, position.x);
  EXPECT_EQ(shown.y, position.y);

  // North up again: the mode turns the working view at once and queues nothing.
  const std::uint32_t pending = w.surfaces().pendingDraws();
  w.SetViewMode(1, 0);
  EXPECT_DOUBLE_EQ(w.working().viewPoint.rotation, 0.0);
  EXPECT_EQ(w.surfaces().pendingDraws(), pending);

  // During a continuous move the position is refused, its heading kept.
  {
    Blocker blocker(w);
    EXPECT_EQ(w.MoveMap(1, 0, 1 | (1u << 31)), 1);
    EXPECT_EQ(w.SetCurrentPosition(&position, 3 << 28), 0);
    EXPECT_EQ(w.heading(), 3 << 28);
    w.StopMove();
    blocker.release();
  }
  waitIdle(w);
  w.ClearCurrentPosition();
  EXPECT_EQ(w.positionShown(), 0);
}

TEST_F(MapNavigation, AMoveScrollsOnlyAViewThatIsStillFlatWhenItsTurnComes) {
  PictoraProxy& e = engineWith(linesUnit());
  MapWindowThread& w = window(e);
  // A vehicle heading east, shown in the flat north-up view.
  const MapCoord position = at(e, 16384, 16384);
  ASSERT_EQ(w.SetCurrentPosition(&position, 1 << 30), 1);
  waitIdle(w);
  ASSERT_TRUE(w.working().viewPoint.Is2DNorthUp());
  {
    std::unique_lock lock(w.windowLock());
    // A drag that would scroll the picture: the drawing thread takes it and waits for the lock.
    ASSERT_EQ(w.MoveMap(10, 0, 1), 1);
    (void)testsupport::pollUntil([&] { return w.requests().empty(); }, std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Meanwhile the view turns heading up: the picture can no longer be scrolled.
    w.SetViewMode(2, 0);
    ASSERT_FALSE(w.working().viewPoint.Is2DNorthUp());
  }
  waitIdle(w);
  const QImage moved = picture(w);
  // The view turned away from the flat one queued a centring of its own; the same view drawn
  // afresh (a move by nothing without scrolling) is the picture the move must have drawn.
  while (!w.requests().empty()) w.requests().RemoveHead();
  ASSERT_EQ(w.MoveMap(0, 0, 2), 1);
  waitIdle(w);
  EXPECT_TRUE(picture(w) == moved) << "the turned view was drawn by scrolling the flat picture";
}

TEST_F(MapNavigation, APlaceWhereNoScaleKeepsTheWindowNarrowEnoughIsRefusedAsOutsideTheMap) {
  PictoraProxy& e = engineWith(linesUnit());
  MapWindowThread& w = window(e);
  const double scale = w.working().scale;
  MapRectangle before;
  w.GetDrawnMapRect(&before);
  const QImage shown = picture(w);
  // Just below the north pole, on the date line: the window spans half the earth at any scale
  // the map may be drawn at.
  const MapCoord pole{INT32_MIN, 0x3FFFFFFF};
  const std::size_t start = heard();
  ASSERT_EQ(w.SetCenter(&pole, 1, 1), 1);
  waitIdle(w);
  waitPictures(start + 1);
  EXPECT_EQ(owner.codes().back(), 0x80000200u);
  EXPECT_EQ(w.working().scale, scale);
  EXPECT_EQ(w.working().mapRect.centerY, before.centerY);
  EXPECT_TRUE(picture(w) == shown);
  // The next request draws at the scale the view kept.
  ASSERT_EQ(w.Redraw(1), 1);
  waitIdle(w);
  MapRectangle after;
  w.GetDrawnMapRect(&after);
  EXPECT_EQ(after.height, before.height);
}

TEST_F(MapNavigation, MarkingColoursTakeAtMostFourAndNoneChangesNothing) {
  PictoraProxy& e = engineWith(linesUnit());
  MapWindowThread& w = window(e);
  w.SetKDF2MeshTilingExponent(4);
  const std::array<COLORREF, 4> initial = w.xorColours();
  const COLORREF none[1] = {0x123456};
  w.SetXorColors(none, 0);
  EXPECT_EQ(w.xorColours(), initial);
  // The caller's extra colours are neither copied nor written over the window's other settings.
  const COLORREF six[6] = {1, 2, 3, 4, 0x7FFFFFFF, 0x7FFFFFFF};
  w.SetXorColors(six, 6);
  EXPECT_EQ(w.xorColours(), (std::array<COLORREF, 4>{1, 2, 3, 4}));
  EXPECT_EQ(w.tilingExponent(), 4);
  EXPECT_EQ(w.GetSelectedMeshCount(), 0);
  const COLORREF two[2] = {9, 8};
  w.SetXorColors(two, 2);
  EXPECT_EQ(w.xorColours(), (std::array<COLORREF, 4>{9, 8, 3, 4}));
}

TEST_F(MapNavigation, IconsAreCentredOnTheirPointAndTheLevelIsTheScaleLevels) {
  PictoraProxy& e = engineWith(linesUnit());
  MapWindowThread& w = window(e);
  EXPECT_EQ(w.GetCurrentLevel(), 0);
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(Qt::white);
  platform::ui::DeviceContext dc(image);
  const pictora::Point p{30, 20};
  pictora::Rect box;
  w.DrawIcon(&dc, &p, 0x8140, &box);
  EXPECT_EQ(box, (pictora::Rect{18, 8, 42, 32}));
}

TEST_F(MapNavigation, DestroyingAWindowInAContinuousMoveEndsItWithoutAnotherPicture) {
  PictoraProxy& e = engineWith(linesUnit());
  MapWindowThread& w = window(e);
  const std::size_t start = heard();
  EXPECT_EQ(w.MoveMap(2, 0, 1 | (1u << 31)), 1);
  waitPictures(start + 2);
  w.Destroy(0);
  const std::size_t ended = heard();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  QCoreApplication::processEvents();
  EXPECT_EQ(heard(), ended);
}

}  // namespace
