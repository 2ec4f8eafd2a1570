// Text operations of the free-text address search.

#include <gtest/gtest.h>

#include "disc/disc_searches.h"
#include "platform/text.h"

namespace {

std::string sj(const std::string& s) { return platform::utf8ToCp932(s); }

TEST(AddressText, StemDropsTrailingNumbersAndEverythingFromABracketOrHyphen) {
  // Trailing 2-5 goes, but the 3 of 3丁目 stays because other text follows it. A bracket or a 、 ends
  // the stem where it stands, and a text of digits alone leaves an empty stem.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"本町3丁目2-5", "本町3丁目"}, {"中央1", "中央"}, {"中央(東)", "中央"}, {"12", ""}, {"", ""},
      {"本町、北3", "本町"}};
  for (const auto& [text, stem] : cases) EXPECT_EQ(AddressStem(sj(text)), sj(stem)) << text;
}

TEST(AddressText, HouseNumbersMatchPartByPart) {
  // Parts are compared up to the end of the shorter number, whichever side that is, so an empty
  // number fits from either side.
  EXPECT_TRUE(MatchHouseNumber("1-2", "1-2-3"));
  EXPECT_FALSE(MatchHouseNumber("1-2", "1-3"));
  EXPECT_TRUE(MatchHouseNumber("", "7-1"));
  EXPECT_TRUE(MatchHouseNumber("3", "3-9"));
  EXPECT_TRUE(MatchHouseNumber("3-9", "3"));
  EXPECT_FALSE(MatchHouseNumber("4", "3-9"));
  EXPECT_TRUE(MatchHouseNumber("1-2-3-4", "1-2-3-5"));  // three equal parts are enough
  EXPECT_TRUE(MatchHouseNumber("2", ""));
}

TEST(AddressText, NumberSpellings) {
  using List = std::vector<std::string>;
  // The order of each list counts: kanji numerals come before full-width digits. With both a
  // number and a ヶ in the key, the two number spellings are repeated for ヶ, ケ and が, which gives 2
  // * 3 = 6.
  const std::vector<std::pair<std::string, List>> cases = {
      {"本町3丁目", {"本町三丁目", "本町３丁目"}},
      {"字本町10丁目", {"本町十丁目", "本町１０丁目"}},
      {"1-2丁目", {"十二丁目", "１２丁目"}},
      {"北3", {}},
      {"字北3", {"北"}},
      {"本町", {}},
      {"１０５番", {"百五番", "１０５番"}},
      {"12345町", {"万二千三百四十五町", "１２３４５町"}},
      {"大字上字9線", {"上九線", "上９線"}},
      {"霞ヶ関", {"霞ケ関", "霞が関"}},
      {"霞が関", {"霞ケ関", "霞ガ関"}},
      {"ヶ丘2丁目", {"ヶ丘二丁目", "ヶ丘２丁目", "ケ丘二丁目", "ケ丘２丁目", "が丘二丁目", "が丘２丁目"}},
  };
  for (const auto& [key, expected] : cases) {
    List want;
    for (const auto& s : expected) want.push_back(sj(s));
    EXPECT_EQ(MakeNumberSpellings(sj(key)), want) << key;
  }
}

}  // namespace
