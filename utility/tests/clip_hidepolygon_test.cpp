/*
 * Checks polygon clipping that carries a visibility flag for each edge, so that edges the clip
 * makes along the border can be told from pieces of the original outline. Most cases pass a ring
 * through clipFlagged, on int and on double, and compare points and flags exactly, including the
 * vertex the ring starts at. Others cover spike removal, results far larger than the input, the
 * capacity limit with its report of the room needed, and clips running at once in several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "clip_test_support.h"
#include "tulbase/clip.h"

namespace {

using tultest::points;

// Entry i of visible describes the edge from points[i] to the next point, and the last entry the
// edge that closes the ring. Both lists stay empty when the clip fails.
template <class T>
struct Flagged {
  std::vector<tul::point2<T>> points;
  std::vector<bool> visible;
  bool ok = false;
};

// Runs the clip with room for 8 points per input point plus 16, since the call gets no capacity
// here and the result can exceed twice the input. Flags travel as char arrays viewed as bool, and
// only the first count entries are kept.
template <class T>
Flagged<T> clipFlagged(tul::rect<T> const& r, std::vector<tul::point2<T>> const& in,
                       std::vector<bool> const& vis) {
  std::vector<char> flags(vis.begin(), vis.end());  // std::vector<bool> has no bool array
  std::vector<tul::point2<T>> out(8 * in.size() + 16);
  std::vector<char> outFlags(out.size());
  unsigned count = 0;
  Flagged<T> result;
  result.ok = tul::clip_hidepolygon_by_rect(r, static_cast<unsigned>(in.size()), in.data(),
                                            reinterpret_cast<bool const*>(flags.data()), count, out.data(),
                                            reinterpret_cast<bool*>(outFlags.data()));
  if (result.ok) {
    result.points.assign(out.begin(), out.begin() + count);
    result.visible.assign(outFlags.begin(), outFlags.begin() + count);
  }
  return result;
}

template <class T>
class ClipHidePolygon : public ::testing::Test {};
TYPED_TEST_SUITE(ClipHidePolygon, tultest::CoordinateTypes);

TYPED_TEST(ClipHidePolygon, EdgesMadeAlongTheBorderAreHidden) {
  using T = TypeParam;
  auto square = points<T>({{-10, -10}, {10, -10}, {10, 10}, {-10, 10}});
  auto clipped = clipFlagged<T>({0, 0, 20, 20}, square, {true, true, true, true});
  ASSERT_TRUE(clipped.ok);
  EXPECT_EQ(clipped.points, (points<T>({{10, 0}, {10, 10}, {0, 10}, {0, 0}})));
  // Edges (10,0)-(10,10) and (10,10)-(0,10) come from the square; (0,10)-(0,0) along x = 0
  // and (0,0)-(10,0) along y = 0 were made by the clip.
  EXPECT_EQ(clipped.visible, (std::vector<bool>{true, true, false, false}));
}

TYPED_TEST(ClipHidePolygon, InsidePolygonKeepsItsPointsAndFlags) {
  using T = TypeParam;
  auto triangle = points<T>({{1, 1}, {5, 1}, {3, 4}});
  // No border cuts this ring, so the hidden middle edge must come through as given: hidden means
  // not drawn, not that the edge is dropped.
  auto clipped = clipFlagged<T>({0, 0, 10, 10}, triangle, {true, false, true});
  ASSERT_TRUE(clipped.ok);
  EXPECT_EQ(clipped.points, triangle);
  EXPECT_EQ(clipped.visible, (std::vector<bool>{true, false, true}));
}

TYPED_TEST(ClipHidePolygon, CutEdgesKeepTheirOwnFlags) {
  using T = TypeParam;
  // The edge leaving the rectangle is hidden, the one coming back visible.
  auto triangle = points<T>({{2, 2}, {2, 20}, {8, 2}});
  auto clipped = clipFlagged<T>({0, 0, 10, 10}, triangle, {false, true, true});
  ASSERT_TRUE(clipped.ok);
  // (2,20)-(8,2) re-enters at y = 10: x = 2 + (10 - 20) * 6 / -18 = 5.33.
  tul::point2<T> entry{T(2) + T(-10) * T(6) / T(-18), 10};
  EXPECT_EQ(clipped.points, (std::vector<tul::point2<T>>{{2, 2}, {2, 10}, entry, {8, 2}}));
  // The first false is the input's flag on the shortened edge (2,2)-(2,10). The second belongs to
  // the edge along y = 10 that the clip made.
  EXPECT_EQ(clipped.visible, (std::vector<bool>{false, false, true, true}));
}

TYPED_TEST(ClipHidePolygon, TooFewPointsOrNothingLeft) {
  using T = TypeParam;
  EXPECT_FALSE(clipFlagged<T>({0, 0, 10, 10}, points<T>({{1, 1}, {5, 5}}), {true, true}).ok);
  EXPECT_FALSE(
      clipFlagged<T>({0, 0, 10, 10}, points<T>({{20, 20}, {30, 20}, {30, 30}}), {true, true, true}).ok);
  // Touching the rectangle only along x = 0 leaves a flat ring of 2 points.
  auto touching = points<T>({{-10, 0}, {0, 0}, {0, 10}, {-10, 10}});
  // All four edges are flagged visible, so the failure comes from the shape that is left and not
  // from the flags.
  EXPECT_FALSE(clipFlagged<T>({0, 0, 20, 20}, touching, {true, true, true, true}).ok);
}

TYPED_TEST(ClipHidePolygon, SpikeAlongABorderIsRemoved) {
  using T = TypeParam;
  // The edge (0,2)-(0,8) runs along x = 0; the excursion to x = -5 comes back at (0,3), so
  // the clip goes up to (0,8) and back down to (0,3): a spike whose tip goes.
  auto shape = points<T>({{5, 2}, {0, 2}, {0, 8}, {-5, 8}, {-5, 3}, {5, 3}});
  auto clipped = clipFlagged<T>({0, 0, 10, 10}, shape, {true, true, true, true, true, true});
  ASSERT_TRUE(clipped.ok);
  EXPECT_EQ(clipped.points, (points<T>({{5, 2}, {0, 2}, {0, 3}, {5, 3}})));
  // (0,2)-(0,3) keeps the flag of the edge (0,2)-(0,8) that it shortens.
  EXPECT_EQ(clipped.visible, (std::vector<bool>{true, true, true, true}));
}

TYPED_TEST(ClipHidePolygon, SpikesDownToFewerThanThreePointsFail) {
  using T = TypeParam;
  // A ring folded onto one line is all spike.
  auto folded = points<T>({{1, 5}, {6, 5}, {3, 5}, {8, 5}});
  EXPECT_FALSE(clipFlagged<T>({0, 0, 10, 10}, folded, {true, true, true, true}).ok);
}

TYPED_TEST(ClipHidePolygon, ZigZagProducesMoreThanTwiceItsPoints) {
  using T = TypeParam;
  tul::rect<T> const square{0, 0, 1000, 1000};
  // Both sizes are multiples of four, so the ring ends on a whole round of the corner pattern.
  for (int n : {256, 300}) {
    auto zigzag = tultest::cornerZigZag<T>(n);
    auto clipped = clipFlagged<T>(square, zigzag, std::vector<bool>(n, true));
    ASSERT_TRUE(clipped.ok);
    EXPECT_GT(clipped.points.size(), 2u * n) << "more than any buffer of twice the input";
    ASSERT_EQ(clipped.visible.size(), clipped.points.size());
    std::size_t count = clipped.points.size();
    for (std::size_t i = 0; i < count; ++i) {
      auto const& a = clipped.points[i];
      // The index wraps so that the closing edge, from the last point to the first, is checked
      // too.
      auto const& b = clipped.points[(i + 1) % count];
      EXPECT_TRUE(tultest::insideRect(square, a));
      // Every visible edge is a piece of a diagonal, never a run along a border.
      bool alongBorder =
          (a.x == b.x && (a.x == 0 || a.x == 1000)) || (a.y == b.y && (a.y == 0 || a.y == 1000));
      // Only this direction is checked: a visible edge must not run along a border. Hidden edges
      // are not examined.
      if (clipped.visible[i]) {
        EXPECT_FALSE(alongBorder) << i;
      }
    }
  }
}

TYPED_TEST(ClipHidePolygon, BoundedOutputFailsWithoutWritingWhenTooSmall) {
  using T = TypeParam;
  tul::rect<T> const square{0, 0, 1000, 1000};
  auto zigzag = tultest::cornerZigZag<T>(64);
  std::vector<char> flags(64, 1);
  // The fill values cannot come from a clip: (-1,-1) lies outside the rectangle, and 2 is neither
  // flag value. Finding them afterwards shows that the first entries were not written.
  std::vector<tul::point2<T>> out(128, tul::point2<T>{-1, -1});
  std::vector<char> outFlags(128, 2);
  unsigned count = 0;
  // The last argument is the capacity in points. A result that does not fit makes the call fail
  // but still sets count, so a caller can resize both buffers and call again, as the second call
  // does with exactly that many.
  EXPECT_FALSE(tul::clip_hidepolygon_by_rect(square, 64, zigzag.data(),
                                             reinterpret_cast<bool const*>(flags.data()), count, out.data(),
                                             reinterpret_cast<bool*>(outFlags.data()), 128));
  EXPECT_GT(count, 128u) << "tells the room needed";
  EXPECT_EQ(out[0], (tul::point2<T>{-1, -1}));
  EXPECT_EQ(outFlags[0], 2);
  out.resize(count);
  outFlags.resize(count);
  EXPECT_TRUE(tul::clip_hidepolygon_by_rect(square, 64, zigzag.data(),
                                            reinterpret_cast<bool const*>(flags.data()), count, out.data(),
                                            reinterpret_cast<bool*>(outFlags.data()), count));
}

TEST(ClipHidePolygon, ThreadsClipAtTheSameTime) {
  tul::rect<int> const square{0, 0, 1000, 1000};
  auto zigzag = tultest::cornerZigZag<int>(200);
  // Worked out before any thread starts and only read afterwards, so the threads can compare
  // against it without a lock.
  auto expected = clipFlagged<int>(square, zigzag, std::vector<bool>(200, true));
  ASSERT_TRUE(expected.ok);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Rings of 4, 8, 12 and 16 points alternate with the 200-point ring. If clips shared working
      // storage between threads, the changing sizes would be likely to disturb the compared
      // result.
      auto own = tultest::cornerZigZag<int>(4 + 4 * t);  // a different size in each thread
      for (int i = 0; i < 200; ++i) {
        clipFlagged<int>(square, own, std::vector<bool>(own.size(), true));
        auto again = clipFlagged<int>(square, zigzag, std::vector<bool>(200, true));
        // Threads only bump the atomic counter, and the expectation runs on the main thread after
        // the joins.
        if (again.points != expected.points || again.visible != expected.visible) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
}

TEST(ClipHidePolygonInt, CrossingsAreTruncated) {
  auto triangle = points<int>({{2, 2}, {2, 20}, {8, 2}});
  auto clipped = clipFlagged<int>({0, 0, 10, 10}, triangle, {true, true, true});
  ASSERT_TRUE(clipped.ok);
  EXPECT_EQ(clipped.points[2], (tul::point2<int>{5, 10}));  // 5.33 toward zero
}

}  // namespace
