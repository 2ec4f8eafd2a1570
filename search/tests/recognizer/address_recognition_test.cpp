#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "recognizer/ex_addr.h"
#include "recognizer_test_text.h"

using recognizertest::sj;
using recognizertest::u8;

namespace {

struct AddressCase {
  const char* typed;  // UTF-8
  int discMode;
  const char* expected;  // UTF-8
};

void PrintTo(const AddressCase& c, std::ostream* os) {
  *os << c.typed << " (disc mode " << c.discMode << ")";
}

class RecognizeAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(RecognizeAddressTest, normalisesTheAddress) {
  const AddressCase& c = GetParam();
  ExAddrData item;
  EXPECT_EQ(item.TryToRecognizeAsAddress(sj(c.typed), c.discMode), 1);
  EXPECT_EQ(item.kind, ExAddrData::kAddress);
  EXPECT_EQ(u8(item.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Prefectures, RecognizeAddressTest,
    testing::Values(AddressCase{"東京都港区芝公園4-2-8", 1, "東京都港区芝公園4-2-8"},
                    AddressCase{"東京都港区芝公園4-2-8", 0, "東京都港区芝公園4-2-8"},
                    // whatever stands before the prefecture is dropped, blanks are skipped
                    AddressCase{"住所　東京都 港区芝公園4-2-8", 1, "東京都港区芝公園4-2-8"},
                    AddressCase{"北海道札幌市北一条西2丁目", 1, "北海道札幌市北一条西2"},
                    // 都 of 京都 is no prefecture suffix: 府 is
                    AddressCase{"京都府京都市左京区", 1, "京都府京都市左京区"},
                    AddressCase{"神奈川県横浜市中区1-1", 1, "神奈川県横浜市中区1-1"},
                    AddressCase{"鹿児島県 鹿児島市山下町１１番１号", 1, "鹿児島県鹿児島市山下町11番1"},
                    // the first suffix that fits ends the names; later ones are taken over
                    AddressCase{"大阪府大阪市北区梅田1", 1, "大阪府大阪市北区梅田1"}));

INSTANTIATE_TEST_SUITE_P(
    CitiesWardsDistricts, RecognizeAddressTest,
    testing::Values(AddressCase{"千代田区丸の内1丁目1番地", 1, "東京都千代田区丸の内1-1"},
                    AddressCase{"千代田区丸の内１丁目１番地", 0, "東京都千代田区丸の内1-1"},
                    AddressCase{"府中市宮西町2-24", 1, "東京都府中市宮西町2-24"},
                    AddressCase{"広島県府中市府川町315", 1, "広島県府中市府川町315"},
                    AddressCase{"京都市中京区", 1, "京都府京都市中京区"},
                    AddressCase{"市川市八幡1", 1, "千葉県市川市八幡1"},
                    AddressCase{"龍ヶ崎市3710", 1, "茨城県龍ヶ崎市3710"},
                    AddressCase{"龍ケ崎市3710", 1, "茨城県龍ケ崎市3710"},
                    // a city must be the whole text up to its suffix
                    AddressCase{"新府中市1", 1, "新府中市1"},
                    // the district's name only outside disc mode
                    AddressCase{"西多摩郡瑞穂町箱根ケ崎2335", 1, "東京都瑞穂町箱根ケ崎2335"},
                    AddressCase{"西多摩郡瑞穂町箱根ケ崎2335", 0, "東京都西多摩郡瑞穂町箱根ケ崎2335"}));

INSTANTIATE_TEST_SUITE_P(
    Isles, RecognizeAddressTest,
    testing::Values(AddressCase{"東京都八丈島八丈町大賀郷2345", 1, "東京都八丈町大賀郷2345"},
                    AddressCase{"東京都八丈島八丈町大賀郷2345", 0, "東京都八丈島八丈町大賀郷2345"},
                    // no second occurrence: read on right after the prefecture
                    AddressCase{"東京都大島町元町1-1", 1, "東京都大島町元町1-1"}));

INSTANTIATE_TEST_SUITE_P(
    BlockNumbers, RecognizeAddressTest,
    testing::Values(AddressCase{"丸の内1-1", 1, "丸の内1-1"}, AddressCase{"丸の内", 1, "丸の内"},
                    AddressCase{" 丸の内 ", 1, " 丸の内 "}, AddressCase{"1234", 1, "1234"},
                    AddressCase{"港区芝公園４－２－８", 1, "東京都港区芝公園4-2-8"},
                    AddressCase{"丸の内1ー1‐2〜3", 1, "丸の内1-1-2-3"},
                    // a dash after no digit is a character of the name
                    AddressCase{"千代田区ー1", 1, "東京都千代田区ー1"},
                    AddressCase{"千代田区丸の内一丁目", 1, "東京都千代田区丸の内一丁目"},
                    AddressCase{"千代田区丸の内1丁目1番2号", 1, "東京都千代田区丸の内1-1番2"},
                    AddressCase{"千代田区丸の内1丁目ビル", 1, "東京都千代田区丸の内1-ビル"},
                    // numbers before 地割 or 条 are names: kept as typed
                    AddressCase{"盛岡市上田１地割５", 1, "岩手県盛岡市上田１地割5"},
                    AddressCase{"旭川市三条通１５丁目", 1, "北海道旭川市三条通15"},
                    AddressCase{"旭川市１条通１５丁目", 1, "北海道旭川市１条通15"}));

INSTANTIATE_TEST_SUITE_P(
    Sapporo, RecognizeAddressTest,
    testing::Values(AddressCase{"札幌市北一条西2丁目", 1, "北海道札幌市北１条西2"},
                    AddressCase{"札幌市北一条西2丁目", 0, "北海道札幌市北一条西2"},
                    AddressCase{"札幌市東区北十条東1丁目", 1, "北海道札幌市東区北１０条東1"},
                    AddressCase{"札幌市中央区南二十条西7丁目", 1, "北海道札幌市中央区南２０条西7"},
                    AddressCase{"札幌市南区真駒内二十三条1", 1, "北海道札幌市南区真駒内２３条1"},
                    AddressCase{"札幌市北区北十一条西4", 1, "北海道札幌市北区北１１条西4"},
                    // numerals before 軒 belong to a name
                    AddressCase{"札幌市西区二十四軒四条3丁目", 1, "北海道札幌市西区二十四軒４条3"},
                    // characters after the block number keep the remembered 丁, which takes
                    // the place of its "-" again
                    AddressCase{"札幌市中央区北1条西2丁目ビル", 1, "北海道札幌市中央区北1条西2丁ビル"},
                    AddressCase{"札幌市中央区北1条西2番地ビル", 1, "北海道札幌市中央区北1条西2番ビル"}));

TEST(RecognizeAddressTest, aDoubleByteCharacterCutAtTheEndIsDropped) {
  ExAddrData item;
  item.TryToRecognizeAsAddress(sj("千代田区丸の内1-1") + "\x93", 1);
  EXPECT_EQ(u8(item.text), "東京都千代田区丸の内1-1");
  item.TryToRecognizeAsAddress(sj("東京") + "\x93", 1);
  EXPECT_EQ(u8(item.text), "東京");
  item.TryToRecognizeAsAddress(sj("札幌市北") + "\x88", 1);
  EXPECT_EQ(u8(item.text), "北海道札幌市北");
  item.TryToRecognizeAsAddress("\x81", 1);
  EXPECT_EQ(item.text, "");
}

TEST(RecognizeAddressTest, aLongTextIsReadWhole) {
  std::string typed = sj("千代田区");
  std::string expected = "東京都千代田区";
  for (int n = 0; n < 2000; ++n) {
    typed += sj("１－");
    expected += "1-";
  }
  expected.pop_back();
  ExAddrData item;
  item.TryToRecognizeAsAddress(typed, 1);
  EXPECT_EQ(u8(item.text), expected);
}

}  // namespace

namespace {

// Arbitrary bytes (cut characters, stray trail bytes, the characters the recognizer reacts to)
// must give an item, never a read outside the text.
TEST(RecognizeAddressTest, arbitraryBytesGiveAnItem) {
  const std::string pieces[] = {sj("札幌市"), sj("東京都"), sj("条"), sj("十"),   sj("二"),
                                sj("丁目"),   sj("番地"),   sj("〒"), sj("八丈"), sj("ー"),
                                sj("１"),     sj("軒"),     "\x81",   "\x82",     "\xA7",
                                "\x4F",       "-",          "1",      " ",        "("};
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (int round = 0; round < 2000; ++round) {
    std::string typed;
    for (std::uint32_t n = next() % 12; n > 0; --n) typed += pieces[next() % std::size(pieces)];
    for (int discMode = 0; discMode < 2; ++discMode) {
      ExAddr addr(typed);
      ASSERT_EQ(addr.DoExtract(discMode), 1);
      ASSERT_EQ(addr.GetSize(), 1u);
      ExAddrData item;
      item.TryToRecognizeAsAddress(typed, discMode);
      EXPECT_LE(item.text.size(), typed.size() * 2 + 16);  // a prefecture added at most
    }
  }
}

}  // namespace
