// The map window's requests, surfaces, projections, colours, scrolling, disc reads and
// destruction.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <thread>

#include "map_window_fixture.h"
#include "pictora/exceptions.h"
#include "pictora/units.h"

using discbuilder::BackgroundSpec;
using discbuilder::LayerSpec;
using discbuilder::UnitSpec;
using pictora::DrawRequest;
using pictora::MapWindowThread;
using pictora::PictoraProxy;

namespace {

// Lines in a grid over the middle of the sheet, so that every part of a window has some, with a
// point every few pixels (the reader cuts lines to a strip by their points).
UnitSpec gridUnit() {
  std::vector<BackgroundSpec> lines;
  for (int k = -4; k <= 4; ++k) {
    BackgroundSpec h;
    h.a = 0x01;
    h.b = static_cast<std::uint8_t>(1 + (k & 7));
    h.shift = 0;
    h.x0 = 16384 - 400;
    h.y0 = static_cast<std::uint16_t>(16384 + 40 * k);
    BackgroundSpec v = h;
    v.x0 = static_cast<std::uint16_t>(16384 + 40 * k);
    v.y0 = 16384 - 400;
    for (int i = 0; i < 80; ++i) {
      h.steps.push_back({10, static_cast<std::int8_t>(i % 8 == 0)});
      v.steps.push_back({static_cast<std::int8_t>(i % 8 == 0), 10});
    }
    lines.push_back(h);
    lines.push_back(v);
  }
  UnitSpec u;
  u.layers.push_back(LayerSpec{2, discbuilder::kBackgroundLayer, std::move(lines)});
  return u;
}

class MapWindow : public MapWindowFixture {
 protected:
  MapWindowThread& bareWindow(PictoraProxy& e) {
    return *static_cast<MapWindowThread*>(LMMapWindowInterface::Create(&e, &owner, 1, nullptr, 1));
  }
  void deliverPosted() { QCoreApplication::sendPostedEvents(nullptr, platform::ui::MessageEvent::kType); }
};

TEST_F(MapWindow, WithoutSurfacesNothingIsDrawnAndAViewChangeWaitsForThem) {
  PictoraProxy& e = engineWith(gridUnit());
  MapWindowThread& w = bareWindow(e);
  EXPECT_EQ(w.Redraw(1), 1);
  EXPECT_EQ(w.SetScale(3.0, 1, 1), 1);
  // The wait returns once both draws have ended, with nothing to lend.
  EXPECT_THROW(w.LockSurface(1), PictoraException);
  EXPECT_EQ(owner.codes(), (std::vector<unsigned long>{0x80008000UL, 0x80008000UL}));
  EXPECT_EQ(w.surfaces().pendingDraws(), 0u);
  EXPECT_THROW(w.LockSurface(0), PictoraException);

  // Surfaces that come later (as after a resize) show the scale asked for meanwhile.
  attachSurfaces(w, 200, 150);
  EXPECT_EQ(w.Redraw(1), 1);
  ASSERT_TRUE(owner.waitFor(3));
  waitIdle(w);
  EXPECT_DOUBLE_EQ(w.GetScale(), 3.0);
}

// A wait for the picture returns once the owner has heard how every draw went, so that whoever
// waited finds the owner told (the view's notice handled, a tool's last code read): an owner slow
// to take its notice is waited for.
TEST_F(MapWindow, AWaitForThePictureReturnsOnceTheOwnerHasHeardOfEveryDraw) {
  struct SlowOwner : RecordingOwner {
    void OnRenderingDone(unsigned long code) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      RecordingOwner::OnRenderingDone(code);
    }
  } slow;
  PictoraProxy& e = engineWith(gridUnit());
  auto& w = *static_cast<MapWindowThread*>(LMMapWindowInterface::Create(&e, &slow, 1, nullptr, 1));
  attachSurfaces(w, 200, 150);
  waitIdle(w);
  const std::size_t heard = slow.codes().size();
  for (std::size_t draws = 1; draws <= 3; ++draws) {
    EXPECT_EQ(w.Redraw(1), 1);
    waitIdle(w);
    EXPECT_EQ(slow.codes().size(), heard + draws);
  }
  w.Destroy(0);
}

