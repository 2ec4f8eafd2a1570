/*
 * Checks the pure path, date and size arithmetic behind the card's files, with no card or drive
 * set up.
 */
#include "cardfiles/card_paths.h"

#include <gtest/gtest.h>

namespace tilewright {
namespace {

TEST(CardPathsTest, TilePathsSpreadDigitPairsOverFiveFolders) {
  // The level becomes one base-36 digit. The six-digit x and y are then interleaved: 000123 and
  // 000456 pair up as 00, 00, 00, 14, 25, 36.
  EXPECT_EQ(TileRelativePath(11, 123, 456), "B\\00\\00\\00\\14\\25\\36.MAP");
  EXPECT_EQ(TileRelativePath(0, 7, 42), "0\\00\\00\\00\\00\\04\\72.MAP");
  EXPECT_EQ(TileRelativePath(35, 1234567, 999999), "Z\\29\\39\\49\\59\\69\\79.MAP");  // the 1 is dropped
  EXPECT_EQ(CardRootFor('E'), "E:\\POSITION\\VCTMAP\\");
  EXPECT_EQ(JoinCardPath("E:\\A\\", "\\B"), "E:\\A\\B");
}

TEST(CardPathsTest, DatePacking) {
  const std::pair<const char*, unsigned> cases[] = {
      {"2004/03/15", 4u << 9 | 3u << 5 | 15u},
      {"2004-3-5", 4u << 9 | 3u << 5 | 5u},
      {"99/12/31", 99u << 9 | 12u << 5 | 31u},
      {"2131/00/40", 3u << 9 | 1u << 5 | 31u},   // (2131 - 2000) % 128 = 3; month and day clamped
      {"1999/13/1", 127u << 9 | 12u << 5 | 1u},  // before 2000 the year wraps into 7 bits
      {"", 0u << 9 | 1u << 5 | 1u},
      {"\x81\x40"
       "2005\x94\x4e"
       "/7/8",
       5u << 9 | 7u << 5 | 8u},
  };
  // Fields split at non-digits, double-byte characters included, and missing ones fall back to
  // year 0, month 1, day 1.
  for (const auto& [text, packed] : cases) EXPECT_EQ(PackCardDate(text), packed) << text;
}

TEST(CardPathsTest, ClusterRounding) {
  // Sizes round up to whole clusters; exact multiples and zero stay.
  EXPECT_EQ(ClusterRounded(1, 16384), 16384);
  EXPECT_EQ(ClusterRounded(0, 16384), 0);
  EXPECT_EQ(ClusterRounded(16384, 16384), 16384);
  EXPECT_EQ(ClusterRounded(16385, 16384), 32768);
}

}  // namespace
}  // namespace tilewright
