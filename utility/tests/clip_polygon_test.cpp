/*
 * Checks plain polygon clipping, which returns only points, against rectangles that cut, contain,
 * miss or lie inside the ring. Typed cases run on int and double through a fixture that supplies a
 * large output buffer, while the limit cases call the function directly to control count and
 * capacity. Results are compared with their starting vertex and order. The last test is for int
 * alone, where crossings are truncated and coordinates can span the full range.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "clip_test_support.h"
#include "tulbase/clip.h"

namespace {

using tultest::points;

template <class T>
class ClipPolygon : public ::testing::Test {
 protected:
  // Clips into a generous buffer; the result, or nothing when the clip fails.
  std::vector<tul::point2<T>> clip(tul::rect<T> const& r, std::vector<tul::point2<T>> const& in,
                                   bool* result = nullptr) {
    std::vector<tul::point2<T>> out(8 * in.size() + 16);
    // Starts at an arbitrary nonzero value, so a clip that added to count instead of setting it
    // would give a result of the wrong size.
    unsigned count = 12345;
    bool ok = tul::clip_polygon_by_rect(r, static_cast<unsigned>(in.size()), in.data(), count, out.data());
    if (result) *result = ok;
    // A failed clip returns an empty list, so tests that must tell failure from success pass
    // result as well.
    if (!ok) return {};
    out.resize(count);
    return out;
  }
};
TYPED_TEST_SUITE(ClipPolygon, tultest::CoordinateTypes);

TYPED_TEST(ClipPolygon, OverlappingSquareKeepsTheCommonPart) {
  using T = TypeParam;
  auto square = points<T>({{-10, -10}, {10, -10}, {10, 10}, {-10, 10}});
  EXPECT_EQ(this->clip({0, 0, 20, 20}, square), (points<T>({{0, 0}, {10, 0}, {10, 10}, {0, 10}})));
}

TYPED_TEST(ClipPolygon, InsideOutsideAndAround) {
  using T = TypeParam;
  auto triangle = points<T>({{1, 1}, {5, 1}, {3, 4}});
  EXPECT_EQ(this->clip({0, 0, 10, 10}, triangle), triangle) << "wholly inside: unchanged";

  bool ok = true;
  EXPECT_TRUE(this->clip({20, 20, 30, 30}, triangle, &ok).empty());
  EXPECT_FALSE(ok) << "wholly outside";

  // A polygon around the rectangle leaves the rectangle's corners.
  auto around = points<T>({{-50, -50}, {50, -50}, {50, 50}, {-50, 50}});
  EXPECT_EQ(this->clip({0, 0, 10, 10}, around), (points<T>({{0, 10}, {0, 0}, {10, 0}, {10, 10}})));
}

TYPED_TEST(ClipPolygon, TriangleCutByOneBorder) {
  using T = TypeParam;
  auto triangle = points<T>({{2, -4}, {8, 4}, {2, 4}});
  // Cut by y >= 0: (2,-4)-(8,4) crosses at x = 5; the closing edge (2,4)-(2,-4) at x = 2.
  EXPECT_EQ(this->clip({0, 0, 10, 10}, triangle), (points<T>({{2, 0}, {5, 0}, {8, 4}, {2, 4}})));
}

TYPED_TEST(ClipPolygon, MoreThan1020PointsAreRefused) {
  using T = TypeParam;
  std::vector<tul::point2<T>> ring;
  for (int i = 0; i < 1021; ++i) ring.push_back({T(i % 2 ? 5 : 4), T(i)});
  // Four entries do for a ring of 1021 points only because the call is refused before any output
  // is produced.
  tul::point2<T> out[4];
  unsigned count = 77;
  EXPECT_FALSE(tul::clip_polygon_by_rect({0, 0, 10, 10}, 1021, ring.data(), count, out));
  EXPECT_EQ(count, 77u) << "refused before clipping";
  bool ok = false;
  // Dropping one point leaves 1020, the largest ring accepted. Only its points with y from 0 to 10
  // lie inside the rectangle, which is enough for the clip to succeed.
  ring.pop_back();
  this->clip({0, 0, 10, 10}, ring, &ok);
  EXPECT_TRUE(ok) << "1020 points are clipped";
}

TYPED_TEST(ClipPolygon, ZigZagOutgrowsAnyFixedBufferOfItsSize) {
  using T = TypeParam;
  // 1020 points crossing the bottom border alternately: every point below it becomes two
  // crossings, 1530 points in all.
  std::vector<tul::point2<T>> comb;
  for (int k = 0; k < 1020; ++k) comb.push_back({T(k), T(k % 2 ? -1 : 1)});
  tul::rect<T> const r{0, 0, 2000, 10};
  auto clipped = this->clip(r, comb);
  // The 510 points at y = 1 stay and the 510 at y = -1 give two crossings each: 510 + 1020 = 1530.
  // The closing edge also crosses, from the last point at y = -1 to the first at y = 1.
  EXPECT_EQ(clipped.size(), 1530u);
  for (auto const& p : clipped) EXPECT_TRUE(tultest::insideRect(r, p));

  // Crossing at every border multiplies the points further.
  auto zigzag = tultest::cornerZigZag<T>(1020);
  tul::rect<T> const square{0, 0, 1000, 1000};
  auto many = this->clip(square, zigzag);
  EXPECT_GT(many.size(), 1024u);
  for (auto const& p : many) EXPECT_TRUE(tultest::insideRect(square, p));
}

TYPED_TEST(ClipPolygon, BoundedOutputFailsWithoutWritingWhenTooSmall) {
  using T = TypeParam;
  auto zigzag = tultest::cornerZigZag<T>(64);
  tul::rect<T> const square{0, 0, 1000, 1000};
  auto full = this->clip(square, zigzag);
  ASSERT_GT(full.size(), 128u);

  std::vector<tul::point2<T>> out(full.size(), tul::point2<T>{-1, -1});
  unsigned count = 0;
  // One point short of the need, so the first call must fail and the second, with one more, must
  // fit exactly. This catches a limit that is off by one in either direction.
  auto capacity = static_cast<unsigned>(full.size() - 1);
  EXPECT_FALSE(tul::clip_polygon_by_rect(square, 64, zigzag.data(), count, out.data(), capacity));
  EXPECT_EQ(count, full.size()) << "tells the room needed";
  EXPECT_EQ(out[0], (tul::point2<T>{-1, -1})) << "nothing written";
  EXPECT_TRUE(tul::clip_polygon_by_rect(square, 64, zigzag.data(), count, out.data(), capacity + 1));
  EXPECT_EQ(out, full);
}

TEST(ClipPolygonInt, CrossingsUseAWideProductAndTruncate) {
  // The diagonal spans the whole int range; its crossing product needs more than 64 bits.
  int const lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  std::vector<tul::point2<int>> triangle{{lo, lo}, {hi, hi}, {lo, hi}};
  std::vector<tul::point2<int>> out(16);
  unsigned count = 0;
  ASSERT_TRUE(tul::clip_polygon_by_rect(tul::rect<int>{hi - 10, hi - 10, hi, hi}, 3, triangle.data(), count,
                                        out.data()));
  out.resize(count);
  // The corner at (hi - 10, hi - 10) comes twice: once as the crossing of each border.
  EXPECT_EQ(out,
            (std::vector<tul::point2<int>>{{hi - 10, hi - 10}, {hi - 10, hi - 10}, {hi, hi}, {hi - 10, hi}}));

  std::vector<tul::point2<int>> thin{{0, -1}, {3, 1}, {0, 1}};
  // Restores the 16 entries, since the resize above cut the buffer down to the previous result.
  out.assign(16, {});
  ASSERT_TRUE(tul::clip_polygon_by_rect(tul::rect<int>{0, 0, 10, 10}, 3, thin.data(), count, out.data()));
  // The edge (0,-1)-(3,1) meets y = 0 halfway, at x = 1.5. Entry 0 is the crossing of the closing
  // edge, which comes first because the ring's first point was cut off.
  EXPECT_EQ(out[1], (tul::point2<int>{1, 0})) << "x = 1.5 truncated";
}

}  // namespace