TEST_F(MapWindow, LinearConversionsPutTheMapRectanglesCentreAtTheWindowsCentre) {
  PictoraProxy& e = engineWith(gridUnit());
  MapWindowThread& w = window(e, 201, 151);
  MapRectangle r;
  w.GetDrawnMapRect(&r);
  pictora::Point p;
  w.MapCoord2Point2D(MapCoord{r.centerX, r.centerY}, &p);
  EXPECT_EQ(p, (pictora::Point{100, 75}));
  pictora::Rect back;
  w.MapRect2Rect2D(&r, &back);
  EXPECT_NEAR(back.left, 0, 1);
  EXPECT_NEAR(back.right, 201, 1);
  EXPECT_NEAR(back.bottom, 151, 1);
}

TEST_F(MapWindow, WindowPointsAndMapCoordinatesRoundTripInFlatAndTiltedViews) {
  PictoraProxy& e = engineWith(gridUnit());
  MapWindowThread& w = window(e);
  for (double tilt : {pictora::kHalfPi, 1.0}) {
    SCOPED_TRACE(tilt);
    w.GetViewPoint()->SetViewPoint(0.3, tilt, 0.0, 0.0, nullptr);
    w.Redraw(1);
    waitIdle(w);
    for (const pictora::Point p :
         {pictora::Point{10, 140}, pictora::Point{100, 100}, pictora::Point{190, 120}}) {
      MapCoord m;
      w.Point2MapCoord(p, &m);
      pictora::Point q;
      w.MapCoord2Point(&m, &q);
      EXPECT_NEAR(q.x, p.x, 1);
      EXPECT_NEAR(q.y, p.y, 1);
      w.Point2MapCoord2D(p, &m);
      w.MapCoord2Point2D(m, &q);
      EXPECT_NEAR(q.x, p.x, 1);
      EXPECT_NEAR(q.y, p.y, 1);
    }
  }
}

TEST_F(MapWindow, ZoomCentringOnAPointBringsItToTheVisibleRectanglesCentre) {
  PictoraProxy& e = engineWith(gridUnit());
  MapWindowThread& w = window(e);  // 200 x 150
  struct Case {
    const char* what;
    pictora::Rect visible;
    double extent;  // the window's extent over the visible one along the nearer axis
    pictora::Point centre;
  };
  const Case cases[] = {
      {"whole window visible", {0, 0, 200, 150}, 1.0, {100, 75}},
      {"bottom covered", {0, 0, 200, 100}, 1.0, {100, 50}},
      {"left covered", {50, 0, 200, 150}, 1.0, {125, 75}},
      {"left and bottom covered", {50, 0, 200, 100}, 200.0 / 150.0, {125, 50}},
      {"top and right covered", {0, 60, 100, 150}, 150.0 / 90.0, {50, 105}},
  };
  const MapCoord centre = at(e, 16384, 16384);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w.SetVisibleRect(&c.visible);
    // The owner hears of a picture just after its surface went back: wait for that notice, so
    // the zoom's own notice is the next one.
    const std::size_t scaled = owner.codes().size();
    w.SetScale(kLevel0Scale / c.extent, 1, 1);
    waitIdle(w);
    ASSERT_TRUE(owner.waitFor(scaled + 1));
    // A point 30 pixels east and 20 south of the centre; zooming by 1 leaves the level as it is,
    // the visible rectangle's extent alone changes the scale.
    MapCoord point = centre;
    point.x += 30 * w.working().xUnitsPerPixel;
    point.y -= 20 * w.working().yUnitsPerPixel;
    const std::size_t heard = owner.codes().size();
    ASSERT_EQ(w.ZoomMapByRatio(1.0, 2u | 1u << 30, point.x, point.y, 0), 1);  // mode 2, forced
    waitIdle(w);
    ASSERT_TRUE(owner.waitFor(heard + 1));
    EXPECT_EQ(owner.codes().at(heard) & 0xFFFF0000UL, 0u) << std::hex << owner.codes().at(heard);
    EXPECT_DOUBLE_EQ(w.GetScale(), kLevel0Scale);
    pictora::Point p;
    w.MapCoord2Point2D(point, &p);
    EXPECT_NEAR(p.x, c.centre.x, 1);
    EXPECT_NEAR(p.y, c.centre.y, 1);
  }
}

