/*
 * Checks which lines, polygons and rectangles the tul query functions report as meeting a polygon
 * and, with insideOnly, which lie wholly within it. The typed tests repeat the same
 * integer-written shapes for each type in CoordinateTypes, going through fixture helpers that turn
 * rings into pointer and count. Contact with the outline counts as meeting but not as inside,
 * which is why most shapes are asked about in both modes. The last test calls the functions
 * directly with int coordinates near the limits of the type.
 */
#include "tulbase/query.h"

#include <gtest/gtest.h>

#include <vector>

#include "clip_test_support.h"

namespace {

template <class T>
using Ring = std::vector<tul::tuple2<T>>;

// Takes plain int pairs and casts them, so one set of literals serves every coordinate type.
template <class T>
Ring<T> ring(std::initializer_list<std::pair<int, int>> xy) {
  Ring<T> out;
  for (auto [x, y] : xy) out.push_back({static_cast<T>(x), static_cast<T>(y)});
  return out;
}

template <class T>
class Query : public ::testing::Test {
 protected:
  Ring<T> square = ring<T>({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  // A U open to the top: the notch x 10..20, y 10..30 lies outside.
  Ring<T> u = ring<T>({{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}});

  // With closed set, the segment from the last point back to the first belongs to the line too.
  // The box is optional and null by default.
  bool line(Ring<T> const& l, Ring<T> const& polygon, bool insideOnly, bool closed = false,
            tul::rect<T> const* box = nullptr) {
    return tul::query_line_by_polygon(l.data(), int(l.size()), polygon.data(), int(polygon.size()), box,
                                      insideOnly, closed);
  }
  // The roles differ: insideOnly asks whether a lies inside b, so swapping the arguments can
  // change the answer.
  bool polygons(Ring<T> const& a, Ring<T> const& b, bool insideOnly) {
    return tul::query_polygon_by_polygon(a.data(), int(a.size()), b.data(), int(b.size()), nullptr,
                                         insideOnly);
  }
  bool byRect(Ring<T> const& polygon, tul::rect<T> const& r) {
    return tul::query_polygon_by_rect(polygon.data(), unsigned(polygon.size()), r);
  }
};
TYPED_TEST_SUITE(Query, tultest::CoordinateTypes);

TYPED_TEST(Query, LineByPolygon) {
  using T = TypeParam;
  // The field meets is the answer expected with insideOnly false, inside the one with it true. For
  // (5,5)-(10,5) they differ, as the end point lies on the edge x = 10.
  struct Case {
    Ring<T> line;
    bool meets, inside;
  };
  Case const cases[] = {
      {ring<T>({{2, 2}, {8, 8}}), true, true},                  // wholly inside
      {ring<T>({{2, 2}, {5, 5}, {8, 2}}), true, true},          // polyline inside
      {ring<T>({{5, 5}, {15, 5}}), true, false},                // crosses the outline
      {ring<T>({{5, 5}, {10, 5}}), true, false},                // ends on the outline
      {ring<T>({{-5, 10}, {15, 10}}), true, false},             // runs along an edge
      {ring<T>({{10, 10}, {20, 20}}), true, false},             // touches a corner
      {ring<T>({{20, 20}, {30, 30}}), false, false},            // outside
      {ring<T>({{-5, -5}, {15, -5}, {15, 15}}), false, false},  // around, never reaching it
  };
  for (Case const& c : cases) {
    EXPECT_EQ(this->line(c.line, this->square, false), c.meets) << c.line[0].x << "," << c.line[0].y;
    EXPECT_EQ(this->line(c.line, this->square, true), c.inside) << c.line[0].x << "," << c.line[0].y;
  }
}

TYPED_TEST(Query, LineByPolygonClosingSegmentBoxAndShortInput) {
  using T = TypeParam;
  // Only the closing segment (8,-5)-(-5,8) passes through the square.
  auto hook = ring<T>({{-5, 8}, {-5, -5}, {8, -5}});
  // Left open, the hook has only the segments on x = -5 and y = -5, both outside the square. On
  // the closing segment x + y = 3, so it cuts the corner between (3,0) and (0,3).
  EXPECT_FALSE(this->line(hook, this->square, false, false));
  EXPECT_TRUE(this->line(hook, this->square, false, true));

  // The box equals the square's bounds, and passing it must not change the answers that the same
  // line gets without one in LineByPolygon.
  tul::rect<T> box{0, 0, 10, 10};
  EXPECT_TRUE(this->line(ring<T>({{5, 5}, {15, 5}}), this->square, false, false, &box));
  EXPECT_FALSE(this->line(ring<T>({{5, 5}, {15, 5}}), this->square, true, false, &box));

  // A closed point list (last = first) has the same outline.
  auto closedSquare = this->square;
  // The repeated point adds an edge of zero length from (0,0) to (0,0), which must not disturb the
  // inside test.
  closedSquare.push_back(closedSquare.front());
  EXPECT_TRUE(this->line(ring<T>({{2, 2}, {8, 8}}), closedSquare, true));

  // A polygon needs three points to enclose anything and a line needs two; shorter input meets
  // nothing.
  EXPECT_FALSE(this->line(ring<T>({{2, 2}, {8, 8}}), ring<T>({{0, 0}, {10, 10}}), false))
      << "2-point polygon";
  EXPECT_FALSE(this->line(ring<T>({{2, 2}}), this->square, false)) << "1-point line";
}

TYPED_TEST(Query, ConcavePolygonNotchIsOutside) {
  using T = TypeParam;
  EXPECT_FALSE(this->line(ring<T>({{12, 15}, {18, 25}}), this->u, false));
  EXPECT_TRUE(this->line(ring<T>({{2, 15}, {8, 25}}), this->u, true));
  // At y = 20 the line leaves the left arm at x = 10 and enters the right arm at x = 20. Both ends
  // are inside the U, so testing end points alone would wrongly accept it as inside.
  EXPECT_TRUE(this->line(ring<T>({{5, 20}, {25, 20}}), this->u, false)) << "crosses the notch";
  EXPECT_FALSE(this->line(ring<T>({{5, 20}, {25, 20}}), this->u, true));
}

TYPED_TEST(Query, PolygonByPolygon) {
  using T = TypeParam;
  // No edge of big touches small, so the meeting is found only by noticing that one contains the
  // other, whichever is passed first.
  auto big = ring<T>({{-10, -10}, {20, -10}, {20, 20}, {-10, 20}});
  auto small = ring<T>({{2, 2}, {8, 2}, {5, 8}});
  // The big one contains the small one: they meet, but the big one is not inside.
  EXPECT_TRUE(this->polygons(big, small, false));
  EXPECT_FALSE(this->polygons(big, small, true));
  EXPECT_TRUE(this->polygons(small, big, false));
  EXPECT_TRUE(this->polygons(small, big, true));

  auto overlapping = ring<T>({{5, 5}, {15, 5}, {15, 15}, {5, 15}});
  EXPECT_TRUE(this->polygons(overlapping, this->square, false));
  EXPECT_FALSE(this->polygons(overlapping, this->square, true));

  auto apart = ring<T>({{50, 50}, {60, 50}, {60, 60}});
  EXPECT_FALSE(this->polygons(apart, this->square, false));
  EXPECT_FALSE(this->polygons(this->square, apart, false));

  // Only the closing edge of a reaches b.
  auto hook = ring<T>({{-5, 8}, {-5, -5}, {8, -5}});
  // No closed flag is passed here: the first polygon always counts as closed, unlike a line.
  EXPECT_TRUE(this->polygons(hook, this->square, false));

  // The minimum differs by role: b needs three points to have an inside, while a may be a bare
  // segment of two.
  EXPECT_FALSE(this->polygons(small, ring<T>({{0, 0}, {10, 10}}), false)) << "b of 2 points";
  EXPECT_FALSE(this->polygons(ring<T>({{5, 5}}), this->square, false)) << "a of 1 point";
  EXPECT_TRUE(this->polygons(ring<T>({{2, 2}, {8, 8}}), this->square, true)) << "a of 2 points inside";
}

TYPED_TEST(Query, PolygonByRect) {
  using T = TypeParam;
  // The rectangle is given as x0, y0, x1, y1, and one with x1 <= x0 or y1 <= y0 is empty and meets
  // nothing, even when its corners lie inside the square.
  struct Case {
    tul::rect<T> r;
    bool meets;
  };
  Case const cases[] = {
      {{2, 2, 8, 8}, true},       // inside the square: found through its centre
      {{-5, -5, 15, 15}, true},   // the square lies inside: its edges are inside
      {{5, 5, 15, 15}, true},     // overlapping: an edge crosses
      {{10, 2, 20, 8}, true},     // shares part of the edge x = 10
      {{20, 20, 30, 30}, false},  // apart
      {{5, 5, 5, 8}, false},      // empty: no width
      {{2, 8, 8, 8}, false},      // empty: no height
      {{8, 2, 2, 8}, false},      // empty: corners swapped
  };
  for (Case const& c : cases) {
    EXPECT_EQ(this->byRect(this->square, c.r), c.meets)
        << c.r.x0 << "," << c.r.y0 << "," << c.r.x1 << "," << c.r.y1;
  }
  // This rectangle lies within the bounds 0..30 of the U, so comparing bounds alone would report a
  // meeting.
  EXPECT_FALSE(this->byRect(this->u, {12, 15, 18, 25})) << "inside the notch";
  EXPECT_TRUE(this->byRect(this->u, {2, 15, 8, 25}));
  // Both ends of the segment lie outside the rectangle, so only its crossing of the sides x = 0
  // and x = 10 reveals the meeting.
  EXPECT_TRUE(this->byRect(ring<T>({{-5, 5}, {15, 5}}), {0, 0, 10, 10})) << "a 2-point polygon is a segment";
  EXPECT_FALSE(this->byRect(ring<T>({{5, 5}}), {0, 0, 10, 10})) << "1 point";
}

// A side here is 4,000,000,000 long, beyond the int maximum of 2,147,483,647. The product of two
// such differences is 1.6e19, which passes the signed 64-bit maximum of about 9.2e18 as well, so
// widening to 64 bits does not by itself make room for cross products.
TEST(QueryInt, ExtremeCoordinatesDoNotOverflow) {
  int const lo = -2'000'000'000, hi = 2'000'000'000;
  Ring<int> huge{{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
  // Stays one unit clear of the left and right edges, so the inside answer hangs on a difference
  // of 1 in 2,000,000,000.
  Ring<int> line{{lo + 1, 0}, {hi - 1, 1}};
  EXPECT_TRUE(tul::query_line_by_polygon(line.data(), 2, huge.data(), 4, nullptr, true, false));
  tul::rect<int> r{-1, -1, 1, 1};
  EXPECT_TRUE(tul::query_polygon_by_rect(huge.data(), 4, r));
  // Ends exactly on the edges x = lo and x = hi, so it meets the square but is not inside it.
  Ring<int> crossing{{lo, 0}, {hi, 0}};
  EXPECT_TRUE(tul::query_line_by_polygon(crossing.data(), 2, huge.data(), 4, nullptr, false, false));
  EXPECT_FALSE(tul::query_line_by_polygon(crossing.data(), 2, huge.data(), 4, nullptr, true, false));
}

}  // namespace
