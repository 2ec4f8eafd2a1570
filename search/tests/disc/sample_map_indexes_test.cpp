// The sample map that the program starts on carries search indexes whose places lie on its map:
// each search reaches Tokyo Station's neighbourhood.
#include "disc_index_fixture.h"
#include "testing/discbuilder/sample_map_disc.h"

using namespace disctest;

namespace {

class SampleMapIndexes : public DiscIndexTest {
 protected:
  void SetUp() override {
    // One open disc serves as both handles that the index reading asks for.
    handle = open(sampleMapDisc());
    set.ReadIndexes(handle, handle);
  }
  std::int16_t handle = 0;
};

TEST_F(SampleMapIndexes, AddressesLeadToPlacesOnTheMap) {
  TerravaIndexItems out;
  // Needed only to fill the search's parameter; its value is not checked afterwards.
  int flag = -1;
  SearchAddress(set, nullptr, nullptr, nullptr, sj("東京都千代田区丸の内1-9"), out, flag, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(places(out),
            (std::vector<std::pair<int, int>>{{kSampleStationLongitude, kSampleStationLatitude}}));

  out.clear();
  // A prefecture alone is enough of a key: the one ward that the sample disc has under it comes
  // back with its full name.
  SearchAddress(set, nullptr, nullptr, nullptr, sj("神奈川県"), out, flag, 0);
  EXPECT_EQ(names(out), (std::vector<std::string>{"神奈川県横浜市西区"}));
}

TEST_F(SampleMapIndexes, TelephoneNumbersAndFacilitiesAreFound) {
  TerravaIndexItems out;
  // The digits divide into 03, 3212 and 0001, a complete number, so only the subscriber comes back
  // and not its exchange.
  SearchTelephoneIndex(set, nullptr, nullptr, nullptr, "0332120001", out);
  EXPECT_EQ(telephones(out), (std::vector<std::string>{"03-3212-0001"}));

  std::vector<std::string> facilities;
  set.ListFacilityNames(facilities);
  // Converted in place, so that the list can be compared with UTF-8 literals.
  for (auto& name : facilities) name = u8(name);
  EXPECT_EQ(facilities, (std::vector<std::string>{"ｻｰﾋﾞｽ", "ﾚｼﾞｬｰ情報"}));
  std::vector<std::string> parks;
  set.ListFacilityCategories(sj("ﾚｼﾞｬｰ情報"), parks);
  EXPECT_EQ(parks.size(), 2u);

  out.clear();
  // All three keys go in as code page text, the prefecture too, which narrows the banks to those
  // of Tokyo.
  set.SearchFacility(sj("ｻｰﾋﾞｽ"), sj("銀行"), sj("東京都"), out);
  EXPECT_EQ(names(out), (std::vector<std::string>{"丸の内銀行本店", "日本橋銀行"}));
}

TEST_F(SampleMapIndexes, TheMapsPlacesLieInsideItsSheets) {
  const auto recipe = sampleMapRecipe();
  // The far edges lie nine sheets from the grid's west and south edges. The comparisons below are
  // strict, so a place exactly on an edge would fail.
  const std::int32_t east = recipe.grid.west + 9 * recipe.grid.sheetWidth;
  const std::int32_t north = recipe.grid.south + 9 * recipe.grid.sheetHeight;
  for (auto [lon, lat] :
       {std::pair{kSampleStationLongitude, kSampleStationLatitude}, std::pair{5026400, 1276700}}) {
    EXPECT_GT(lon, recipe.grid.west);
    EXPECT_LT(lon, east);
    EXPECT_GT(lat, recipe.grid.south);
    EXPECT_LT(lat, north);
  }
}

}  // namespace
