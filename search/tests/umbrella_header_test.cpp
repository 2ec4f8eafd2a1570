// Every header of the library's pieces in one translation unit, so two pieces that define the same
// name clash here at compile time instead of silently in the library.
#include <gtest/gtest.h>

#include "disc/disc_index.h"
#include "disc/disc_searches.h"
#include "postal/postal_database.h"
#include "recognizer/ex_addr.h"
#include "search/search.h"

TEST(SearchUmbrellaHeader, DeclaresEveryPiece) {
  EXPECT_EQ(kPrefectureCount, 47);
  EXPECT_EQ(PostalDatabase::kPrefectureCount, 47);
}
