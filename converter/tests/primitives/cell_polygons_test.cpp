#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "primitive_fixture.h"
#include "tulbase/clip.h"

namespace tilewright::testing {
namespace {

struct Made {
  std::vector<PrimitivePtr> out;
  bool result = false;
};

Made polygons(tul::rect<int> const& cell, Points const& points, std::vector<bool> const& visible) {
  Made made;
  std::unique_ptr<bool[]> flags(new bool[visible.size()]);
  std::copy(visible.begin(), visible.end(), flags.get());
  made.result = MakeCellPolygons(cell, 9, 0xE7, points.data(), flags.get(), points.size(), made.out);
  EXPECT_EQ(made.result, !made.out.empty());
  return made;
}

// A ring of n points inside cell (0, 0), every flag visible except those listed.
std::vector<bool> flagsHiding(std::size_t n, std::vector<int> const& hidden) {
  std::vector<bool> visible(n, true);
  for (int i : hidden) visible[i] = false;
  return visible;
}

Points starRing(std::size_t n) {
  // Distinct points on a convex curve, so that no clip or spike removal changes them.
  Points ring;
  for (std::size_t i = 0; i < n; ++i) {
    double a = 2 * M_PI * double(i) / double(n);
    ring.push_back({128 + int(std::lround(120 * std::cos(a))), 128 + int(std::lround(120 * std::sin(a)))});
  }
  return ring;
}

ByteVector outlineBytes(Points const& ring, std::size_t firstPoint) {
  ByteVector bytes{std::uint8_t(ring.size()), std::uint8_t(ring.size() <= 4 ? 1 : 0)};
  for (std::size_t i = 0; i < ring.size(); ++i) {
    tul::point2<int> p = ring[(firstPoint + i) % ring.size()];
    bytes.push_back(std::uint8_t(p.x));
    bytes.push_back(std::uint8_t(p.y));
  }
  return bytes;
}

TEST(CellPolygons, AllVisibleOutlinesAreType33WithTheSmallFlagUpToFourPoints) {
  Points triangle = {{10, 10}, {50, 10}, {30, 40}};
  Points square = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
  Points pentagon = {{10, 10}, {50, 10}, {60, 30}, {30, 50}, {5, 30}};
  for (Points const& ring : {triangle, square, pentagon}) {
    Made made = polygons(cellRect(0, 0), ring, flagsHiding(ring.size(), {}));
    ASSERT_EQ(made.out.size(), 1u);
    EXPECT_EQ(made.out[0]->typeCode(), kTypePolygon);
    EXPECT_EQ(made.out[0]->layer, 9);
    EXPECT_EQ(made.out[0]->displayMask, 0xE7);
    EXPECT_EQ(recordOf(*made.out[0]), outlineBytes(ring, 0)) << ring.size() << " points";
  }
}

TEST(CellPolygons, OneHiddenRunRoundTheEndIsRotatedIntoASplitPolygon) {
  Points ring = starRing(10);
  Made made = polygons(cellRect(0, 0), ring, flagsHiding(10, {0, 1, 2, 8, 9}));
  ASSERT_EQ(made.out.size(), 1u);
  ByteVector expected = outlineBytes(ring, 3);
  expected.push_back(6);
  EXPECT_EQ(made.out[0]->typeCode(), kTypeSplitPolygon);
  EXPECT_EQ(recordOf(*made.out[0]), expected);
}

TEST(CellPolygons, SplitPolygonCountsTheVisibleRunFromTheNewFirstPoint) {
  struct Case {
    std::vector<int> hidden;
    std::size_t firstPoint;
    std::uint8_t k;
  } const cases[] = {
      {{3, 4, 5}, 6, 8},                       // a run in the middle
      {{7, 8, 9}, 0, 8},                       // ending at the last edge: no rotation
      {{0, 1, 2}, 3, 8},                       // starting at edge 0
      {{4}, 5, 10},                            // a single hidden edge
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 1},  // every edge hidden
  };
  Points ring = starRing(10);
  for (Case const& c : cases) {
    Made made = polygons(cellRect(0, 0), ring, flagsHiding(10, c.hidden));
    ASSERT_EQ(made.out.size(), 1u);
    ByteVector expected = outlineBytes(ring, c.firstPoint);
    expected.push_back(c.k);
    EXPECT_EQ(recordOf(*made.out[0]), expected) << "hidden from " << c.hidden.front();
  }
}

TEST(CellPolygons, ScatteredHiddenEdgesAreListedInAnEdgePolygon) {
  Points ring = starRing(7);
  Made made = polygons(cellRect(0, 0), ring, flagsHiding(7, {1, 4}));
  ASSERT_EQ(made.out.size(), 1u);
  ByteVector expected = outlineBytes(ring, 0);
  expected.insert(expected.end(), {2, 2, 5});
  EXPECT_EQ(made.out[0]->typeCode(), kTypeEdgePolygon);
  EXPECT_EQ(recordOf(*made.out[0]), expected);

  // Two runs that do not meet round the end are not one run either.
  Made twoRuns = polygons(cellRect(0, 0), ring, flagsHiding(7, {0, 1, 4}));
  ASSERT_EQ(twoRuns.out.size(), 1u);
  EXPECT_EQ(twoRuns.out[0]->typeCode(), kTypeEdgePolygon);
}

TEST(CellPolygons, APolygonAcrossACellBorderIsHiddenAlongTheBorderInBothCells) {
  Points rect = {{200, 10}, {300, 10}, {300, 50}, {200, 50}};
  Made left = polygons(cellRect(0, 0), rect, flagsHiding(4, {}));
  ASSERT_EQ(left.out.size(), 1u);
  EXPECT_EQ(recordOf(*left.out[0]), (ByteVector{4, 1, 255, 50, 200, 50, 200, 10, 255, 10, 4}));
  Made right = polygons(cellRect(1, 0), rect, flagsHiding(4, {}));
  ASSERT_EQ(right.out.size(), 1u);
  EXPECT_EQ(recordOf(*right.out[0]), (ByteVector{4, 1, 0, 10, 45, 10, 45, 50, 0, 50, 4}));
}

TEST(CellPolygons, OutsideAndDegenerateOutlinesGiveNothing) {
  EXPECT_FALSE(polygons(cellRect(0, 0), {{300, 10}, {400, 10}, {350, 50}}, flagsHiding(3, {})).result);
  EXPECT_FALSE(polygons(cellRect(0, 0), {{10, 10}, {50, 10}}, flagsHiding(2, {})).result);
  EXPECT_FALSE(polygons(cellRect(0, 0), {{10, 10}, {50, 10}, {30, 10}}, flagsHiding(3, {})).result);
  // Touching the cell only along its border.
  EXPECT_FALSE(polygons(cellRect(0, 0), {{255, 10}, {300, 10}, {255, 50}}, flagsHiding(3, {})).result);
  std::vector<PrimitivePtr> out;
  EXPECT_FALSE(MakeCellPolygons(cellRect(0, 0), 1, 1, nullptr, nullptr, 5, out));
}

TEST(CellPolygons, AnOutlineOf255PointsIsStillOneRecord) {
  Points ring = starRing(255);
  Made made = polygons(cellRect(0, 0), ring, flagsHiding(255, {}));
  ASSERT_EQ(made.out.size(), 1u);
  EXPECT_EQ(recordOf(*made.out[0]), outlineBytes(ring, 0));
  EXPECT_EQ(polygons(cellRect(0, 0), starRing(256), flagsHiding(256, {})).out.size(), 4u);
}

// Every primitive of a divided outline: within its quadrant, at most 255 points, and the
// number of visible edges adds up to the outline's.
TEST(CellPolygons, OutlinesOf256PointsOrMoreAreDividedIntoQuadrants) {
  Points ring = starRing(300);
  Made made = polygons(cellRect(0, 0), ring, flagsHiding(300, {}));
  ASSERT_EQ(made.out.size(), 4u);
  // Quadrants in order: low x low y, high x low y, high x high y, low x high y.
  int const midX = 8 + (248 - 8) / 2, midY = 8 + (248 - 8) / 2;
  tul::rect<int> const quadrants[4] = {
      {0, 0, midX, midY}, {midX, 0, 255, midY}, {midX, midY, 255, 255}, {0, midY, midX, 255}};
  for (std::size_t q = 0; q < 4; ++q) {
    EXPECT_EQ(made.out[q]->typeCode(), kTypeSplitPolygon);
    for (CellPoint p : pointsOf(*made.out[q])) {
      EXPECT_TRUE(p.x >= quadrants[q].x0 && p.x <= quadrants[q].x1 && p.y >= quadrants[q].y0 &&
                  p.y <= quadrants[q].y1)
          << "quadrant " << q << " point " << int(p.x) << "," << int(p.y);
    }
  }
  int visibleEdges = 0;
  for (PrimitivePtr const& p : made.out) {
    auto const& split = static_cast<KDF2SplitPolygon const&>(*p);
    EXPECT_LE(split.points.size(), 255u);
    visibleEdges += split.visibleCount - 1;
  }
  // The quadrant borders pass through four ring points, so every ring edge is kept whole.
  EXPECT_EQ(visibleEdges, 300);
}

TEST(CellPolygons, AnOutlineThatCannotBeDividedSmallerEnds) {
  // A square walked round 100 times over the same four positions: every quadrant it is cut
  // into still holds too many points.
  Points ring;
  for (int i = 0; i < 100; ++i) ring.insert(ring.end(), {{10, 10}, {11, 10}, {11, 11}, {10, 11}});
  Made made = polygons(cellRect(0, 0), ring, flagsHiding(ring.size(), {}));
  for (PrimitivePtr const& p : made.out) EXPECT_LT(pointsOf(*p).size(), 256u);
}

TEST(CellPolygons, ZigZagOutlinesKeepEveryPointTheClipGives) {
  // A star of 33 points far round the cell, each edge skipping 13 points: every edge crosses
  // the cell, and the clip gives more than two points per input point and more than the 64
  // points kept on the stack.
  Points ring;
  for (unsigned i = 0; i < 33; ++i) {
    double a = 2 * M_PI * double(i * 13 % 33) / 33;
    ring.push_back({128 + int(std::lround(400 * std::cos(a))), 128 + int(std::lround(400 * std::sin(a)))});
  }
  unsigned needed = 0;
  std::vector<tul::point2<int>> all(4096);
  std::unique_ptr<bool[]> inFlags(new bool[ring.size()]);
  std::fill_n(inFlags.get(), ring.size(), true);
  std::unique_ptr<bool[]> outFlags(new bool[4096]);
  ASSERT_TRUE(tul::clip_hidepolygon_by_rect(cellRect(0, 0), unsigned(ring.size()), ring.data(), inFlags.get(),
                                            needed, all.data(), outFlags.get()));
  ASSERT_GT(needed, 2 * ring.size());
  ASSERT_LT(needed, 256u);
  Made made = polygons(cellRect(0, 0), ring, flagsHiding(ring.size(), {}));
  ASSERT_EQ(made.out.size(), 1u);
  EXPECT_EQ(pointsOf(*made.out[0]).size(), needed);
}

}  // namespace
}  // namespace tilewright::testing