TEST_F(MapWindow, ColourConversionsFollowColourDisplayAndGrayMode) {
  PictoraProxy& e = engineWith(gridUnit());
  MapWindowThread& w = window(e);
  EXPECT_EQ(w.ConvertColorFill(0x123456), 0x123456u) << "colour display shows colours as they are";
  w.SetColorDisplay(0, 1);
  waitIdle(w);
  EXPECT_EQ(w.GetColorDisplay(), 0);
  EXPECT_EQ(w.ConvertColorFill(0x000000), 0xBFBFBFu);
  EXPECT_EQ(w.ConvertColorText(0xD3D3D3), 0xFFFFFFu);
  EXPECT_EQ(w.ConvertColorText(0xD2D3D3), 0x000000u);
  EXPECT_EQ(w.ConvertColorDark(0x123456), 0x404040u);
  EXPECT_EQ(w.ConvertColorLight(0x123456), 0xFFFFFFu);
  w.SetGrayMode(1, 1);
  waitIdle(w);
  EXPECT_EQ(w.IsGrayMode(), 1);
  EXPECT_EQ(w.ConvertColorDark(0x123456), 0xC0C0C0u);
  EXPECT_EQ(w.ConvertColorLight(0x123456), 0x123456u);
  EXPECT_EQ(w.ConvertColorFill(0x123456), 0u);
}

// A scroll shifts the newest picture and draws only the uncovered strips: a mark on the retained
// part moves with it, and the result is the picture a full redraw of the new view gives (lines
// cut at the strips' edges may step differently right at the edge).
TEST_F(MapWindow, AScrollMovesTheRetainedPictureAndDrawsOnlyTheUncoveredStrip) {
  PictoraProxy& e = engineWith(gridUnit());
  MapWindowThread& w = window(e);
  platform::ui::DeviceContext* newest = w.LockSurface(1);
  newest->setPixel(100, 60, 0x00FF00FF);
  w.UnlockSurface(newest);
  DrawRequest move;
  move.flags = DrawRequest::kMove;
  move.moveMode = 1;
  move.dx = 20;
  move.dy = -10;
  ASSERT_EQ(w.PostRequest(move, 1, 1), 1);
  const QImage scrolled = picture(w);
  EXPECT_EQ(scrolled.pixel(80, 70), rgbOf(0x00FF00FF)) << "the retained part was moved, not drawn again";
  w.Redraw(1);
  const QImage redrawn = picture(w);
  // Moved 20 pixels east and 10 north: the strips are the last 20 columns and the first 10 rows.
  const QRect retained(0, 10 + 2, 180 - 2, 150 - 12);
  int differing = 0, drawnInStrip = 0;
  const QRgb background = scrolled.pixel(199, 0);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      if (retained.contains(x, y)) differing += scrolled.pixel(x, y) != redrawn.pixel(x, y);
      if (x >= 180 || y < 10) drawnInStrip += scrolled.pixel(x, y) != background;
    }
  EXPECT_EQ(differing, 1) << "only the mark differs from a full redraw";
  EXPECT_GT(drawnInStrip, 20) << "the grid's lines were drawn in the strips";
}

