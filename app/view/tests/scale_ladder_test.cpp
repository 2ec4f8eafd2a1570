/*
 * Checks how map scales become integer control positions, how a step walks the levels, and how
 * long the scale bar is. A position is 100 times the natural logarithm of the scale, truncated,
 * plus an offset that appears once the finest level lies below one metre. The ladder tests build
 * their ladders through ladderOf, with levels listed from widest to finest.
 */
#include "view/scale_ladder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "view/scale_bar.h"

namespace {

using orlique::ScaleLadder;

ScaleLadder ladderOf(std::vector<double> levels) {
  ScaleLadder ladder;
  ladder.setLevels(levels.data(), int(levels.size()), 1.111111, 0.9);
  return ladder;
}

TEST(ScaleLadderTest, AFinestLevelBelowOneMetreLiftsEveryPositionToAtLeastOne) {
  const ScaleLadder ladder = ladderOf({1000.0, 100.0, 10.0, 0.5});
  // trunc(ln 0.5 x 100) = -69.
  EXPECT_EQ(ladder.offset(), 70);
  EXPECT_EQ(ladder.levelPositions(), (std::vector<int>{690 + 70, 460 + 70, 230 + 70, 1}));
  // The controls' own position adds the offset before truncating: ln 0.5 x 100 + 70 = 0.685...
  EXPECT_EQ(ladder.positionOf(0.5), 0);
  // ln 1000 x 100 + 70 = 760.77, truncated to 760.
  EXPECT_EQ(ladder.positionOf(1000.0), 760);
  EXPECT_EQ(ladder.positionOf(1.0), 70);
  // The sign of a position is dropped, so the slider's negative values work too: (760 - 70) / 100
  // = 6.9. exp(6.9) is about 992, not 1000, because truncation lost the fraction.
  EXPECT_NEAR(ladder.scaleAt(-760), std::exp(6.9), 1e-9);
  EXPECT_NEAR(ladder.scaleAt(70), 1.0, 1e-12);

  const ScaleLadder coarse = ladderOf({1000.0, 2.0});
  EXPECT_EQ(coarse.offset(), 0);
  EXPECT_EQ(coarse.levelPositions(), (std::vector<int>{690, 69}));
}

TEST(ScaleLadderTest, PositionsOfScalesThatAreNotFinitePositiveNumbersAreZero) {
  const ScaleLadder ladder = ladderOf({1000.0, 0.5});
  for (double bad :
       {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(ladder.positionOf(bad), 0) << bad;
}

// One step each way from `current`. At an end the expected scale is `current` itself, not the
// nearest level: 5000 stays 5000.
struct StepCase {
  double current;
  double in;
  bool inAtEnd;
  double out;
  bool outAtEnd;
};

TEST(ScaleLadderTest, StepsGoOneLevelFinerOrWiderAndStopAtTheEnds) {
  const ScaleLadder ladder = ladderOf({1000.0, 100.0, 10.0, 1.0});
  const StepCase cases[] = {
      {1000.0, 100.0, false, 1000.0, true},                                     // widest: no wider level
      {5000.0, 100.0, false, 5000.0, true},                                     // beyond the widest
      {100.0, 10.0, false, 1000.0, false},  {50.0, 10.0, false, 100.0, false},  // between two levels
      {10.0, 1.0, false, 100.0, false},     {3.0, 1.0, false, 10.0, false},
      {1.0, 1.0, true, 10.0, false},  // finest: no finer level
  };
  for (const StepCase& c : cases) {
    bool atEnd = false;
    // Both calls share one flag, so each must write it in both outcomes: from 1.0 the step in sets
    // it and the step out has to clear it again.
    EXPECT_EQ(ladder.nextScaleIn(c.current, &atEnd), c.in) << c.current;
    EXPECT_EQ(atEnd, c.inAtEnd) << c.current;
    EXPECT_EQ(ladder.nextScaleOut(c.current, &atEnd), c.out) << c.current;
    EXPECT_EQ(atEnd, c.outAtEnd) << c.current;
  }
  bool below = false;
  EXPECT_EQ(ladder.nextScaleIn(0.5, &below), 0.5);
  EXPECT_TRUE(below);
  // A ladder of one level has nowhere to go.
  const ScaleLadder single = ladderOf({10.0});
  bool atEnd = false;
  EXPECT_EQ(single.nextScaleIn(20.0, &atEnd), 20.0);
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(ladder.clamp(5000.0), 1000.0);
  EXPECT_EQ(ladder.clamp(0.1), 1.0);
  EXPECT_EQ(ladder.clamp(42.0), 42.0);
}

struct BarCase {
  double scale;
  unsigned metres;
  int pixels;
  const char* label;
};

// The bar's pixels are metres / scale, truncated: 2000 / 38.64 = 51.76 gives 51, and 200 / 3 =
// 66.67 gives 66.
TEST(ScaleBarTest, TheDistanceIsRoundedToOneDigitAndTheBarIsThatLongOnTheMap) {
  const BarCase cases[] = {
      {38.64, 2000, 51, "2Km"},
      {0.5, 30, 60, "30m"},
      {3.0, 200, 66, "200m"},
      {1.0, 50, 50, "50m"},
      {20.0, 1000, 50, "1Km"},
      {0.08, 0, 0, "0m"},
      {0.0, 0, 0, "0m"},
      {0.09, 0, 0, "0m"},
      {0.1, 10, 100, "10m"},
      {1.9, 100, 52, "100m"},
      {500.0, 30000, 60, "30Km"},
      // Not a scale: the empty bar.
      {-3.0, 0, 0, "0m"},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0, "0m"},
      {std::numeric_limits<double>::infinity(), 0, 0, "0m"},
  };
  for (const BarCase& c : cases) {
    const orlique::ScaleBarLength bar = orlique::scaleBarLength(c.scale);
    EXPECT_EQ(bar.metres, c.metres) << c.scale;
    EXPECT_EQ(bar.pixels, c.pixels) << c.scale;
    EXPECT_EQ(bar.label(), QString(c.label)) << c.scale;
  }
}

}  // namespace
