#include "support/shared_string.h"

#include <limits>
#include <gtest/gtest.h>

namespace tilewright {

void PrintTo(const SharedString& text, std::ostream* out) { *out << '"' << text.Text() << '"'; }

namespace {

// 日本 in code page 932: two double-byte characters; the second byte of 本 (0x96 0x7B) is not
// special, while that of 表 (0x95 0x5C) is a backslash and that of ソ (0x83 0x5C) too.
constexpr const char* kNihon = "\x93\xfa\x96\x7b";
constexpr const char* kHyou = "\x95\x5c";
constexpr const char* kSo = "\x83\x5c";

TEST(SharedStringTest, CopiesShareOneBlockUntilOneChanges) {
  SharedString a(std::string("map ") + kNihon);
  SharedString b = a;
  EXPECT_TRUE(a.SharesBlockWith(b));
  EXPECT_EQ(a.UseCount(), 2);

  b.Append(kHyou);
  EXPECT_FALSE(a.SharesBlockWith(b));
  EXPECT_EQ(a, (std::string("map ") + kNihon).c_str());
  EXPECT_EQ(b, (std::string("map ") + kNihon + kHyou).c_str());
  EXPECT_EQ(a.UseCount(), 1);

  SharedString c = b;
  c.Erase(0, 4);  // copy on write again
  EXPECT_EQ(b.Length(), 10);
  EXPECT_EQ(c, (std::string(kNihon) + kHyou).c_str());
}

TEST(SharedStringTest, GrowthReservesRoomSoOwnedAppendsStayInPlace) {
  SharedString a("abc");
  a.Append("d");  // reserves twice the needed length
  const char* block = a.Text();
  a.Append("efg");
  EXPECT_EQ(a.Text(), block);
  SharedString b = a;
  b.Replace(0, 1, "X");  // shared now: b gets its own block
  EXPECT_STREQ(a.Text(), "abcdefg");
  EXPECT_STREQ(b.Text(), "Xbcdefg");
  EXPECT_EQ(a.Text(), block);
}

TEST(SharedStringTest, EmptyResultsShareTheStaticEmptyString) {
  const SharedString empty;
  EXPECT_EQ(empty.UseCount(), 0);
  SharedString onlySet("\\ \\\\ ");
  onlySet.Trim(" \\");
  EXPECT_TRUE(onlySet.SharesBlockWith(empty));
  EXPECT_TRUE(SharedString(static_cast<const char*>(nullptr)).SharesBlockWith(empty));
  SharedString erased("ab");
  erased.Erase(0);
  EXPECT_TRUE(erased.SharesBlockWith(empty));
  EXPECT_STREQ(erased.Text(), "");
}

TEST(SharedStringTest, TrimmingBlanksAndBackslashesLeavesTheBareName) {
  SharedString name("\\QRVKDF2\\ ");
  name.Trim(" \\");
  EXPECT_EQ(name, "QRVKDF2");

  // A name ending in ソ must keep the backslash that is its second byte.
  SharedString katakana(std::string("\\") + kSo + "\\");
  katakana.Trim("\\");
  EXPECT_EQ(katakana, kSo);

  SharedString fullWidth(std::string("\x81\x40 x\t\x81\x40"));
  fullWidth.Trim(kBlanks);
  EXPECT_EQ(fullWidth, "x");
}

TEST(SharedStringTest, SearchesNeverMatchInsideADoubleByteCharacter) {
  const SharedString text(std::string(kHyou) + "a\\b" + kNihon);
  EXPECT_EQ(text.FindChar('\\'), 3);  // not byte 1, the second byte of 表
  EXPECT_EQ(text.FindLastChar('\\'), 3);
  EXPECT_EQ(text.FindChar('\0'), -1);
  EXPECT_EQ(text.FindAnyOf("\\b"), 3);
  EXPECT_EQ(text.Find("\x5c"), 3);
  // 0x5C 0x61 does not start at byte 1 as a character.
  EXPECT_EQ(text.Find("\x5c"
                      "a"),
            -1);
  // A double-byte character in a set matches only whole.
  EXPECT_EQ(text.FindAnyOf("\x96\x7b"), 7);
  EXPECT_EQ(SharedString("\x93\x96\x7b").FindAnyOf("\x96\x7b"), -1);
  EXPECT_EQ(text.FindNotOf(kHyou), 2);
  EXPECT_EQ(text.FindLastNotOf(kNihon), 4);
  EXPECT_EQ(text.FindLast(kNihon), 5);
  EXPECT_EQ(text.FindChar('b', 0, 4), -1);
  EXPECT_EQ(text.FindChar('b', 0, 5), 4);
}

TEST(SharedStringTest, PositionsInsideACharacterMoveToItsEdges) {
  const SharedString text(std::string("a") + kNihon + "b");  // a 日 本 b: 0 1-2 3-4 5
  EXPECT_EQ(text.Substring(2, 4), kNihon);                   // start back to 1, end forward to 5
  EXPECT_EQ(text.Substring(0, 2), "a\x93\xfa");
  EXPECT_EQ(text.NextPosition(2), 3);
  EXPECT_TRUE(text.Substring(3, 3).IsEmpty());
  EXPECT_TRUE(SharedString().Substring(0).IsEmpty());

  SharedString inserted = text;
  inserted.Insert(2, "-");
  EXPECT_EQ(inserted, (std::string("a-") + kNihon + "b").c_str());
  SharedString erased = text;
  erased.Erase(2, 3);
  EXPECT_EQ(erased,
            "a\x96\x7b"
            "b");
}

TEST(SharedStringTest, FirstLastAndReplace) {
  SharedString text(std::string(kNihon) + "xy");
  EXPECT_EQ(text.First(), "\x93\xfa");
  EXPECT_EQ(text.Last(), "y");
  text.DropFirst();
  EXPECT_EQ(text, "\x96\x7bxy");
  text.DropLast();
  text.DropLast();
  EXPECT_EQ(text, "\x96\x7b");
  EXPECT_EQ(SharedString(kNihon).Last(), "\x96\x7b");

  SharedString path("a.b.c");
  EXPECT_EQ(path.ReplaceAll(".", ".."), 2);
  EXPECT_EQ(path, "a..b..c");
  path.Replace(1, 3, "/");
  EXPECT_EQ(path, "a/b..c");
}

TEST(SharedStringTest, ConcatenationAndRanges) {
  const SharedString a("ab");
  EXPECT_EQ(a + "cd", "abcd");
  EXPECT_EQ("x" + a, "xab");
  EXPECT_EQ(a + a, "abab");
  const char range[] = {'p', 'q', '\0', 'r'};
  EXPECT_EQ(SharedString(range, range + 4), "pq");
  SharedString self("ab");
  self.Append(self);
  EXPECT_EQ(self, "abab");
  self.Insert(1, self.Text() + 2);
  EXPECT_EQ(self, "aabbab");
}

TEST(SharedStringTest, BufferTakesItsLengthFromTheNul) {
  SharedString shared("old text");
  SharedString other = shared;
  char* buffer = other.GetBuffer(16);
  std::snprintf(buffer, 17, "%s", "new");
  other.ReleaseBuffer();
  EXPECT_EQ(other.Length(), 3);
  EXPECT_EQ(shared, "old text");
}

TEST(SharedStringTest, DecimalValue) {
  EXPECT_EQ(DecimalValue(SharedString("\x81\x40"
                                      "2001\x94\x4e")),
            2001);  // 　2001年
  EXPECT_EQ(DecimalValue(SharedString("ab12")), 0);
  EXPECT_EQ(DecimalValue(SharedString(" 12/5")), 12);
  EXPECT_EQ(DecimalValue(SharedString("\t7\t")), 7);
  EXPECT_EQ(DecimalValue(SharedString("")), 0);
  // Too many digits for int: detected, never wrapped into a small or negative value.
  EXPECT_EQ(DecimalValue(SharedString("2147483647")), 2147483647);
  EXPECT_EQ(DecimalValue(SharedString("2147483648")), std::numeric_limits<int>::max());
  EXPECT_EQ(DecimalValue(SharedString("99999999999/1/1")), std::numeric_limits<int>::max());
}

TEST(SharedStringTest, SplitAtFirstDelimiter) {
  SharedString text("2004/03-15");
  EXPECT_EQ(SplitAtFirst(text, "-/"), "2004");
  EXPECT_EQ(text, "03-15");
  EXPECT_EQ(SplitAtFirst(text, "-/"), "03");
  EXPECT_EQ(SplitAtFirst(text, "-/"), "15");
  EXPECT_TRUE(text.IsEmpty());
  // A double-byte delimiter is matched whole, never by a second byte.
  SharedString dbcs(std::string(kHyou) + "\\x");
  EXPECT_EQ(SplitAtFirst(dbcs, "\\"), kHyou);
  EXPECT_EQ(dbcs, "x");
}

}  // namespace
}  // namespace tilewright