// A scroll that would take the view's centre out of the map's coverage is shortened: a diagonal
// one slides along the edge (the longer step alone first, then the shorter), a straight one tries
// half its step once, and when nothing fits the picture stays. The owner hears of the edge.
TEST_F(MapWindow, AScrollIntoTheCoverageEdgeSlidesAlongItOrHalvesItsStep) {
  // Only the test sheet has data: the coverage ends at its east edge.
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row)
      if (column != kSheetColumn || row != kSheetRow) emptyCells.insert({column, row});
  PictoraProxy& e = engineWith(gridUnit());
  MapWindowThread& w = window(e, 200, 150, NormalCoord{32768 - 20, 16384});
  pictora::Point edge;
  w.MapCoord2Point2D(at(e, 32768, 16384), &edge);
  // The edge lies between 8 and 16 pixels east of the centre.
  ASSERT_GT(edge.x - 100, 8);
  ASSERT_LT(edge.x - 100, 16);
  const std::int32_t xUnits = w.working().xUnitsPerPixel, yUnits = w.working().yUnitsPerPixel;
  struct Case {
    const char* what;
    int dx, dy;
    int movedX, movedY;  // pixels
  };
  const Case cases[] = {{"diagonal: north alone", 30, -10, 0, -10},
                        {"east: half the step", 16, 0, 8, 0},
                        {"east: not even half", 40, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapRectangle before;
    w.GetDrawnMapRect(&before);
    DrawRequest move;
    move.flags = DrawRequest::kMove;
    move.moveMode = 1;
    move.dx = c.dx;
    move.dy = c.dy;
    const std::size_t heard = owner.codes().size();
    ASSERT_EQ(w.PostRequest(move, 1, 1), 1);
    waitIdle(w);
    ASSERT_TRUE(owner.waitFor(heard + 1));
    EXPECT_EQ(owner.codes().at(heard), 0x200UL) << std::hex << owner.codes().at(heard);
    MapRectangle after;
    w.GetDrawnMapRect(&after);
    EXPECT_EQ(after.centerX - before.centerX, c.movedX * xUnits);
    EXPECT_EQ(after.centerY - before.centerY, -c.movedY * yUnits);
    // Back where the case began.
    if (c.movedX != 0 || c.movedY != 0) {
      move.dx = -c.movedX;
      move.dy = -c.movedY;
      ASSERT_EQ(w.PostRequest(move, 1, 1), 1);
      waitIdle(w);
      ASSERT_TRUE(owner.waitFor(heard + 2));
    }
  }
}

// A unit already in the cache is not read again by a second pass over the same area, even when
// the engine's selection names layers of kinds that the pass does not read through a selection.
TEST_F(MapWindow, ASecondPassOverTheSameAreaReadsNothingFromTheDisc) {
  PictoraProxy& e = engineWith(gridUnit(), true);
  ASSERT_EQ(e.SetLayerVisible(7, 1, 0), 1);  // a service layer the unit does not have
  e.SetLayerVisible(1, 1, 0);                // the main symbol layer
  e.SetLayerVisible(2, 1, 0);                // the background layer
  MapWindowThread& w = window(e);
  w.ReselectLayers();
  w.Redraw(1);
  waitIdle(w);
  const int before = reads->readAttempts();
  ASSERT_GT(before, 0);
  w.Redraw(1);
  waitIdle(w);
  EXPECT_EQ(reads->readAttempts(), before);
}

TEST_F(MapWindow, DestroyingAWindowWhileItDrawsIsSafe) {
  PictoraProxy& e = engineWith(gridUnit());
  for (int deferred : {0, 1}) {
    SCOPED_TRACE(deferred);
    MapWindowThread& w = window(e);
    for (int i = 0; i < 20; ++i) {
      w.SetScale(1.0 + 0.05 * i, 1, 1);
      w.Redraw(1);
    }
    w.Destroy(deferred);
    deliverPosted();
    EXPECT_TRUE(e.windows().empty());
  }
}

}  // namespace
