/*
 * These tests check how a view point turns map coordinates into window pixels and back, for flat,
 * tilted and turned views. A fake window supplies the pixel size and map rectangle, and the view
 * reads both on each conversion, so a test can swap the rectangle midway. Flat results are worked
 * out by hand, while tilted ones are compared with an independent reference camera fed with
 * fractional pixels. Later tests build on the same conversions: covered ground, widened
 * rectangles, turned vectors, distances from the eye, scale ratios and drawing at projected
 * places. Results are whole numbers, so many comparisons allow a difference of one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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

// 640 x 480 pixels of 100 map units across and 80 up.
constexpr MapRectangle kMap{1600000000, 400000000, 64000, 38400};

// The view point keeps the address of the window beside it, so a copied MapView would still look
// at the first one's window. The window is declared first so that it is destroyed after the view
// that points to it.
struct MapView {
  FakeWindow window{640, 480, kMap};
  ViewPoint vp;
  MapView() { vp.SetMapWindow(&window); }
  // Delegating binds the window before the view is set. Distances of 0 keep the defaults of 200,
  // so the eye depends on the two angles alone.
  explicit MapView(double rotation, double tilt) : MapView() {
    vp.SetViewPoint(rotation, tilt, 0, 0, nullptr);
  }
};

TEST(ViewPointMapTest, FlatViewMapsTheMapRectangleOntoTheWindow) {
  MapView v;
  struct Case {
    MapCoord m;
    Point p;
  } cases[] = {
      {{kMap.centerX, kMap.centerY}, {320, 240}},
      {{kMap.centerX + 100 * 7, kMap.centerY + 80 * 5}, {327, 235}},
      {{kMap.centerX - 32000, kMap.centerY + 19200}, {0, 0}},
      {{kMap.centerX + 32000, kMap.centerY - 19200}, {640, 480}},
      // Truncated toward zero: half a pixel left of the window is column 0.
      {{kMap.centerX - 32050, kMap.centerY}, {0, 240}},
      {{kMap.centerX - 32150, kMap.centerY}, {-1, 240}},
  };
  // Map y grows northward and window y downward: 400 units north at 80 per pixel is 5 rows up, 240
  // - 5 = 235. The way back starts from the whole pixel c.p, so it is compared with that pixel's
  // own coordinate and not with c.m, which may lie up to a pixel away.
  for (const Case& c : cases) {
    Point p;
    v.vp.ProjectMapCoord(&c.m, &p);
    EXPECT_EQ(p, c.p) << c.m.x << "," << c.m.y;
    MapCoord back;
    v.vp.ReverseProjectMapCoord(c.p, back);
    EXPECT_LE(std::abs(back.x - (kMap.centerX + (c.p.x - 320) * 100)), 1);
    EXPECT_LE(std::abs(back.y - (kMap.centerY - (c.p.y - 240) * 80)), 1);
  }
}

TEST(ViewPointMapTest, LongitudesWrapAcrossTheDateLine) {
  MapView v;
  // From max - 999 it is 999 units to the largest value, one more to the smallest and 500 beyond,
  // 1500 in all. At 100 units per pixel that is 15 columns, 320 + 15 = 335. A plain difference of
  // the two longitudes would be hugely negative and land far to the west.
  const std::int32_t eastEdge = std::numeric_limits<std::int32_t>::max() - 999;
  v.window.setMap(MapRectangle{eastEdge, 0, 64000, 38400});
  const MapCoord acrossTheLine{std::numeric_limits<std::int32_t>::min() + 500, 0};  // 1500 units east
  Point p;
  v.vp.ProjectMapCoord(&acrossTheLine, &p);
  EXPECT_EQ(p, (Point{335, 240}));
  MapCoord back;
  v.vp.ReverseProjectMapCoord(Point{335, 240}, back);
  // The subtraction is widened to 64 bits because a result on the wrong side of the line would
  // overflow 32 bits and could hide the error.
  EXPECT_LE(std::abs(static_cast<std::int64_t>(back.x) - acrossTheLine.x), 1);
}

TEST(ViewPointMapTest, TiltedViewProjectsMapPointsLikeTheCamera) {
  const ViewSetup setups[] = {{.rotation = 0.0, .tilt = 1.0},
                              {.rotation = -0.8, .tilt = kQuarterPi},
                              {.rotation = 2.2, .tilt = 1.4, .gapY = 40, .offset = 12}};
  for (const ViewSetup& s : setups) {
    MapView v(s.rotation, s.tilt);
    v.vp.SetViewPointGap(s.gapX, s.gapY);
    v.vp.SetViewPointOffset(s.offset);
    ReferenceCamera camera(s);
    for (const auto& [kx, ky] :
         std::vector<std::pair<int, int>>{{0, 0}, {37, -91}, {-250, -170}, {300, 200}}) {
      // The extra 33 and 17 units put the point at a fraction of a pixel, here 0.33 of a column
      // and about 0.21 of a row, so the projection is tried off the pixel grid too.
      const MapCoord m{kMap.centerX + kx * 100 + 33, kMap.centerY + ky * 80 + 17};
      const double fx = (m.x - (kMap.centerX - 32000)) / 100.0;
      const double fy = ((kMap.centerY + 19200) - m.y) / 80.0;
      double wx = 0, wy = 0;
      camera.project(fx, fy, wx, wy);
      // Projected points are limited to 16384 either way while the camera has no such limit, so
      // places far outside the window cannot be compared.
      if (std::fabs(wx) > 16000 || std::fabs(wy) > 16000) continue;
      Point p;
      v.vp.ProjectMapCoord(&m, &p);
      const std::string what =
          std::to_string(s.tilt) + " at " + std::to_string(kx) + "," + std::to_string(ky);
      // The offset shifts the finished window column only, so it is taken off before the
      // comparison and the row is compared as it is.
      EXPECT_NEAR(p.x - s.offset, wx, 1.0) << what;
      EXPECT_NEAR(p.y, wy, 1.0) << what;
    }
    // Window points come back through map coordinates to themselves.
    for (const Point w : {Point{320, 470}, Point{5, 400}, Point{630, 300}}) {
      // A window point in the sky has no ground under it and so no round trip to check.
      if (!v.vp.IsOnTheEarth(w)) continue;
      MapCoord m;
      v.vp.ReverseProjectMapCoord(w, m);
      Point again;
      v.vp.ProjectMapCoord(&m, &again);
      EXPECT_LE(std::abs(again.x - w.x), 1) << s.tilt;
      EXPECT_LE(std::abs(again.y - w.y), 1) << s.tilt;
    }
  }
}

TEST(ViewPointMapTest, MapRectangleProjectsSouthWestFirst) {
  MapView flat;
  Point out[4];
  // The corners run south-west, north-west, north-east, south-east. Callers that join them in turn
  // get the outline, but it starts at the bottom left and not at the top left.
  flat.vp.ProjectMapRect(kMap, out);
  EXPECT_EQ(out[0], (Point{0, 480}));
  EXPECT_EQ(out[1], (Point{0, 0}));
  EXPECT_EQ(out[2], (Point{640, 0}));
  EXPECT_EQ(out[3], (Point{640, 480}));

  MapView tilted(0.5, 1.1);
  // Odd extents show how halves are taken: 3001 / 2 gives 1500 and 1201 / 2 gives 600 on both
  // sides of the centre, so the projected corners span 3000 by 1200 units.
  const MapRectangle r{kMap.centerX + 1000, kMap.centerY - 500, 3001, 1201};
  tilted.vp.ProjectMapRect(r, out);
  const MapCoord corners[4] = {{kMap.centerX + 1000 - 1500, kMap.centerY - 500 - 600},
                               {kMap.centerX + 1000 - 1500, kMap.centerY - 500 + 600},
                               {kMap.centerX + 1000 + 1500, kMap.centerY - 500 + 600},
                               {kMap.centerX + 1000 + 1500, kMap.centerY - 500 - 600}};
  for (int i = 0; i < 4; ++i) {
    Point p;
    tilted.vp.ProjectMapCoord(&corners[i], &p);
    EXPECT_EQ(out[i], p) << i;
  }
}

TEST(ViewPointMapTest, CoveredRectangleIsTheGroundBelowTheHorizon) {
  MapView flat;
  MapRectangle r;
  flat.vp.GetCoveredMapRect(r);
  EXPECT_EQ(r.width, kMap.width);
  EXPECT_EQ(r.centerX, kMap.centerX);
  EXPECT_EQ(flat.vp.coveredMapRect.width, 0) << "a flat view stores nothing";

  MapView v(0.7, 1.0);
  // The return value is the window row of the horizon, not the flat row passed in. It must be
  // inside the window, since the corners and the sampling below start one row under it.
  const std::int32_t horizon = v.vp.SetHorizontalLine(-719);
  ASSERT_GT(horizon, 0);
  v.vp.GetCoveredMapRect(r);
  // The corners of the ground: the window's bottom and the row under the horizon.
  std::int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
  for (const Point c : {Point{0, horizon + 1}, Point{640, horizon + 1}, Point{640, 480}, Point{0, 480}}) {
    MapCoord m;
    v.vp.ReverseProjectMapCoord(c, m);
    minX = std::min<std::int64_t>(minX, m.x);
    maxX = std::max<std::int64_t>(maxX, m.x);
    minY = std::min<std::int64_t>(minY, m.y);
    maxY = std::max<std::int64_t>(maxY, m.y);
  }
  // Both sides start from the same whole-number corners, so the extents must agree exactly. The
  // centre is the lower edge plus the truncated half, which for an odd extent lies half a unit
  // low.
  EXPECT_EQ(r.width, maxX - minX);
  EXPECT_EQ(r.height, maxY - minY);
  EXPECT_EQ(r.centerX, minX + (maxX - minX) / 2);
  EXPECT_EQ(r.centerY, minY + (maxY - minY) / 2);
  EXPECT_GT(r.height, kMap.height) << "a tilted view shows more ground than the window's rectangle";
  // In a tilted view the result is also kept in the object, unlike in the flat view above.
  EXPECT_EQ(v.vp.coveredMapRect.width, r.width);
  EXPECT_EQ(v.vp.coveredMapRect.centerY, r.centerY);

  // Every ground point of the window lies inside it.
  for (int y = horizon + 1; y <= 480; y += 29) {
    // The extra unit covers truncated halves: an extent of 7 starting at 0 has its centre at 3 and
    // a half of 3, yet its far edge is 4 away.
    for (int x = 0; x <= 640; x += 64) {
      MapCoord m;
      v.vp.ReverseProjectMapCoord(Point{x, y}, m);
      EXPECT_LE(std::abs(static_cast<std::int64_t>(m.x) - r.centerX), r.width / 2 + 1);
      EXPECT_LE(std::abs(static_cast<std::int64_t>(m.y) - r.centerY), r.height / 2 + 1);
    }
  }

  // A given rectangle below the horizon is used as it stands.
  MapRectangle part;
  v.vp.GetCoveredMapRect(Rect{100, 400, 200, 480}, part);
  EXPECT_LT(part.width, r.width);
  // The stored rectangle follows the latest call, so asking about a part replaces what the call
  // for the whole window left there.
  EXPECT_EQ(v.vp.coveredMapRect.width, part.width);
}

TEST(ViewPointMapTest, CoveredRectangleWiderThanHalfTheWorldStaysPositive) {
  // 161 degrees across the window, seen at pi/4: the ground spans more than 180 degrees, which
  // a map rectangle cannot hold; it is given the widest extent rather than a negative one.
  MapView v(0.0, kQuarterPi);
  // The width is 1,920,000,000 units, which still fits below the 32-bit limit of 2,147,483,647. It
  // is the widening of the ground toward the horizon that goes past the limit.
  v.window.setMap(MapRectangle{0, 0, 640 * 3000000, 480 * 100000});
  v.vp.SetHorizontalLine(-719);
  MapRectangle r;
  v.vp.GetCoveredMapRect(r);
  EXPECT_EQ(r.width, std::numeric_limits<std::int32_t>::max());
  EXPECT_GT(r.height, 0);
}

TEST(ViewPointMapTest, AWindowOrRectangleWithoutExtentMapsToItsCentre) {
  MapView v;
  // With no extent there are zero units per pixel, and dividing the 4000 units from the centre by
  // that has no answer. The point is put at the window's centre instead.
  v.window.setMap(MapRectangle{5000, 7000, 0, 0});
  const MapCoord m{9000, 9000};
  Point p;
  v.vp.ProjectMapCoord(&m, &p);
  EXPECT_EQ(p, (Point{320, 240}));

  FakeWindow empty(0, 0, MapRectangle{5000, 7000, 0, 0});
  ViewPoint unsized;
  unsized.SetMapWindow(&empty);
  unsized.SetViewPoint(0.3, 1.0, 0, 0, nullptr);
  MapCoord back;
  // Without pixels or extent, a window point can only mean the centre of the map rectangle, even
  // in a tilted view.
  unsized.ReverseProjectMapCoord(Point{10, 10}, back);
  EXPECT_EQ(back.x, 5000);
  EXPECT_EQ(back.y, 7000);
  unsized.ProjectMapCoord(&m, &p);
  // No exact place is defined here; the column only has to stay within the projection's limit.
  EXPECT_LE(std::abs(p.x), 16384);
}

TEST(ViewPointMapTest, EnsureVisibleWidensTheRectangleForRotationAndTilt) {
  MapView v;
  MapRectangle r{100, 200, 1000, 600};
  v.vp.EnsureVisibleMapRect(r);
  // 2.1 is single precision: 500 * 2.0999999046 = 1049.99995.
  EXPECT_EQ(r.width, 1049);
  // The half height is scaled the same way: 300 * 2.0999999 = 629.99997, truncated to 629. An
  // exact 2.1 would give 630.
  EXPECT_EQ(r.height, 629);
  EXPECT_EQ(r.centerX, 100);
  EXPECT_EQ(r.centerY, 200);

  v.vp.SetViewPoint(0.0, kQuarterPi, 0, 0, nullptr);
  r = MapRectangle{0, 0, 1000, 600};
  v.vp.EnsureVisibleMapRect(r);
  // Tilting multiplies by a further 2 - sin(tilt), which is 1 for a flat view. At pi/4 it is
  // 1.2929, so 1049.99995 becomes 1357.5 and is truncated to 1357.
  EXPECT_EQ(r.width, static_cast<std::int32_t>(500 * 2.0999999046325684 * (2.0 - std::sin(kQuarterPi))));

  // Turned either way by 45 degrees, the rectangle's bounding box has half extents
  // 353 + 212 = 565 on both axes, and the result is the same for both turns.
  MapRectangle turned[2];
  const double rotations[2] = {kQuarterPi, -kQuarterPi};
  for (int i = 0; i < 2; ++i) {
    v.vp.SetViewPoint(rotations[i], kHalfPi, 0, 0, nullptr);
    turned[i] = MapRectangle{0, 0, 1000, 600};
    v.vp.EnsureVisibleMapRect(turned[i]);
  }
  EXPECT_EQ(turned[0].width, turned[1].width);
  EXPECT_EQ(turned[0].height, turned[1].height);
  // The half extent is truncated before it is scaled: 565 * 2.0999999 = 1186.49995 gives 1186,
  // where the unrounded 565.69 would give 1187.
  EXPECT_EQ(turned[0].width, static_cast<std::int32_t>(565 * 2.0999999046325684));
  EXPECT_EQ(turned[0].height, static_cast<std::int32_t>(565 * 2.0999999046325684));
}

TEST(ViewPointMapTest, VectorsTurnWithTheView) {
  ViewPoint vp;
  vp.SetViewPoint(kHalfPi, 1.0, 0, 0, nullptr);
  // A quarter turn: a window step east is a map step north, and back.
  pictora::Point w{110, 50};
  // The point is turned in place about the given origin. The last argument picks the direction: 0
  // turns from window to map and 1 undoes it. Up is the smaller row, so the step of 10 columns
  // becomes 10 rows less.
  vp.RotateVector(w, Point{100, 50}, 0);
  EXPECT_EQ(w, (Point{100, 40}));
  vp.RotateVector(w, Point{100, 50}, 1);
  EXPECT_EQ(w, (Point{110, 50}));

  // For map coordinates north is the larger y, so the same quarter turn takes 1010,500 to
  // 1000,510.
  MapCoord m{1010, 500};
  vp.RotateVector(m, MapCoord{1000, 500}, 0);
  EXPECT_EQ(m.x, 1000);
  EXPECT_EQ(m.y, 510);
  vp.RotateVector(m, MapCoord{1000, 500}, 1);
  EXPECT_EQ(m.x, 1010);
  EXPECT_EQ(m.y, 500);

  // About an origin on the date line the result wraps as the angles do.
  const MapCoord origin{std::numeric_limits<std::int32_t>::max() - 5, 0};
  // A step of 20 south turns into 20 east: max - 5 + 20 is 15 past the largest value, and since
  // max + 1 wraps to min, the result is min + 14.
  MapCoord east{origin.x, -20};
  vp.RotateVector(east, origin, 0);
  EXPECT_EQ(east.x, std::numeric_limits<std::int32_t>::min() + 14);
  EXPECT_EQ(east.y, 0);
}

TEST(ViewPointMapTest, DistancesAreSquaredFromTheEye) {
  MapView v;
  // The flat view's eye is 200 pixels above the centre, 200 * 200 = 40000. Ten columns and ten
  // rows away add 100 each.
  EXPECT_EQ(v.vp.CalcDistance(320L, 240L), 40000.0);
  EXPECT_EQ(v.vp.CalcDistance(330L, 250L), 40200.0);
  EXPECT_EQ(v.vp.CalcDistance(MapCoord{kMap.centerX, kMap.centerY}), 40000.0);
  v.vp.SetViewPoint(0.0, kQuarterPi, 0, 0, nullptr);
  // At pi/4 the eye is 141 up and 141 south, 200 * 0.7071 truncated, so row 381 lies right beneath
  // it and only the height counts.
  EXPECT_EQ(v.vp.CalcDistance(320L, 240L + 141L), 141.0 * 141.0);
  v.vp.SetViewPointGap(50, 50);  // gaps play no part
  EXPECT_EQ(v.vp.CalcDistance(320L, 240L + 141L), 141.0 * 141.0);
}

TEST(ViewPointMapTest, ScaleRatioWeighsTwoProjectedSteps) {
  ViewPoint unbound;
  // The two steps run 10 columns to either side and 10 rows up. Each has a squared length of 10 *
  // 10 + 10 * 10 = 200 when nothing is tilted.
  EXPECT_DOUBLE_EQ(unbound.GetScaleRatio(10, 10), 4.0);  // 200 * 200 * 1e-4
  MapView v;
  v.window.setScales(2.0, 1.0);
  // Scales of 2.0 and 1.0 multiply the 4.0 by 2 to the fourth power, 16. Passing 3.0 and 1.5 gives
  // the same, as their quotient is also 2.
  EXPECT_DOUBLE_EQ(v.vp.GetScaleRatio(100, 100), 64.0);
  EXPECT_DOUBLE_EQ(v.vp.GetScaleRatio(100, 100, 3.0, 1.5), 64.0);
  EXPECT_DOUBLE_EQ(v.vp.GetScaleRatio(MapCoord{kMap.centerX, kMap.centerY}), 64.0);

  v.vp.SetViewPoint(0.0, 1.0, 0, 0, nullptr);
  // The expected value is rebuilt from projected whole pixels, so the ratio must use truncated
  // points too and not the exact projection.
  const Point p = v.vp.ProjectPoint(Point{320, 300});
  const Point a = v.vp.ProjectPoint(Point{310, 290});
  const Point b = v.vp.ProjectPoint(Point{330, 290});
  const double la = std::pow(a.x - p.x, 2) + std::pow(a.y - p.y, 2);
  const double lb = std::pow(b.x - p.x, 2) + std::pow(b.y - p.y, 2);
  EXPECT_DOUBLE_EQ(v.vp.GetScaleRatio(320, 300), la * lb * 16 * 0.0001);
  EXPECT_LT(v.vp.GetScaleRatio(320, -300), v.vp.GetScaleRatio(320, 400)) << "far ground is drawn smaller";
}

// Stands in for a drawing surface and writes each call down as text in order. The return values
// 17, true and 5 are arbitrary but distinct, so that a caller that does not hand them on is
// noticed.
struct RecordingTarget : pictora::DrawTarget {
  std::vector<std::string> calls;
  Rect lastRect;
  int drawText(const char* text, int count, Rect* rect, std::uint32_t format) override {
    // The rectangle is copied because the caller passes its own moved one, which need not outlive
    // the call.
    lastRect = *rect;
    calls.push_back("text " + std::string(text, count) + " " + std::to_string(format));
    return 17;
  }
  bool extTextOut(int x, int y, std::uint32_t, const Rect*, const char* text, std::uint32_t count,
                  const int*) override {
    calls.push_back("ext " + std::to_string(x) + "," + std::to_string(y) + " " + std::string(text, count));
    return true;
  }
  int stretchDIBits(int x, int y, int w, int h, int, int, int, int, const void*, const void*, std::uint32_t,
                    std::uint32_t rop) override {
    calls.push_back("dib " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                    std::to_string(h) + " " + std::to_string(rop));
    return 5;
  }
};

TEST(ViewPointMapTest, DrawingAtProjectedPlacesMovesOnlyTheAnchor) {
  MapView v(0.2, 1.0);
  RecordingTarget dc;
  const Point anchor = v.vp.ProjectPoint(Point{100, 300});
  EXPECT_TRUE(v.vp.ProjectedExtTextOut(dc, 100, 300, 0, nullptr, "abc", 3, nullptr));
  EXPECT_EQ(v.vp.ProjectedStretchDIBits(dc, 100, 300, 16, 8, 0, 0, 16, 8, nullptr, nullptr, 0, 0xCC0020), 5);
  const Rect box{100, 300, 140, 320};
  EXPECT_EQ(v.vp.ProjectedDrawText(dc, "xy", 2, &box, 37), 17);
  EXPECT_EQ(box.left, 100) << "the caller's rectangle stays";
  // The box keeps its 40 by 20 pixels however the view is tilted: only its top left corner is
  // projected, and right and bottom follow from it.
  EXPECT_EQ(dc.lastRect, (Rect{anchor.x, anchor.y, anchor.x + 40, anchor.y + 20}));
  const std::string at = std::to_string(anchor.x) + "," + std::to_string(anchor.y);
  EXPECT_EQ(dc.calls[0], "ext " + at + " abc");
  EXPECT_EQ(dc.calls[1], "dib " + at + " 16x8 " + std::to_string(0xCC0020));
  EXPECT_EQ(dc.calls[2], "text xy 37");

  v.vp.Force2DNorthUpMode();
  v.vp.ProjectedExtTextOut(dc, 100, 300, 0, nullptr, "d", 1, nullptr);
  // In the flat north-up view the anchor is its own projection, so the text is drawn at the place
  // given.
  EXPECT_EQ(dc.calls[3], "ext 100,300 d");
}

TEST(ViewPointUnitsTest, ConstantsOfTheBesselEllipsoid) {
  EXPECT_DOUBLE_EQ(pictora::kMetresPerUnit, 0.00932960959671647);
  EXPECT_DOUBLE_EQ(pictora::kUnitsPerMetre * pictora::kMetresPerUnit, 1.0);
  EXPECT_DOUBLE_EQ(pictora::kUnitsPerDiscAngle, 331.4017975308642);
  // Ninety degrees is two to the power of 30, so a full circle is two to the power of 32. This is
  // why 32-bit longitudes wrap exactly at the date line.
  EXPECT_DOUBLE_EQ(pictora::kUnitsPerDegree * 90, 1073741824.0);
  EXPECT_EQ(pictora::kTwoPi, 2 * pictora::kPi);
}

}  // namespace
