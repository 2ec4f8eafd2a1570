#include "recognizer/ex_addr.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "recognizer_test_text.h"

using recognizertest::sj;
using recognizertest::u8;

namespace {

struct ExtractCase {
  const char* typed;  // UTF-8
  int discMode;
  int kind;
  const char* text;  // UTF-8
};

class DoExtractTest : public testing::TestWithParam<ExtractCase> {};

TEST_P(DoExtractTest, appendsOneItemOfTheRightKind) {
  const ExtractCase& c = GetParam();
  ExAddr addr(sj(c.typed));
  EXPECT_EQ(addr.DoExtract(c.discMode), 1);
  ASSERT_EQ(addr.GetSize(), 1u);
  EXPECT_EQ(addr[0].kind, c.kind);
  EXPECT_EQ(u8(addr[0].text), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoExtractTest,
    testing::Values(
        // postal mark: everything after it, trailing blanks and the first "-" gone
        ExtractCase{"〒123-4567", 0, 2, "1234567"}, ExtractCase{"〒１２３-４５６７　 ", 1, 2, "1234567"},
        ExtractCase{"住所〒100-0005", 0, 2, "1000005"},
        // digits with brackets and hyphens: 3, 5, 7 digits a postal code, 6, 8, 9, 10 a telephone
        ExtractCase{"(03)1234-5678", 0, 1, "0312345678"},
        ExtractCase{"０３（１２３４）５６７８", 0, 0, "03（1234）5678"}, ExtractCase{"123-45", 0, 2, "12345"},
        ExtractCase{"  123  ", 0, 2, "123"}, ExtractCase{"123-4567", 1, 2, "1234567"},
        ExtractCase{"123456", 0, 1, "123456"}, ExtractCase{"０３１２３４５６７８", 0, 1, "0312345678"},
        ExtractCase{"12", 0, 0, "12"}, ExtractCase{"1234", 0, 0, "1234"}, ExtractCase{"1234", 1, 0, "1234"},
        // more than 10 digits is no telephone number
        ExtractCase{"03-1234-56789", 0, 0, "03-1234-56789"},
        ExtractCase{"090-1234-56789", 1, 0, "090-1234-56789"},
        // no digits at all is neither (not an empty telephone number)
        ExtractCase{"()-", 0, 0, "()-"}, ExtractCase{"", 0, 0, ""}, ExtractCase{"　", 1, 0, "　"},
        // any other character makes it an address
        ExtractCase{"12a", 0, 0, "12a"}, ExtractCase{"電話03-1234-5678", 0, 0, "電話03-1234-5678"},
        // outside disc mode an address is taken as typed (digits already ASCII), in disc mode it is
        // normalised
        ExtractCase{"千代田区丸の内１丁目１番地", 0, 0, "千代田区丸の内1丁目1番地"},
        ExtractCase{"千代田区丸の内１丁目１番地", 1, 0, "東京都千代田区丸の内1-1"}));

TEST(ExAddrTest, storesFullWidthDigitsAsAscii) {
  EXPECT_EQ(u8(ExAddr(sj("港区芝公園４－２－８")).GetText()), "港区芝公園4－2－8");
}

TEST(ExAddrTest, aFullWidthDigitIsOnlyReplacedOnACharacterBoundary) {
  // 撃 is 0x8C 0x82; with "O" (0x4F) after it the bytes 0x82 0x4F spell "０" across two characters.
  EXPECT_EQ(u8(ExAddr(sj("撃O")).GetText()), "撃O");
}

TEST(ExAddrTest, thePostalMarkIsOnlyFoundOnACharacterBoundary) {
  // 香 is 0x8D 0x81 and the half-width ｧ is 0xA7: the bytes 0x81 0xA7 of "〒" across characters.
  ExAddr addr(sj("香ｧ123"));
  addr.DoExtract(0);
  ASSERT_EQ(addr.GetSize(), 1u);
  EXPECT_EQ(addr[0].kind, ExAddrData::kAddress);
  EXPECT_EQ(u8(addr[0].text), "香ｧ123");
}

TEST(ExAddrTest, eachExtractionAppendsAnItem) {
  ExAddr addr("123-4567");
  addr.DoExtract(0);
  addr.DoExtract(1);
  ASSERT_EQ(addr.GetSize(), 2u);
  EXPECT_EQ(addr.GetAt(1).text, "1234567");
  EXPECT_THROW(addr.GetAt(2), std::out_of_range);
}

TEST(ExAddrTest, aDoubleByteCharacterCutAtTheEndIsNotReadPast) {
  const std::string whole = sj("千代田区丸の内1-1");
  ExAddr addr(whole + "\x93");
  EXPECT_EQ(addr.GetText(), whole);
  addr.DoExtract(1);
  addr.DoExtract(0);
  EXPECT_EQ(u8(addr[0].text), "東京都千代田区丸の内1-1");
  EXPECT_EQ(addr[1].text, whole);

  ExAddr phone("03-1234-5678\x82");
  phone.DoExtract(0);
  EXPECT_EQ(phone[0].kind, ExAddrData::kTelephone);
  EXPECT_EQ(phone[0].text, "0312345678");

  ExAddr mark(sj("〒123") + "\x82");
  mark.DoExtract(0);
  EXPECT_EQ(mark[0].kind, ExAddrData::kPostalCode);
  EXPECT_EQ(mark[0].text, "123");
}

class PostalProbe : public ExAddr {
 public:
  PostalProbe() : ExAddr("") {}
  using ExAddr::IsPostNo;
  using ExAddr::IsPostOrPhone;
};

TEST(ExAddrTest, isPostNoDropsTrailingBlanksAndTheFirstHyphen) {
  PostalProbe probe;
  std::string out;
  EXPECT_EQ(probe.IsPostNo(sj("123-4567 　"), out), 1);
  EXPECT_EQ(out, "1234567");
  EXPECT_EQ(probe.IsPostNo("12-34-56", out), 1);
  EXPECT_EQ(out, "1234-56");
  EXPECT_EQ(probe.IsPostNo("1234567", out), 1);
  EXPECT_EQ(out, "1234567");
}

TEST(ExAddrTest, isPostOrPhoneLeavesTheItemAloneWhenItRefuses) {
  PostalProbe probe;
  ExAddrData item(ExAddrData::kAddress, "kept");
  EXPECT_EQ(probe.IsPostOrPhone("1234", item), 0);
  EXPECT_EQ(item.text, "kept");
  EXPECT_EQ(probe.IsPostOrPhone("(0)12 345-678", item), 0);  // a blank inside refuses
  EXPECT_EQ(probe.IsPostOrPhone(" (0)12-345-678 ", item), 1);
  EXPECT_EQ(item.kind, ExAddrData::kTelephone);
  EXPECT_EQ(item.text, "012345678");
}

}  // namespace
