/*
 * Checks how PostalDatabase answers postal code, town list and offset queries, and how its parsers
 * read number lists, block numbers and character sets. The fixture writes a builder's bytes as
 * zip.dat, has the database scan them and keeps it open, so a test queries one loaded database and
 * can call load again for other data. Japanese expectations are written in UTF-8 and converted to
 * CP932 before comparing. The parser tests call static methods and need no files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "postal/postal_database.h"
#include "postal_fixture.h"

namespace {

using postaltest::PostalInstall;
using postaltest::sj;
using postaltest::ZipDatBuilder;

std::vector<std::string> sjAll(const std::vector<std::string>& utf8) {
  std::vector<std::string> out;
  for (const auto& text : utf8) out.push_back(sj(text));
  return out;
}

class PostalLookupTest : public ::testing::Test {
 protected:
  void SetUp() override { load(postaltest::sampleDatabase()); }

  void load(const ZipDatBuilder& data) {
    // Dropped first because a database writes its index back as it is destroyed. The old zip.idx
    // can then be removed, and Build has to scan the new bytes.
    database_.reset();
    std::filesystem::remove(install_.file("zip.idx"));
    install_.write("zip.dat", data.bytes());
    database_ = std::make_unique<PostalDatabase>();
    database_->Configure(install_.file("zip.idx").string(), install_.dataPath());
    ASSERT_EQ(database_->Build(), 0);
  }

  // Starts from an empty array, so the returned count has to equal its size. An expectedFlag of -1
  // leaves the flag unchecked.
  std::vector<std::string> find(const std::string& code, int expectedFlag = -1) {
    std::vector<std::string> texts;
    int sevenDigits = -1;
    const int count = database_->FindByPostalCode(code, sevenDigits, texts);
    EXPECT_EQ(count, static_cast<int>(texts.size()));
    if (expectedFlag >= 0) {
      EXPECT_EQ(sevenDigits, expectedFlag);
    }
    return texts;
  }

  // Declared before database_, so the folders outlive the database and its write on destruction.
  PostalInstall install_;
  std::unique_ptr<PostalDatabase> database_;
};

TEST_F(PostalLookupTest, PrefectureAndCityListsComeFromTheTables) {
  std::string text;
  EXPECT_TRUE(database_->GetPrefectureName(12, text));
  EXPECT_EQ(text, sj("東京都"));
  EXPECT_TRUE(database_->GetPrefectureSecondText(0, text));
  EXPECT_EQ(text, "HOKKAIDO");
  EXPECT_EQ(database_->GetCityCount(12), 12);
  EXPECT_EQ(database_->GetCityCount(47), 0);
  EXPECT_TRUE(database_->GetCityName(0, 2, text));
  EXPECT_EQ(text, sj("小樽市"));
  EXPECT_TRUE(database_->GetCitySecondText(0, 1, text));
  EXPECT_EQ(text, "HAKODATE");
  // Indexes count from 0, so city 3 is one past the three of prefecture 1. A refused index returns
  // false and leaves the text as it was.
  text = "unchanged";
  for (auto [prefecture, city] : {std::pair{-1, 0}, {47, 0}, {0, 3}, {0, -1}}) {
    EXPECT_FALSE(database_->GetCityName(prefecture, city, text));
    EXPECT_FALSE(database_->GetCitySecondText(prefecture, city, text));
  }
  EXPECT_FALSE(database_->GetPrefectureName(-1, text));
  EXPECT_FALSE(database_->GetPrefectureSecondText(47, text));
  EXPECT_EQ(text, "unchanged");
}

TEST_F(PostalLookupTest, TheTownListReadsOneCitySectionOneRecordPerTown) {
  std::vector<TownRecord> towns;
  // Sapporo has 14 town lines, two of which repeat the town before them, leaving 12 records in
  // file order.
  ASSERT_EQ(database_->ReadTownList(0, 0, towns), 12);
  std::vector<std::string> names;
  for (const auto& town : towns) names.push_back(town.townName);
  EXPECT_EQ(names,
            sjAll({"以下に掲載がない場合", "旭ケ丘", "北一条、南一条", "朝日町一円", "一円寺、大町",
                   "中央の次に番地がくる場合", "第一地割", "上野地割", "本町", "錦町", "栄町", "緑町"}));
  const TownRecord expected(sj("北海道"), "HOKKAIDO", sj("札幌市"), "SAPPORO", sj("第一地割"), "1-3", "064",
                            "0640946", "", "");
  EXPECT_EQ(towns[6], expected);
  EXPECT_EQ(towns[8].EntryCount(), 1u);  // the second 本町 line adds nothing
  EXPECT_EQ(database_->TownList(), towns);

  // The last city of a prefecture stops at the next prefecture, the last of the file at its end.
  ASSERT_EQ(database_->ReadTownList(0, 2, towns), 2);
  EXPECT_EQ(towns[1].townName, sj("色内"));
  ASSERT_EQ(database_->ReadTownList(12, 11, towns), 2);
  EXPECT_EQ(towns[1].townName, sj("銀座"));
  ASSERT_EQ(database_->ReadTownList(46, 0, towns), 1);
  EXPECT_EQ(towns[0].townName, sj("町"));

  for (auto [prefecture, city] : {std::pair{-1, 0}, {47, 0}, {0, 3}, {0, -1}, {12, 12}}) {
    EXPECT_EQ(database_->ReadTownList(prefecture, city, towns), -1);
  }
}

TEST_F(PostalLookupTest, TheTownListSkipsShortLinesAndNeedsZipDat) {
  ZipDatBuilder data;
  data.city(1, "北海道", "札幌市")
      .town("060", "0600000", "A")
      .raw("061,0610000,,,B")
      .town("062", "0620000", "C");
  load(data);
  std::vector<TownRecord> towns;
  ASSERT_EQ(database_->ReadTownList(0, 0, towns), 2);
  EXPECT_EQ(towns[1].townName, "C");
  // Town lines are read from zip.dat at each query, so both calls fail with -1 once the file is
  // gone, although the tables are still in memory.
  std::filesystem::remove(install_.file("zip.dat"));
  EXPECT_EQ(database_->ReadTownList(0, 0, towns), -1);
  int flag = 0;
  EXPECT_EQ(database_->FindByPostalCode("0600000", flag, *std::make_unique<std::vector<std::string>>()), -1);
}

TEST_F(PostalLookupTest, PostalCodesBecomeAddressTexts) {
  struct Case {
    const char* code;
    int sevenDigits;
    std::vector<std::string> texts;
  };
  // Seven digits are matched against the new code, three against the old one. １～３、５ with 丁目 gives
  // a text per number, and the repeated line adds none. A town name ending in 一円 leaves just
  // prefecture and city, while 一円寺 keeps its name. A number list that yields nothing, as １－３ does,
  // gives no text, yet the flag still reports seven digits.
  const std::vector<Case> cases = {
      {"0640941",
       1,
       {"北海道札幌市旭ケ丘1", "北海道札幌市旭ケ丘2", "北海道札幌市旭ケ丘3", "北海道札幌市旭ケ丘5"}},
      {"0640942", 1, {"北海道札幌市北一条", "北海道札幌市南一条"}},
      {"0640943", 1, {"北海道札幌市"}},
      {"0640944", 1, {"北海道札幌市一円寺", "北海道札幌市大町"}},
      {"0400002", 1, {"北海道函館市"}},
      {"0640945", 1, {}},
      {"0640946", 1, {"北海道札幌市第1地割", "北海道札幌市第2地割", "北海道札幌市第3地割"}},
      {"0640947", 1, {"北海道札幌市4地割", "北海道札幌市6地割"}},
      {"0640948", 1, {"北海道札幌市本町"}},
      {"0640949", 1, {}},
      {"0640950", 1, {"北海道札幌市栄町1"}},
      {"0640951", 1, {"北海道札幌市緑町1", "北海道札幌市緑町2"}},
      {"0410000", 1, {"北海道函館市港町", "北海道小樽市港町"}},
      {"0600001", 1, {"北海道小樽市色内"}},
      {"060", 0, {"北海道札幌市以下に掲載がない場合", "北海道小樽市色内"}},
      {"１２３－４５６７", 1, {"東京都第12区銀座"}},
      {"123 4567", 1, {"東京都第12区銀座"}},
      {"123‐45―67", 1, {"東京都第12区銀座"}},
      {"１２３", 0, {"東京都第12区銀座"}},
      {"12300", 0, {}},
      {"999", 0, {}},
      {"ab1", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(find(sj(c.code), c.sevenDigits), sjAll(c.texts));
  }
  // With separators removed, codes of three, five or seven characters are accepted; these other
  // lengths return -1 and leave the array alone. An accepted code without a match, such as 999,
  // returns 0 instead.
  for (const char* code : {"12345678", "12", "", "1234", "123456", "１２３４５６７８"}) {
    SCOPED_TRACE(code);
    std::vector<std::string> texts = {"kept"};
    int flag = -1;
    EXPECT_EQ(database_->FindByPostalCode(sj(code), flag, texts), -1);
    EXPECT_EQ(texts, std::vector<std::string>{"kept"});
  }
}

TEST_F(PostalLookupTest, MatchesAreGroupedByPrefectureCityAndTown) {
  find("0410000");
  ASSERT_EQ(database_->Result().PrefectureCount(), 1u);
  EXPECT_EQ(database_->Result().CityCount(0), 2u);

  find("100");
  ASSERT_EQ(database_->Result().PrefectureCount(), 1u);
  EXPECT_EQ(database_->Result().CityCount(0), 12u);

  // The same town and detail once; another detail adds an entry to the same town.
  find("0640941");
  EXPECT_EQ(database_->Result().GetTown(0, 0, 0).EntryCount(), 1u);
  find("0640948");
  ASSERT_EQ(database_->Result().TownCount(0, 0), 1u);
  const TownRecord town = database_->Result().GetTown(0, 0, 0);
  // The lookup keeps the second 本町 line as a further entry because its detail differs, whereas the
  // town list drops it.
  EXPECT_EQ(town.townDetails, sjAll({"", "３階"}));
  EXPECT_EQ(town.postalCodes, (std::vector<std::string>{"0640948", "0640948"}));

  // Texts are appended after what the array held.
  std::vector<std::string> texts = {"kept"};
  int flag = 0;
  // The result is the size of the whole array, one kept text plus two new ones, not the number
  // added.
  EXPECT_EQ(database_->FindByPostalCode("0640942", flag, texts), 3);
  EXPECT_EQ(texts[0], "kept");
}

TEST_F(PostalLookupTest, ARunThatStartsInsideASectionIsPlacedWhereverPrefecturesAreMissing) {
  // Only prefectures 1 and 13: the entries between them and after them have no section.
  ZipDatBuilder data;
  // The second 06 run opens at C, past the header of its city, so no header is met before the
  // match and the city has to be found from the offset. The same holds for E, where prefectures 2
  // to 12 have no headers to search.
  data.city(1, "北海道", "札幌市").town("060", "0600000", "A");
  data.city(1, "北海道", "江別市").town("050", "0500000", "B").town("060", "0600002", "C");
  data.city(13, "東京都", "千代田区").town("100", "1000001", "D").town("050", "0500001", "E");
  load(data);
  EXPECT_EQ(find("0600002"), sjAll({"北海道江別市C"}));
  EXPECT_EQ(find("0500001"), sjAll({"東京都千代田区E"}));

  std::string prefecture = "x", second = "x", city = "x", citySecond = "x";
  database_->LocateByOffset(data.lastOffset(), prefecture, second, city, citySecond);
  EXPECT_EQ(city, sj("千代田区"));
  database_->LocateByOffset(0, prefecture, second, city, citySecond);
  EXPECT_EQ(city, sj("札幌市"));
}

TEST(PostalParsersTest, NumberLists) {
  struct Case {
    const char* text;
    std::vector<unsigned> numbers;
  };
  const std::vector<Case> cases = {
      {"１～３、５", {1, 2, 3, 5}},
      {"１－３", {}},  // a full-width minus stops the reading and drops the 1
      {"１、２－３", {1}},
      {"", {}},
      {"０、１", {1}},
      {"３～１", {}},
      {"1", {}},  // ASCII digits are not part of a number list
      {"（１、２丁目）", {1, 2}},
      {"１　２", {12}},
      {"１～９９９９９、４", {4}},  // a range of tens of thousands is damage, not a list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<unsigned> numbers = {99};
    PostalDatabase::ParseNumberList(sj(c.text), numbers);
    EXPECT_EQ(numbers, c.numbers);
  }
}

TEST(PostalParsersTest, BlockNumbersAndNames) {
  std::vector<unsigned> numbers;
  PostalDatabase::ParseBlockNumbers("1-3", numbers);
  EXPECT_EQ(numbers, (std::vector<unsigned>{1, 2, 3}));
  // The literal is split because the hex escape would swallow the 0 after it. \xA4 is the
  // half-width comma of CP932, and the 0 that opens 0-2 is left out, which gives 4, 6, 1, 2.
  PostalDatabase::ParseBlockNumbers(sj("4、6") +
                                        "\xA4"
                                        "0-2",
                                    numbers);
  EXPECT_EQ(numbers, (std::vector<unsigned>{4, 6, 1, 2}));
  PostalDatabase::ParseBlockNumbers(sj("第１1地割"), numbers);  // full-width digits are ignored
  EXPECT_EQ(numbers, (std::vector<unsigned>{1}));

  std::vector<std::string> names;
  // The numbers replace what stands before 地割: 第 stays when the name opens with it, while 上野 is
  // lost.
  PostalDatabase::MakeBlockNames(sj("第一地割"), "1-3", names);
  EXPECT_EQ(names, sjAll({"第1地割", "第2地割", "第3地割"}));
  PostalDatabase::MakeBlockNames(sj("上野地割"), "1-3", names);
  EXPECT_EQ(names, sjAll({"1地割", "2地割", "3地割"}));
}

TEST(PostalParsersTest, StrippingWorksOnWholeCharacters) {
  const std::string set = sj(" -‐―-－");
  std::string text = sj("1-2 3‐4―5－6");
  EXPECT_EQ(PostalDatabase::StripCharacters(text, set), 5);
  EXPECT_EQ(text, "123456");
  // "ソ" ends in the byte of "\", which begins no character of the set.
  text = sj("ソ表") + "-";
  // 表 ends in the same 0x5C byte as ソ, and so does ― in the set, so a byte-wise search would cut
  // characters apart.
  EXPECT_EQ(PostalDatabase::StripCharacters(text, sj("―\\")), 0);
  EXPECT_EQ(text, sj("ソ表") + "-");
}

}  // namespace
