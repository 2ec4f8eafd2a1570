#include <gtest/gtest.h>

#include "clip_test_support.h"
#include "tulbase/clip.h"

namespace {

template <class T>
class ClipLine : public ::testing::Test {};
TYPED_TEST_SUITE(ClipLine, tultest::CoordinateTypes);

TYPED_TEST(ClipLine, VisibleAndHiddenSegments) {
  using T = TypeParam;
  using P = tul::tuple2<T>;
  tul::rect<T> const r{0, 0, 10, 10};
  struct Case {
    P a, b;
    bool visible;
    P outA, outB;
  };
  Case const cases[] = {
      {{-5, 5}, {5, 5}, true, {0, 5}, {5, 5}},         // enters from the left
      {{5, 5}, {-5, 5}, true, {5, 5}, {0, 5}},         // outA stays on a's side
      {{2, 3}, {7, 8}, true, {2, 3}, {7, 8}},          // wholly inside
      {{-10, -10}, {20, 20}, true, {0, 0}, {10, 10}},  // through two corners
      {{5, -5}, {5, 15}, true, {5, 0}, {5, 10}},       // vertical, both ends outside
      {{-5, 10}, {5, 10}, true, {0, 10}, {5, 10}},     // along the top border
      {{10, 10}, {20, 20}, true, {10, 10}, {10, 10}},  // touches a corner
      {{-5, 2}, {-1, 8}, false, {}, {}},               // both left
      {{12, -3}, {15, 4}, false, {}, {}},              // both right
      {{-5, 6}, {6, 17}, false, {}, {}},               // passes outside the top-left corner
  };
  for (Case const& c : cases) {
    P outA{-99, -99}, outB{-99, -99};
    EXPECT_EQ(tul::clip_line_by_rect(r, outA, outB, c.a, c.b), c.visible)
        << "(" << c.a.x << "," << c.a.y << ")-(" << c.b.x << "," << c.b.y << ")";
    if (c.visible) {
      EXPECT_EQ(outA, c.outA) << c.a.x << "," << c.a.y;
      EXPECT_EQ(outB, c.outB) << c.a.x << "," << c.a.y;
    }
  }
}

TEST(ClipLineInt, CrossingsAreTruncatedTowardZero) {
  tul::tuple2<int> outA, outB;
  ASSERT_TRUE(tul::clip_line_by_rect(tul::rect<int>{0, 0, 10, 10}, outA, outB, {-1, 0}, {2, 1}));
  EXPECT_EQ(outA, (tul::tuple2<int>{0, 0}));  // y = 1/3
  ASSERT_TRUE(tul::clip_line_by_rect(tul::rect<int>{-10, -10, 0, 0}, outA, outB, {-2, -1}, {1, 0}));
  EXPECT_EQ(outB, (tul::tuple2<int>{0, 0}));  // y = -1/3
}

TEST(ClipLineDouble, CrossingsAreExact) {
  tul::tuple2<double> outA, outB;
  ASSERT_TRUE(tul::clip_line_by_rect(tul::rect<double>{0, 0, 10, 10}, outA, outB, {-1, 0}, {2, 1}));
  EXPECT_DOUBLE_EQ(outA.y, 1.0 / 3);
}

TEST(ClipLine, EndBeyondTwoBordersTakesTheLaterBorderFirst) {
  // (-5, -5) lies left of and below the rectangle; within one round the bottom border's
  // crossing replaces the left border's, and the next round finishes on the left border.
  tul::tuple2<double> a{-5, -5}, b{5, 15}, outA, outB;
  ASSERT_TRUE(tul::clip_line_by_rect(tul::rect<double>{0, 0, 10, 10}, outA, outB, a, b));
  EXPECT_EQ(outA, (tul::tuple2<double>{0, 5}));
  EXPECT_EQ(outB, (tul::tuple2<double>{2.5, 10}));

  // The int form truncates the intermediate point (-2.5 -> -2), which shifts the result.
  tul::tuple2<int> ia, ib;
  ASSERT_TRUE(tul::clip_line_by_rect(tul::rect<int>{0, 0, 10, 10}, ia, ib, {-5, -5}, {5, 15}));
  EXPECT_EQ(ia, (tul::tuple2<int>{0, 4}));
  EXPECT_EQ(ib, (tul::tuple2<int>{2, 10}));
}

TEST(ClipLineInt, ExtremeCoordinatesDoNotOverflow) {
  int const big = 2'000'000'000;
  tul::tuple2<int> outA, outB;
  ASSERT_TRUE(tul::clip_line_by_rect(tul::rect<int>{-10, -10, 10, 10}, outA, outB, {-big, -big}, {big, big}));
  EXPECT_EQ(outA, (tul::tuple2<int>{-10, -10}));
  EXPECT_EQ(outB, (tul::tuple2<int>{10, 10}));
}

}  // namespace
