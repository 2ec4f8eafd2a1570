// The umbrella header pulls every exported piece of the library into one translation unit, so two
// pieces that define the same name clash here at compile time instead of silently in the library.
#include "search/search.h"

#include <gtest/gtest.h>

TEST(SearchUmbrellaHeader, DeclaresEveryPiece) {
  EXPECT_EQ(kPrefectureCount, 47);
  EXPECT_EQ(PostalDatabase::kPrefectureCount, 47);
}
