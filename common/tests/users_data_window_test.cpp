/*
 * Checks the plain and the delta window against rectangles whose edges can be worked out by hand,
 * including ones that cross the signed 32-bit limit. Windows come from the static define functions
 * and sit in smart pointers that give them back through undefine. The delta tests depend on call
 * order: a move leaves the old rectangle behind as an exclusion, and a redefine clears it. The
 * last test gets its window by the reader's route instead.
 */
#include "basalis/users_data_window.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "terrava/users_data_binding.h"

namespace {

using basalis::UsersDataDeltaWindow;
using basalis::UsersDataWindow;

// Windows end their life through undefine, which deletes the object itself, so the smart pointers
// need this deleter in place of a plain delete.
struct Undefine {
  template <class W>
  void operator()(W* w) const {
    w->undefine();
  }
};
using Window = std::unique_ptr<UsersDataWindow, Undefine>;
using DeltaWindow = std::unique_ptr<UsersDataDeltaWindow, Undefine>;

Window define(MapRectangle r) { return Window(UsersDataWindow::define(r)); }
DeltaWindow defineDelta(MapRectangle r) { return DeltaWindow(UsersDataDeltaWindow::define(r)); }

TerravaRect rectOf(std::int32_t east, std::int32_t north, std::int32_t west, std::int32_t south) {
  TerravaRect r;
  r.east = east, r.north = north, r.west = west, r.south = south;
  return r;
}

void expectRect(const TerravaRect& r, std::int32_t east, std::int32_t north, std::int32_t west,
                std::int32_t south) {
  EXPECT_EQ(r.east, east);
  EXPECT_EQ(r.north, north);
  EXPECT_EQ(r.west, west);
  EXPECT_EQ(r.south, south);
}

TEST(UsersDataWindow, EdgesComeFromTheCentreAndTruncatedHalves) {
  // 7 / 2 is cut to 3, so north is 200 + 3 and south is 200 - 3, and the window is 6 high rather
  // than 7.
  auto w = define({100, 200, 10, 7});
  expectRect(w->rectangle(), 105, 203, 95, 197);
  auto d = defineDelta({-100, -200, 10, 7});
  expectRect(d->rectangle(), -95, -197, -105, -203);
  EXPECT_EQ(d->hasPrevRectangle(), 0);
  MapRectangle again{0, 0, 4, 4};
  w->redefine(again);
  expectRect(w->rectangle(), 2, 2, -2, -2);
}

TEST(UsersDataWindow, TheLatitudeComesFirstInThePointTest) {
  // West 0, east 10, south 100, north 110.
  auto w = define({5, 105, 10, 10});
  EXPECT_EQ(w->contain(105, 5), 1);
  EXPECT_EQ(w->contain(5, 105), 0);
  EXPECT_EQ(w->contain(100, 0), 1);  // borders belong to the window
  EXPECT_EQ(w->contain(111, 5), 0);
}

TEST(UsersDataWindow, ARangeFromANonNegativeWestEdgeRunsAcrossTheSignWrap) {
  // From 2^31 - 10 to 2^31 + 10: the east edge is negative as a signed value.
  auto w = define({INT_MAX, 0, 20, 20});
  // The centre 2147483647 plus 10 wraps to -2147483639, while the west edge stays positive at
  // 2147483637.
  EXPECT_LT(w->rectangle().east, 0);
  EXPECT_EQ(w->contain(0, static_cast<std::int32_t>(0x7FFFFFFBu)), 1);  // 2^31 - 5
  EXPECT_EQ(w->contain(0, static_cast<std::int32_t>(0x80000005u)), 1);  // 2^31 + 5
  EXPECT_EQ(w->contain(0, 0), 0);
  // One whose west edge is negative runs across 0.
  auto z = define({0, 0, 20, 20});
  EXPECT_EQ(z->contain(-5, 5), 1);
  EXPECT_EQ(z->contain(5, -11), 0);
}

TEST(UsersDataWindow, RectangleTestsUseTheCornersInEitherOrder) {
  auto w = define({5, 105, 10, 10});
  // The corners span x 8 to 20 and y 90 to 102, which overlaps the window in x 8 to 10 and y 100
  // to 102. Overlap is enough, although corner a lies outside.
  MapCoord a{20, 90}, b{8, 102};
  EXPECT_EQ(w->contain(a, b), 1);
  EXPECT_EQ(w->contain(b, a), 1);
  MapCoord c{20, 90}, d{30, 95};
  EXPECT_EQ(w->contain(c, d), 0);
  TerravaRect inside = rectOf(6, 106, 4, 104), beside = rectOf(30, 106, 20, 104);
  EXPECT_EQ(w->intersect(inside), 1);
  EXPECT_EQ(w->intersect(beside), 0);
}

TEST(UsersDataWindow, ANegativeWidthOrHeightIsTheWholeWorld) {
  for (MapRectangle r : {MapRectangle{0, 0, -1, 10}, MapRectangle{0, 0, 10, -1}}) {
    auto w = define(r);
    TerravaRect far = rectOf(900, 900, 800, 800);
    MapCoord a{-5000, -5000}, b{-4000, -4000};
    EXPECT_EQ(w->contain(123456, -987654), 1);
    EXPECT_EQ(w->contain(a, b), 1);
    EXPECT_EQ(w->intersect(far), 1);
    auto d = defineDelta(r);
    d->move({5, 5});
    EXPECT_EQ(d->contain(0, 0), 1);  // inside both rectangles, still the whole world
    EXPECT_EQ(d->intersect(far), 1);
    MapRectangle normal{0, 0, 10, 10};
    // Redefining with sizes that are not negative must also drop the whole-world state, or the far
    // rectangle would still match.
    w->redefine(normal);
    EXPECT_EQ(w->intersect(far), 0);
  }
}

TEST(UsersDataDeltaWindow, AfterAMoveOnlyTheUncoveredPartCounts) {
  auto d = defineDelta({5, 105, 10, 10});  // west 0, east 10, south 100, north 110
  d->move({5, 0});
  EXPECT_EQ(d->hasPrevRectangle(), 1);
  expectRect(d->prevRectangle(), 10, 110, 0, 100);
  expectRect(d->rectangle(), 15, 110, 5, 100);
  EXPECT_EQ(d->contain(105, 7), 0);   // in the old and the new rectangle
  EXPECT_EQ(d->contain(105, 13), 1);  // only in the new strip
  EXPECT_EQ(d->contain(105, 2), 0);   // only in the old one
  TerravaRect strip = rectOf(14, 108, 12, 102), straddling = rectOf(12, 108, 8, 102);
  EXPECT_EQ(d->intersect(strip), 1);
  // Its west edge 8 still lies in the old rectangle, which ends at 10, so the whole area is
  // refused although 11 and 12 are new.
  EXPECT_EQ(d->intersect(straddling), 0);
  MapCoord a{13, 101}, b{14, 109};
  EXPECT_EQ(d->contain(a, b), 1);
  MapRectangle back{5, 105, 10, 10};
  d->redefine(back);
  EXPECT_EQ(d->hasPrevRectangle(), 0);
  EXPECT_EQ(d->contain(105, 7), 1);
}

TEST(UsersDataDeltaWindow, MovesWrapAndAPreviousRectangleOfOnesCountsAsNone) {
  auto d = defineDelta({INT_MAX - 5, 0, 10, 10});
  d->move({10, 0});
  EXPECT_EQ(d->rectangle().east, static_cast<std::int32_t>(0x80000009u));
  auto ones = defineDelta({1, 1, 0, 0});
  EXPECT_EQ(ones->hasPrevRectangle(), 0);
  // A move by zero copies the rectangle to the previous one unchanged, and that copy equals the
  // marker for none.
  ones->move({0, 0});
  EXPECT_EQ(ones->hasPrevRectangle(), 0);  // the old rectangle was exactly 1, 1, 1, 1
}

TEST(UsersDataDeltaWindow, WithoutAPreviousRectangleThePointOneOneIsNotExcluded) {
  // Point (1, 1) lies in the fresh window from -5 to 5 and also matches the marker's edges, so
  // comparing with the marker would exclude it.
  auto d = defineDelta({0, 0, 10, 10});
  EXPECT_EQ(d->contain(1, 1), 1);
  TerravaRect aroundOne = rectOf(2, 2, 0, 0);
  EXPECT_EQ(d->intersect(aroundOne), 1);
}

}  // namespace

namespace {

TEST(UsersDataWindow, TheReaderDefinesItsWindowsThroughThisLibrary) {
  MapRectangle r{100, 200, 10, 7};
  basalis::UsersDataWindow* w = terrava_defineUsersDataWindow(r);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->rectangle().east, 105);
  EXPECT_EQ(w->contain(203, 95), 1);
  w->undefine();
}

}  // namespace
