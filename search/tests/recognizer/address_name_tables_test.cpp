/*
 * Checks the tables of prefectures, isles, cities and districts: their row counts, the prefecture
 * and ending of their rows, and the order of a city name held twice. The expected texts go through
 * sj first, because the tables hold CP932 while the literals are UTF-8. Failure messages are
 * turned back with u8 to be readable.
 */
#include "../../recognizer/address_name_tables.h"

#include <gtest/gtest.h>

#include <set>

#include "recognizer_test_text.h"

using recognizertest::sj;

namespace {

const addrnames::AddressNameTables& tables() { return addrnames::addressNameTables(); }

TEST(AddressNameTablesTest, holdEveryRowInCp932) {
  std::size_t shortNames = 0;
  for (const auto& group : tables().prefectures) shortNames += group.shortNames.size();
  EXPECT_EQ(shortNames, 47u);
  ASSERT_EQ(tables().prefectures.size(), 4u);
  EXPECT_EQ(tables().prefectures[0].suffix, sj("都"));
  EXPECT_EQ(tables().prefectures[3].shortNames.back(), sj("沖縄"));
  EXPECT_EQ(tables().isles.size(), 8u);
  EXPECT_EQ(tables().cities.size(), 702u);
  EXPECT_EQ(tables().districts.size(), 567u);
  EXPECT_EQ(tables().cities.front().name, sj("函館市"));
  EXPECT_EQ(tables().districts.back().name, sj("八重山郡"));
}

TEST(AddressNameTablesTest, everyRowEndsWithItsSuffixAndNamesAKnownPrefecture) {
  std::set<std::string> prefectures;
  for (const auto& group : tables().prefectures) {
    for (const auto& name : group.shortNames) prefectures.insert(name + group.suffix);
  }
  // A set drops duplicates, so 47 here, with 47 short names counted above, means that no two full
  // names are equal.
  EXPECT_EQ(prefectures.size(), 47u);
  auto check = [&](const std::vector<addrnames::NamedRow>& rows, const std::vector<std::string>& suffixes) {
    for (const auto& row : rows) {
      EXPECT_TRUE(prefectures.contains(row.prefecture)) << recognizertest::u8(row.prefecture);
      // With no suffixes given the check passes at once: isles may end in anything.
      bool suffixed = suffixes.empty();
      for (const auto& suffix : suffixes) suffixed = suffixed || row.name.ends_with(suffix);
      EXPECT_TRUE(suffixed) << recognizertest::u8(row.name);
    }
  };
  check(tables().isles, {});
  check(tables().cities, {sj("市"), sj("区")});
  check(tables().districts, {sj("郡")});
}

TEST(AddressNameTablesTest, aNameOfTwoPrefecturesComesFirstForTheEarlierOne) {
  std::vector<std::string> fuchu;
  for (const auto& row : tables().cities) {
    if (row.name == sj("府中市")) fuchu.push_back(row.prefecture);
  }
  // Rows stay in table order: a reader that takes the first match gets 東京都 for a bare 府中市.
  EXPECT_EQ(fuchu, (std::vector<std::string>{sj("東京都"), sj("広島県")}));
}

}  // namespace
