/*
 * Compares the records that symbols and texts serialise to with bytes written out by hand. Names
 * and texts can change on the way: characters are replaced or dropped, overlong text is cut and an
 * odd length is padded with a zero. The tests therefore follow both the length field and the bytes
 * after it, and also check how angles and font sizes are reduced to one byte each.
 */
#include "primitives/point_primitives.h"

#include <gtest/gtest.h>

#include <string>

#include "primitive_fixture.h"
#include "primitives/primitive_pools.h"

namespace tilewright::testing {
namespace {

// Arguments keep their deduced types on the way to the constructor, so a bare number would arrive
// as an int; callers spell out the narrower types.
template <class T, class... Args>
PrimitivePtr make(Args&&... args) {
  return PrimitivePtr(createPooled<T>(std::forward<Args>(args)...));
}

ByteVector bytes(std::string_view text) { return ByteVector(text.begin(), text.end()); }

ByteVector concat(ByteVector head, ByteVector const& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The first two arguments stay out of the record; the last is written high byte first, 0xABCD as
// 0xAB, 0xCD.
TEST(PointPrimitives, SymbolRecord) {
  PrimitivePtr symbol = make<KDF2Symbol>(std::uint16_t(0x1234), std::uint16_t(0xE1), std::uint8_t(0),
                                         std::uint8_t(255), std::uint16_t(0xABCD));
  EXPECT_EQ(symbol->typeCode(), 97);
  EXPECT_EQ(recordOf(*symbol), (ByteVector{0, 255, 0xAB, 0xCD}));
}

TEST(PointPrimitives, NamedSymbolNamesAreAdjustedAndPaddedToEvenLength) {
  // A full stop and "<" are dropped, "=" becomes ":", and a comma, ";", ">" and the pair 0x81 0x47
  // each become a carriage return. The literal is broken after \x47 because the hex escape would
  // otherwise take the following e as another digit.
  struct Case {
    std::string name;
    std::string written;
  } const cases[] = {
      {"A.B=C", "AB:C"},
      {"a,b;c>d\x81\x47"
       "e<f",
       "a\rb\rc\rd\re"
       "f"},
      {"", ""},
      {"XYZ", "XYZ"},
      // 0x88 0x81 is one character; the 0x81 that ends it is no full-width semicolon with 0x47.
      {"\x88\x81\x47", "\x88\x81\x47"},
  };
  for (Case const& c : cases) {
    PrimitivePtr named =
        make<KDF2NamedSymbol>(std::uint16_t(100), std::uint16_t(0xE7), std::uint8_t(3), std::uint8_t(4),
                              std::uint16_t(0x0102), std::uint16_t(0x0304), c.name.data(), c.name.size());
    // Rounds up to an even number: 3 gives 4, and 4 stays 4. The padding zero is counted in the
    // two length bytes.
    std::size_t even = (c.written.size() + 1) / 2 * 2;
    ByteVector expected =
        concat({3, 4, 1, 2, 3, 4, std::uint8_t(even >> 8), std::uint8_t(even)}, bytes(c.written));
    if (c.written.size() % 2) expected.push_back(0);
    EXPECT_EQ(named->typeCode(), 99);
    EXPECT_EQ(recordOf(*named), expected) << c.name;
  }
  // A null name has to be written as an empty one, with length 0 and no name bytes, even though a
  // length of 5 is passed.
  PrimitivePtr unnamed =
      make<KDF2NamedSymbol>(std::uint16_t(100), std::uint16_t(0xE7), std::uint8_t(3), std::uint8_t(4),
                            std::uint16_t(1), std::uint16_t(2), nullptr, 5);
  EXPECT_EQ(recordOf(*unnamed), (ByteVector{3, 4, 0, 1, 0, 2, 0, 0}));
}

TEST(PointPrimitives, HorizontalTextsCarryTheAttachedFlagAndAnEvenLength) {
  PrimitivePtr text = make<KDF2Text>(std::uint16_t(5), std::uint16_t(0xE1), std::uint8_t(10),
                                     std::uint8_t(20), "abc", std::size_t{3}, false);
  EXPECT_EQ(text->typeCode(), 65);
  EXPECT_EQ(recordOf(*text), (ByteVector{10, 20, 0, 4, 'a', 'b', 'c', 0}));
  PrimitivePtr lines = make<KDF2MultiLineText>(std::uint16_t(5), std::uint16_t(0xE1), std::uint8_t(1),
                                               std::uint8_t(2), "a\rbc", std::size_t{4}, true);
  EXPECT_EQ(lines->typeCode(), 66);
  EXPECT_EQ(recordOf(*lines), (ByteVector{1, 2, 0x40, 4, 'a', '\r', 'b', 'c'}));
}

TEST(PointPrimitives, TextsTooLongForTheLengthByteEndAtTheLastWholeCharacter) {
  // Padding 255 bytes to an even length would need 256, more than the length byte holds, so the
  // last x goes.
  std::string singles(255, 'x');
  PrimitivePtr text = make<KDF2Text>(std::uint16_t(5), std::uint16_t(0xE1), std::uint8_t(0), std::uint8_t(0),
                                     singles.data(), singles.size(), false);
  ByteVector record = recordOf(*text);
  EXPECT_EQ(record.size(), 4u + 254u);
  EXPECT_EQ(record[3], 254);

  // 126 double-byte characters, one single byte, then a double-byte character across byte 254.
  std::string mixed;
  for (int i = 0; i < 126; ++i) mixed += "\x82\xA0";
  // The text is now 252 + 1 + 2 = 255 bytes. A cut at 254 would halve the last character, so the
  // text ends after 253 bytes and a zero fills it to 254.
  mixed += "y\x82\xA2";
  PrimitivePtr cut = make<KDF2AngledText>(std::uint16_t(5), std::uint16_t(0xE1), std::uint8_t(0),
                                          std::uint8_t(0), mixed.data(), mixed.size(), false, false, 0, 0);
  record = recordOf(*cut);
  ASSERT_EQ(record.size(), 6u + 254u);
  EXPECT_EQ(record[5], 254);
  EXPECT_EQ(record[6 + 252], 'y');
  EXPECT_EQ(record[6 + 253], 0);
}

TEST(PointPrimitives, AngledTextRecord) {
  PrimitivePtr text = make<KDF2AngledText>(std::uint16_t(5), std::uint16_t(0xE2), std::uint8_t(7),
                                           std::uint8_t(8), "ab-", std::size_t{3}, true, false, 91, 10);
  EXPECT_EQ(text->typeCode(), 67);
  // Horizontal and attached; 91 degrees stored as 45; size 10 as 12; the hyphen stays.
  EXPECT_EQ(recordOf(*text), (ByteVector{7, 8, 0xC0, 45, 12, 4, 'a', 'b', '-', 0}));
}

TEST(PointPrimitives, AngledTextAnglesAndFontSizes) {
  struct Case {
    int angle;
    std::uint8_t stored;
  } const angles[] = {{0, 0}, {359, 179}, {360, 0}, {725, 2}, {-90, 135}, {-1, 179}};
  // Angles are brought into 0 to 359 and halved to fit a byte: 725 becomes 5 and then 2, -90
  // becomes 270 and then 135.
  for (Case const& c : angles) {
    KDF2AngledText text(1, 1, 0, 0, "", 0, false, false, c.angle, 0);
    EXPECT_EQ(bytesOf(text)[3], c.stored) << c.angle;
  }
  struct Size {
    int in;
    std::uint8_t out;
  } const sizes[] = {{-3, 0},  {0, 0},   {1, 8},   {8, 8},   {9, 12},  {12, 12},
                     {13, 16}, {16, 16}, {17, 22}, {22, 22}, {23, 16}, {40, 16}};
  // Sizes go up to the next of 8, 12, 16 and 22; the ones tested above 22 fall back to 16, and 0
  // or less gives 0.
  for (Size const& s : sizes) EXPECT_EQ(KDF2AngledText::quantiseFontSize(s.in), s.out) << s.in;
}

TEST(PointPrimitives, VerticalTextsTurnDashesIntoVerticalLines) {
  // "-", then the long-vowel mark, horizontal bar, hyphen and full-width hyphen-minus, then a
  // character whose trail byte is 0x81 followed by "[" (not a long-vowel mark).
  std::string text = std::string("a-b") + "\x81\x5B\x81\x5C\x81\x5D\x81\x7C" + "\x88\x81\x5B";
  PrimitivePtr vertical = make<KDF2AngledText>(std::uint16_t(5), std::uint16_t(0xE2), std::uint8_t(0),
                                               std::uint8_t(0), text.data(), text.size(), false, true, 0, 0);
  // Each dash gives way to a line of the same byte width, so the text keeps its 3 + 8 + 3 = 14
  // bytes and needs no padding.
  std::string expected = std::string("a|b") + "\x81\x62\x81\x62\x81\x62\x81\x62" + "\x88\x81\x5B";
  ByteVector record = recordOf(*vertical);
  EXPECT_EQ(record[2], 0);  // vertical, not attached
  EXPECT_EQ(ByteVector(record.begin() + 6, record.begin() + 6 + expected.size()), bytes(expected));
}

}  // namespace
}  // namespace tilewright::testing
