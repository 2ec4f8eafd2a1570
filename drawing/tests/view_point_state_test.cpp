/*
 * These tests check the settings a view point holds and the rules for changing them. A view is set
 * freely, set within tilt limits, or moved into a target object. Each change that is accepted also
 * refreshes the eye position, the sines and cosines and the horizon row. A lock refuses such
 * changes, while a stack shared by the objects saves and restores whole views. Expected angles are
 * mostly compared exactly, because the flat north-up view is recognised by exact values and takes
 * a path of its own through projection.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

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

// Each setting is first moved off its default, and the view is locked, so the test also shows that
// Initialize works through a lock and releases it.
TEST(ViewPointStateTest, InitializeGivesThe2DNorthUpViewWithItsDefaults) {
  ViewPoint vp;
  vp.SetViewPoint(0.4, 1.0, 50.0, 60.0, nullptr);
  vp.SetViewPointGap(3, 4);
  vp.SetViewPointOffset(5);
  vp.LockCurrentState(true);
  vp.Initialize();

  EXPECT_TRUE(vp.Is2DNorthUp());
  // The bits are compared because a tilt that differs only in its last places would print alike
  // but no longer count as flat.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(vp.tilt), 0x3FF921FB54442D28u);
  EXPECT_EQ(vp.minimumTilt, kQuarterPi);
  EXPECT_EQ(vp.maximumTilt, kHalfPi);
  EXPECT_EQ(vp.viewPointDistance, 200.0);
  EXPECT_EQ(vp.screenDistance, 200.0);
  EXPECT_EQ(vp.gapX, 0.0);
  EXPECT_EQ(vp.gapY, 0.0);
  EXPECT_EQ(vp.offset, 0);
  EXPECT_EQ(vp.locked, 0);
  EXPECT_EQ(vp.viewMode, 1u);
  EXPECT_EQ(vp.GetMapWindow(), nullptr);
  EXPECT_EQ(vp.GetHorizontalLine(), 0);
  // Eye straight above the looked-at point, at whole pixels.
  EXPECT_EQ(vp.eyeX, 0.0);
  // Twice 200 times a cosine that is nearly but not quite zero is truncated to 0, so the eye has
  // no sideways part.
  EXPECT_EQ(vp.eyeY, 200.0);
  EXPECT_EQ(vp.eyeZ, 0.0);
  EXPECT_EQ(vp.sinTilt, 1.0);
}

TEST(ViewPointStateTest, FlatNorthUpIsTheLibrarysHalfPiBitForBit) {
  ViewPoint vp;
  // Doubling a double is exact, so this is the same value as the library's half pi. Other ways of
  // computing the angle need not be.
  vp.SetViewPoint(0.0, kQuarterPi * 2, 0, 0, nullptr);
  EXPECT_TRUE(vp.Is2DNorthUp());
  vp.SetViewPoint(-0.0, kHalfPi, 0, 0, nullptr);
  EXPECT_TRUE(vp.Is2DNorthUp());
  // The standard library's pi is a different double: its half is a hair of tilt.
  vp.SetViewPoint(0.0, std::numbers::pi / 2, 0, 0, nullptr);
  EXPECT_FALSE(vp.Is2DNorthUp());
  // There is no tolerance: even a turn of 1e-12, far too small to see, leaves the flat north-up
  // view.
  vp.SetViewPoint(1e-12, kHalfPi, 0, 0, nullptr);
  EXPECT_FALSE(vp.Is2DNorthUp());
  vp.Force2DNorthUpMode();
  EXPECT_TRUE(vp.Is2DNorthUp());
}

TEST(ViewPointStateTest, FlatNorthUpProjectsEveryPointToItself) {
  FakeWindow window(640, 480);
  ViewPoint vp;
  vp.SetMapWindow(&window);
  // The gap and offset are set to show that the flat path skips them. It also skips the limit of
  // 16384, since a row of 90000 comes back unchanged.
  vp.SetViewPointGap(30, -20);
  vp.SetViewPointOffset(7);
  for (const Point p : {Point{0, 0}, Point{320, 240}, Point{-5000, 90000}, Point{639, 479}}) {
    EXPECT_EQ(vp.ProjectPoint(p), p);
    long x = p.x, y = p.y;
    vp.ProjectPoint(x, y);
    EXPECT_EQ(x, p.x);
    EXPECT_EQ(y, p.y);
  }
}

TEST(ViewPointStateTest, NormalizeTakesOffWholeTurns) {
  // Both ends of the range are kept as they are, so pi and -pi remain distinct. The three-turn
  // case expects the turns to be taken off one at a time, because the rounding of each step shows
  // in the last bits and the result is not exactly 0.5.
  struct Case {
    double in, out;
  } cases[] = {
      {3.1415926535898, 3.1415926535898},
      {-3.1415926535898, -3.1415926535898},
      {std::numbers::pi, std::numbers::pi},
      {-std::numbers::pi, -std::numbers::pi},
      {4.0, 4.0 - 6.2831853071796},
      {-4.0, -4.0 + 6.2831853071796},
      {0.5 + 3 * 6.2831853071796,
       0.5 + 3 * 6.2831853071796 - 6.2831853071796 - 6.2831853071796 - 6.2831853071796},
      {0.0, 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(ViewPoint::Normalize(c.in), c.out) << c.in;
}

TEST(ViewPointStateTest, NormalizeEndsForAnglesFarOutAndRefusesInfinity) {
  // At this size neighbouring doubles are far more than a turn apart, so subtracting one turn
  // would change nothing and a plain loop would never end. Only the range of the result is
  // checked.
  const double far = ViewPoint::Normalize(1e300);
  EXPECT_LE(std::fabs(far), pictora::kPi);
  EXPECT_TRUE(std::isnan(ViewPoint::Normalize(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(ViewPoint::Normalize(std::numeric_limits<double>::quiet_NaN())));

  // The member form works on the object's own rotation and tilt in place: 7.0 becomes about 0.717
  // and -4.0 about 2.283.
  ViewPoint vp;
  vp.rotation = 7.0;
  vp.tilt = -4.0;
  vp.Normalize();
  EXPECT_EQ(vp.rotation, 7.0 - 6.2831853071796);
  EXPECT_EQ(vp.tilt, -4.0 + 6.2831853071796);
}

TEST(ViewPointStateTest, RestrictedViewKeepsTheTiltWithinItsLimits) {
  struct Case {
    double tilt;
    double expected;
    bool within;
  } cases[] = {
      {0.1, kQuarterPi, false},
      {2.0, kHalfPi, false},
      {-3.0, kQuarterPi, false},
      {1.0, 1.0, true},
      {kQuarterPi, kQuarterPi, true},
      {kHalfPi, kHalfPi, true},
      // Compared after normalising, used as given.
      {1.0 + 6.2831853071796, 1.0 + 6.2831853071796, true},
      {0.1 + 6.2831853071796, kQuarterPi, false},
  };
  // The result tells whether the tilt was within the limits. When it was not, the view is still
  // set, with the nearer limit. A tilt of 0.1 plus a turn is judged as 0.1 and raised to pi/4,
  // while 1.0 plus a turn passes and is stored with its turn.
  for (const Case& c : cases) {
    ViewPoint vp;
    EXPECT_EQ(vp.SetRestrictedViewPoint(10.0, c.tilt, 0, 0, nullptr), c.within) << c.tilt;
    EXPECT_EQ(vp.tilt, c.expected) << c.tilt;
    EXPECT_EQ(vp.rotation, 10.0) << "the rotation is not limited";
  }
}

TEST(ViewPointStateTest, RestrictedViewRefusesATiltThatIsNoNumber) {
  ViewPoint vp;
  vp.SetViewPoint(0.3, 1.0, 0, 0, nullptr);
  // A NaN compares false with both limits and would slip past a plain range check. The old tilt
  // stays, but the rotation of the same call is still taken.
  EXPECT_FALSE(vp.SetRestrictedViewPoint(0.2, std::numeric_limits<double>::quiet_NaN(), 0, 0, nullptr));
  EXPECT_EQ(vp.tilt, 1.0);
  EXPECT_EQ(vp.rotation, 0.2);
  // Infinity normalises to NaN, so it ends the same way.
  EXPECT_FALSE(vp.SetRestrictedViewPoint(0.2, std::numeric_limits<double>::infinity(), 0, 0, nullptr));
  EXPECT_EQ(vp.tilt, 1.0);
}

TEST(ViewPointStateTest, SetViewPointKeepsDistancesOfZeroAndWritesTheTarget) {
  ViewPoint vp;
  vp.SetViewPoint(0.5, 1.0, 300.0, 250.0, nullptr);
  vp.SetViewPoint(0.25, 0.9, 0.0, 0.0, nullptr);
  EXPECT_EQ(vp.viewPointDistance, 300.0);
  EXPECT_EQ(vp.screenDistance, 250.0);
  // The eye at whole pixels from the sines and cosines.
  EXPECT_EQ(vp.eyeX, std::trunc(300.0 * std::sin(0.25) * std::cos(0.9)));
  EXPECT_EQ(vp.eyeY, std::trunc(300.0 * std::sin(0.9)));
  // With these numbers the eye is at 46, 234 and 180. The height shows that values are truncated
  // and not rounded: 300 * sin(0.9) = 234.998 gives 234.
  EXPECT_EQ(vp.eyeZ, std::trunc(300.0 * std::cos(0.25) * std::cos(0.9)));
  // The sines and cosines are kept in full precision; only the eye is cut to whole pixels.
  EXPECT_EQ(vp.sinTilt, std::sin(0.9));
  EXPECT_EQ(vp.cosRotation, std::cos(0.25));

  ViewPoint target;
  // With a target, the calling object is only the source of what is left out and does not change
  // itself.
  vp.SetViewPoint(1.5, 1.2, 0.0, 120.0, &target);
  EXPECT_EQ(target.rotation, 1.5);
  EXPECT_EQ(target.tilt, 1.2);
  EXPECT_EQ(target.viewPointDistance, 300.0) << "a distance of 0 is the caller's own";
  EXPECT_EQ(target.screenDistance, 120.0);
  EXPECT_EQ(vp.rotation, 0.25);
}

TEST(ViewPointStateTest, MoveVectorsTakeOnlyTheirValidComponents) {
  ViewPoint vp;
  vp.SetViewPoint(0.5, 1.0, 0, 0, nullptr);
  // The vector's tilt of 1.1 is ignored, because its flags mark only the rotation as valid.
  vp.SetViewPoint(VPMoveVector{2.0, 1.1, VPMoveVector::kRotationValid}, 0, 0, nullptr);
  EXPECT_EQ(vp.rotation, 2.0);
  EXPECT_EQ(vp.tilt, 1.0);
  vp.SetViewPoint(VPMoveVector{3.0, 1.1, VPMoveVector::kTiltValid}, 0, 0, nullptr);
  EXPECT_EQ(vp.rotation, 2.0);
  EXPECT_EQ(vp.tilt, 1.1);
  // A value of 3 carries both flags, so the rotation is taken and the tilt of 0.2 is raised to the
  // lower limit.
  EXPECT_FALSE(vp.SetRestrictedViewPoint(VPMoveVector{0.0, 0.2, 3}, 0, 0, nullptr));
  EXPECT_EQ(vp.rotation, 0.0);
  EXPECT_EQ(vp.tilt, kQuarterPi);

  ViewPoint target;
  vp.SetViewPoint(0.7, 1.0, 90.0, 80.0, nullptr);
  vp.MoveViewPoint(VPMoveVector{0.1, 0.0, VPMoveVector::kRotationValid}, &target);
  EXPECT_EQ(target.rotation, 0.1);
  EXPECT_EQ(target.tilt, 1.0);
  EXPECT_EQ(target.viewPointDistance, 90.0);
  EXPECT_EQ(target.screenDistance, 80.0);
  // False reports that the tilt was limited, not that the move failed: the target is written all
  // the same.
  EXPECT_FALSE(vp.MoveRestrictedViewPoint(0.2, 3.0, &target));
  EXPECT_EQ(target.tilt, kHalfPi);
  EXPECT_TRUE(vp.MoveRestrictedViewPoint(VPMoveVector{0, 0.9, VPMoveVector::kTiltValid}, &target));
  // The missing rotation comes from the object that moves, 0.7, and neither from the vector's 0
  // nor from the 0.2 the target held before.
  EXPECT_EQ(target.rotation, 0.7);
  EXPECT_EQ(target.tilt, 0.9);
  // Without a target the move lands on the object itself.
  vp.MoveViewPoint(0.3, 1.2, nullptr);
  EXPECT_EQ(vp.rotation, 0.3);
  EXPECT_EQ(vp.tilt, 1.2);
}

TEST(ViewPointStateTest, ALockedViewChangesNothingButStillProjects) {
  FakeWindow window(640, 480);
  ViewPoint vp;
  vp.SetMapWindow(&window);
  vp.SetViewPoint(0.3, 1.0, 0, 0, nullptr);
  const Point before = vp.ProjectPoint(Point{100, 100});
  vp.LockCurrentState(true);
  ViewPoint target;
  // The calls without a result are refused silently, so a caller learns of the lock only from the
  // restricted forms, which return false.
  vp.SetViewPoint(0.0, kHalfPi, 10, 10, nullptr);
  vp.Force2DNorthUpMode();
  EXPECT_FALSE(vp.SetRestrictedViewPoint(0.0, 1.2, 0, 0, nullptr));
  vp.MoveViewPoint(0.9, 1.3, &target);
  EXPECT_FALSE(vp.MoveRestrictedViewPoint(0.9, 1.3, &target));
  EXPECT_EQ(vp.rotation, 0.3);
  EXPECT_EQ(vp.tilt, 1.0);
  // The lock also covers moves into another object: the target still has the view it was
  // constructed with.
  EXPECT_TRUE(target.Is2DNorthUp());
  EXPECT_EQ(vp.ProjectPoint(Point{100, 100}), before);
  vp.LockCurrentState(false);
  EXPECT_TRUE(vp.SetRestrictedViewPoint(0.0, 1.2, 0, 0, nullptr));
}

TEST(ViewPointStateTest, PushAndPopRestoreEveryField) {
  FakeWindow window(640, 480);
  ViewPoint vp;
  // The stack outlives each object, so this holds only while other tests in the same process leave
  // it empty. This test pops as many states as it pushes.
  vp.PopCurrentState();  // empty stack: nothing happens
  EXPECT_TRUE(vp.Is2DNorthUp());

  vp.SetMapWindow(&window);
  vp.SetHorizontalLine(-719);
  vp.SetViewPoint(0.4, 1.1, 150, 170, nullptr);
  vp.SetViewMode(6);
  vp.PushCurrentState();
  ViewPoint other;
  other.PushCurrentState();

  vp.Initialize();
  // Initialize leaves the stack alone. States come back last in, first out, whichever object
  // pushed them, so pushes and pops of several objects must be nested properly.
  vp.PopCurrentState();  // another object's state, pushed last
  EXPECT_TRUE(vp.Is2DNorthUp());
  EXPECT_EQ(vp.GetMapWindow(), nullptr);
  vp.PopCurrentState();
  EXPECT_EQ(vp.rotation, 0.4);
  EXPECT_EQ(vp.tilt, 1.1);
  EXPECT_EQ(vp.screenDistance, 170.0);
  EXPECT_EQ(vp.GetViewMode(), 6u);
  // The window is restored as a pointer, so it must still exist when the state is popped.
  EXPECT_EQ(vp.GetMapWindow(), &window);
  const std::int32_t horizon = vp.GetHorizontalLine();
  // Both states are used up, so this pop finds the stack empty and leaves the view as it is.
  vp.PopCurrentState();
  EXPECT_EQ(vp.rotation, 0.4);
  EXPECT_EQ(vp.GetHorizontalLine(), horizon);
}

// The horizon is the window row of a flat row seen without rotation and without the vertical
// gap; it stays where it is while the view turns.
TEST(ViewPointStateTest, HorizonIsTheUnrotatedProjectionOfItsFlatRow) {
  FakeWindow window(640, 480);
  ViewPoint vp;
  EXPECT_EQ(vp.SetHorizontalLine(-719), 0) << "no window, no horizon";
  vp.SetMapWindow(&window);
  EXPECT_EQ(vp.SetHorizontalLine(-719), -719) << "flat view: the setting itself";

  for (const double tilt : {kQuarterPi, 0.9, 1.2, 1.5}) {
    // The flat row -719 stays in force, and each new view measures its window row again without
    // another call to SetHorizontalLine.
    vp.SetViewPoint(0.0, tilt, 0, 0, nullptr);
    vp.SetViewPointGap(12.0, 0.0);
    ReferenceCamera camera(ViewSetup{.rotation = 0, .tilt = tilt, .gapX = 12.0});
    double wx = 0, wy = 0;
    // The column 100 is arbitrary, since without rotation a flat row projects to a single window
    // row.
    camera.project(100.0, -719.0, wx, wy);
    const std::int32_t expected = static_cast<std::int32_t>(std::trunc(wy));
    EXPECT_EQ(vp.GetHorizontalLine(), expected) << tilt;

    vp.SetViewPoint(1.1, tilt, 0, 0, nullptr);
    EXPECT_EQ(vp.GetHorizontalLine(), expected) << "the rotation is set aside";
    EXPECT_EQ(vp.rotation, 1.1) << "and put back";
    vp.SetViewPointGap(12.0, 55.0);
    EXPECT_EQ(vp.GetHorizontalLine(), expected) << "the vertical gap is set aside";
    EXPECT_EQ(vp.gapY, 55.0);
  }
  // Lower tilts show the horizon lower in the window.
  vp.SetViewPoint(0.0, kQuarterPi, 0, 0, nullptr);
  // At pi/4 the flat row -719 lies 959 rows north of the centre: 240 - 959 * 200 / (959 + 141 +
  // 141) = 85.4, so the horizon is row 85.
  const std::int32_t low = vp.GetHorizontalLine();
  vp.SetViewPoint(0.0, 1.2, 0, 0, nullptr);
  EXPECT_LT(vp.GetHorizontalLine(), low);
}

TEST(ViewPointStateTest, ALockedViewStillMeasuresItsHorizonUnrotated) {
  FakeWindow window(640, 480);
  ViewPoint vp;
  vp.SetMapWindow(&window);
  vp.SetViewPoint(0.0, 1.0, 0, 0, nullptr);
  const std::int32_t horizon = vp.SetHorizontalLine(-719);
  vp.SetViewPoint(0.8, 1.0, 0, 0, nullptr);
  vp.LockCurrentState(true);
  // Measuring sets the rotation aside for a moment and puts it back. The lock must not stop that
  // inner change, or the horizon would be taken from the turned view.
  EXPECT_EQ(vp.SetHorizontalLine(-719), horizon);
  EXPECT_EQ(vp.rotation, 0.8);
}

TEST(ViewPointStateTest, OnTheEarthMeansBelowTheHorizonLine) {
  FakeWindow window(640, 480);
  ViewPoint vp;
  vp.SetMapWindow(&window);
  vp.SetViewPoint(0.0, kQuarterPi, 0, 0, nullptr);
  const std::int32_t h = vp.SetHorizontalLine(-719);
  ASSERT_GT(h, 0);
  // The horizon row itself counts as sky, so the ground starts one row below it.
  EXPECT_FALSE(vp.IsOnTheEarth(Point{10, h}));
  EXPECT_TRUE(vp.IsOnTheEarth(Point{10, h + 1}));

  Point p{5, h - 20};
  // A point may rise above the horizon by half the size given, 10 / 2 = 5 rows. With the horizon
  // at 85, row 65 is brought down to 80, while row 82 is already low enough and stays.
  vp.ForceProjectPointOnTheEarth(p, 10);
  EXPECT_EQ(p.y, h - 5);
  p = Point{5, h - 3};
  vp.ForceProjectPointOnTheEarth(p, 10);
  EXPECT_EQ(p.y, h - 3);
  int x = 0, y = -100;
  // With a size of 0 the point lands on the horizon row itself, which IsOnTheEarth still calls
  // sky.
  vp.ForceProjectPointOnTheEarth(x, y, 0);
  EXPECT_EQ(y, h);

  vp.SetViewPoint(0.0, 1.5, 0, 0, nullptr);  // a horizon above the window moves nothing
  ASSERT_LE(vp.GetHorizontalLine(), 0);
  p = Point{5, -100};
  vp.ForceProjectPointOnTheEarth(p, 0);
  EXPECT_EQ(p.y, -100);
}

}  // namespace
