#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "fake_window.h"
#include "pictora/pictora.h"
#include "reference_camera.h"

namespace {

using pictora::kHalfPi;
using pictora::kQuarterPi;
using pictora::testing::FakeWindow;
using pictora::testing::ReferenceCamera;
using pictora::testing::ViewSetup;
using Point = pictora::Point;
using Rect = pictora::Rect;

// The integer an exact computation truncates to; a value within rounding of a whole number may
// fall either way.
void expectTruncOf(std::int64_t actual, double exact, const std::string& what) {
  const double t = std::trunc(exact);
  if (std::fabs(exact - std::round(exact)) < 1e-6) {
    EXPECT_LE(std::fabs(static_cast<double>(actual) - exact), 1.0) << what;
  } else {
    EXPECT_EQ(actual, static_cast<std::int64_t>(t)) << what << " exact " << exact;
  }
}

struct Bound {
  FakeWindow window;
  ViewPoint vp;
  explicit Bound(const ViewSetup& s) : window(s.width, s.height) {
    vp.SetMapWindow(&window);
    vp.SetViewPoint(s.rotation, s.tilt, s.viewDistance, s.screenDistance, nullptr);
    vp.SetViewPointGap(s.gapX, s.gapY);
    vp.SetViewPointOffset(s.offset);
  }
};

const ViewSetup kViews[] = {
    {.tilt = kQuarterPi},
    {.rotation = 0.6, .tilt = 1.0},
    {.rotation = -2.5, .tilt = 1.3, .viewDistance = 350, .screenDistance = 420},
    {.rotation = 3.0, .tilt = 0.9, .gapX = 15, .gapY = 60, .offset = -24},
    {.rotation = 1.2, .tilt = 1.5, .gapY = -35, .offset = 40, .width = 800, .height = 600},
};

TEST(ViewPointProjectionTest, HandWorkedTiltedPoint) {
  // Tilt pi/4 over a 640 x 480 window: the eye 141 pixels above and 141 south of the centre.
  // The flat point 100 pixels north of the centre lies at depth 382 / sqrt(2) = 270.11 and
  // 100 / sqrt(2) = 70.71 above the view axis: 240 - 70.71 * 200 / 270.11 = 187.64.
  Bound b(ViewSetup{.tilt = kQuarterPi});
  EXPECT_EQ(b.vp.eyeY, 141.0);
  EXPECT_EQ(b.vp.eyeZ, 141.0);
  EXPECT_EQ(b.vp.ProjectPoint(Point{320, 140}), (Point{320, 187}));
  // The centre lies a rounding below row 240 (cos pi/4 exceeds sin pi/4 by one unit in the last
  // place), and truncation takes it to 239.
  EXPECT_EQ(b.vp.ProjectPoint(Point{320, 240}), (Point{320, 239}));
}

TEST(ViewPointProjectionTest, TiltedAndTurnedViewsMatchAPinholeCamera) {
  const Point flats[] = {{320, 240}, {0, 0}, {639, 479}, {100, 400}, {500, -300}, {-200, 700}, {321, 17}};
  for (const ViewSetup& s : kViews) {
    Bound b(s);
    ReferenceCamera camera(s);
    for (const Point f : flats) {
      double wx = 0, wy = 0;
      camera.project(f.x, f.y, wx, wy);
      if (std::fabs(wx) > 16000 || std::fabs(wy) > 16000) continue;
      const Point p = b.vp.ProjectPoint(f);
      const std::string what = "rotation " + std::to_string(s.rotation) + " tilt " + std::to_string(s.tilt) +
                               " flat " + std::to_string(f.x) + "," + std::to_string(f.y);
      expectTruncOf(p.x - s.offset, wx, what + " x");
      expectTruncOf(p.y, wy, what + " y");
      // Every form projects alike.
      long lx = f.x, ly = f.y;
      b.vp.ProjectPoint(lx, ly);
      int ix = f.x, iy = f.y;
      b.vp.ProjectPoint(ix, iy);
      Point inPlace = f;
      b.vp.ProjectPoint(inPlace);
      EXPECT_EQ(Point(static_cast<std::int32_t>(lx), static_cast<std::int32_t>(ly)), p);
      EXPECT_EQ((Point{ix, iy}), p);
      EXPECT_EQ(inPlace, p);
    }
  }
}

TEST(ViewPointProjectionTest, WindowPointsDeProjectOntoTheGroundUnderThem) {
  const Point windowPoints[] = {{320, 240}, {0, 479}, {639, 479}, {10, 300}, {600, 260}};
  for (const ViewSetup& s : kViews) {
    Bound b(s);
    ReferenceCamera camera(s);
    for (const Point w : windowPoints) {
      if (!b.vp.IsOnTheEarth(w)) continue;
      double fx = 0, fy = 0;
      camera.reverse(w.x, w.y, fx, fy);
      Point p = w;
      b.vp.ReverseProjectPoint(p);
      const std::string what =
          "tilt " + std::to_string(s.tilt) + " window " + std::to_string(w.x) + "," + std::to_string(w.y);
      expectTruncOf(p.x, fx, what + " x");
      expectTruncOf(p.y, fy, what + " y");
    }
  }
}

// A round trip goes through whole pixels on both sides, so it comes back up to what one pixel
// of the other side covers there.
TEST(ViewPointProjectionTest, RoundTripsComeBackWithinAPixel) {
  for (const ViewSetup& s : kViews) {
    Bound b(s);
    int checked = 0;
    for (int y = 0; y < s.height; y += 37) {
      for (int x = 0; x < s.width; x += 53) {
        const Point w = b.vp.ProjectPoint(Point{x, y});
        if (!b.vp.IsOnTheEarth(w) || w.x < 0 || w.x >= s.width || w.y >= s.height) continue;
        Point back = w;
        b.vp.ReverseProjectPoint(back);
        Point next{w.x + 1, w.y + 1};
        b.vp.ReverseProjectPoint(next);
        const double footprint = std::hypot(next.x - back.x, next.y - back.y) + 2;
        EXPECT_LE(std::hypot(back.x - x, back.y - y), footprint) << x << "," << y << " tilt " << s.tilt;
        ++checked;
      }
    }
    EXPECT_GT(checked, 20) << s.tilt;
    for (const Point w : {Point{320, 400}, Point{17, 470}, Point{600, 300}}) {
      if (!b.vp.IsOnTheEarth(w)) continue;
      Point flat = w;
      b.vp.ReverseProjectPoint(flat);
      const Point again = b.vp.ProjectPoint(std::as_const(flat));
      const Point step = b.vp.ProjectPoint(Point{flat.x + 1, flat.y + 1});
      const double pixel = std::hypot(step.x - again.x, step.y - again.y) + 1;
      EXPECT_LE(std::hypot(again.x - w.x, again.y - w.y), pixel) << s.tilt << " " << w.x << "," << w.y;
    }
  }
}

TEST(ViewPointProjectionTest, FlatViewDeProjectsToThePointItself) {
  FakeWindow window(640, 480);
  ViewPoint vp;
  vp.SetMapWindow(&window);
  for (const Point w : {Point{0, 0}, Point{320, 240}, Point{639, 479}, Point{77, 301}}) {
    Point p = w;
    vp.ReverseProjectPoint(p);
    EXPECT_LE(std::abs(p.x - w.x), 1);
    EXPECT_LE(std::abs(p.y - w.y), 1);
  }
}

TEST(ViewPointProjectionTest, PointsBehindTheEyeStopAtTheNearDepthAndTheWindowLimit) {
  // The eye of a pi/4 view stands over the flat row 381; points far south of it lie behind the
  // eye. They are taken at depth 15 and land beyond the window, limited to 16384.
  Bound b(ViewSetup{.tilt = kQuarterPi});
  EXPECT_EQ(b.vp.ProjectPoint(Point{320, 5000}), (Point{320, 16384}));
  EXPECT_EQ(b.vp.ProjectPoint(Point{320 + 5000, 5000}), (Point{16384, 16384}));
  // 219 rows south of the eye: 360 / sqrt(2) = 254.56 below the view axis at depth 15, so
  // 240 + 254.56 * 200 / 15 = 3634.1.
  EXPECT_EQ(b.vp.ProjectPoint(Point{-200000, 600}), (Point{-16384, 3634}));
  // The limit holds after the offset is added.
  b.vp.SetViewPointOffset(1000);
  EXPECT_EQ(b.vp.ProjectPoint(Point{320 + 5000, 5000}).x, 16384);
  EXPECT_EQ(b.vp.ProjectPoint(Point{320, 5000}).x, 1320);
}

// Window points at or above the true horizon meet the ground nowhere in front of the eye; they
// are taken far away in their own column rather than behind the viewer, and never leave the
// integer range.
TEST(ViewPointProjectionTest, PointsInTheSkyDeProjectFarAheadInTheirColumn) {
  Bound b(ViewSetup{.tilt = kQuarterPi});
  // With s = 200 and tilt pi/4 the true horizon is the row 240 - 200 = 40.
  for (const Point sky : {Point{320, 40}, Point{320, 0}, Point{100, -500}}) {
    Point p = sky;
    b.vp.ReverseProjectPoint(p);
    EXPECT_LT(p.y, -1000000) << sky.y << ": far north of the window, not south of it";
    if (sky.x == 320) {
      EXPECT_EQ(p.x, 320);
    }
  }
  // Just below the horizon the ground is far away but finite, and north.
  Point near = Point{320, 41};
  b.vp.ReverseProjectPoint(near);
  EXPECT_LT(near.y, -1000);
}

TEST(ViewPointProjectionTest, EyeOnTheGroundDeProjectsToTheGroundUnderTheEye) {
  // Tilt 0 puts the eye at height 0, 200 pixels south of the window's centre: rays along the
  // ground give 0 / 0, which is the eye's own place, not a number out of nothing.
  Bound b(ViewSetup{.tilt = 0.0});
  ASSERT_EQ(b.vp.eyeY, 0.0);
  Point p{320, 240};
  b.vp.ReverseProjectPoint(p);
  EXPECT_EQ(p, (Point{320, 440}));
  MapCoord m;
  b.window.setMap(MapRectangle{1000, 2000, 6400, 4800});
  b.vp.ReverseProjectMapCoord(Point{320, 240}, m);
  EXPECT_EQ(m.x, 1000);
  EXPECT_EQ(m.y, 2000 - 2000);
}

TEST(ViewPointProjectionTest, RectanglesProjectCornerByCorner) {
  Bound b(ViewSetup{.rotation = 0.4, .tilt = 1.1});
  const Rect r{10, 250, 600, 470};
  Point out[4];
  b.vp.ProjectRect(r, out);
  EXPECT_EQ(out[0], b.vp.ProjectPoint(Point{10, 250}));
  EXPECT_EQ(out[1], b.vp.ProjectPoint(Point{600, 250}));
  EXPECT_EQ(out[2], b.vp.ProjectPoint(Point{600, 470}));
  EXPECT_EQ(out[3], b.vp.ProjectPoint(Point{10, 470}));

  // On screen: the rectangle between the de-projected corners, projected again.
  Point tl{10, 250}, br{600, 470};
  b.vp.ReverseProjectPoint(tl);
  b.vp.ReverseProjectPoint(br);
  b.vp.ProjectRectOnScreen(r, out);
  EXPECT_EQ(out[0], b.vp.ProjectPoint(std::as_const(tl)));
  EXPECT_EQ(out[1], b.vp.ProjectPoint(Point{br.x, tl.y}));
  EXPECT_EQ(out[2], b.vp.ProjectPoint(std::as_const(br)));
  EXPECT_EQ(out[3], b.vp.ProjectPoint(Point{tl.x, br.y}));
  EXPECT_LE(std::abs(out[0].x - 10), 1);
  EXPECT_LE(std::abs(out[2].y - 470), 3);

  b.vp.Force2DNorthUpMode();
  b.vp.ProjectRectOnScreen(r, out);
  EXPECT_EQ(out[1], (Point{600, 250}));
  EXPECT_EQ(out[3], (Point{10, 470}));
}

TEST(ViewPointProjectionTest, CentrePositionIsTheProjectedWindowCentre) {
  Bound b(ViewSetup{.rotation = 0.5, .tilt = 1.0, .gapY = 50, .width = 641, .height = 481});
  Point c;
  b.vp.GetCenterPos(c);
  EXPECT_EQ(c, b.vp.ProjectPoint(Point{320, 240}));
  EXPECT_NE(c, (Point{320, 240})) << "the gap moves the looked-at point";
  b.vp.Force2DNorthUpMode();
  b.vp.GetCenterPos(c);
  EXPECT_EQ(c, (Point{320, 240}));
}

// Unrestricted settings accept any angle; one that is no number leaves every result an integer
// within its range.
TEST(ViewPointProjectionTest, AViewOfNoAngleStillGivesIntegersInRange) {
  Bound b(ViewSetup{.tilt = 1.0});
  b.window.setMap(MapRectangle{100, 100, 6400, 4800});
  b.vp.SetViewPoint(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0, 0,
                    nullptr);
  const Point p = b.vp.ProjectPoint(Point{100, 100});
  EXPECT_LE(std::abs(p.x), 16384);
  EXPECT_LE(std::abs(p.y), 16384);
  Point r{100, 100};
  b.vp.ReverseProjectPoint(r);
  MapCoord m;
  b.vp.ReverseProjectMapCoord(Point{5, 5}, m);
  MapRectangle covered;
  b.vp.GetCoveredMapRect(covered);
  EXPECT_GE(covered.width, 0);
  EXPECT_GE(covered.height, 0);
  MapRectangle visible{0, 0, 1000, 1000};
  b.vp.EnsureVisibleMapRect(visible);
  EXPECT_GE(visible.width, 0);
}

}  // namespace
