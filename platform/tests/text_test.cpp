#include "platform/text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct RoundTrip {
  const char* name;
  std::string cp932;
  std::string utf8;
};

class TextRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(TextRoundTrip, ConvertsBothWays) {
  const RoundTrip& c = GetParam();
  EXPECT_EQ(platform::cp932ToUtf8(c.cp932), c.utf8);
  EXPECT_EQ(platform::utf8ToCp932(c.utf8), c.cp932);
}

INSTANTIATE_TEST_SUITE_P(
    Cp932, TextRoundTrip,
    ::testing::Values(
        RoundTrip{"Empty", "", ""}, RoundTrip{"Ascii", "Map C:\\DATA~1", "Map C:\\DATA~1"},
        RoundTrip{"Hiragana", "\x82\xA0\x82\xA2", "\xE3\x81\x82\xE3\x81\x84"},                   // あい
        RoundTrip{"Kanji", "\x93\x8C\x8B\x9E\x93\x73", "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD"},  // 東京都
        RoundTrip{"HalfWidthKatakana", "\xB1\xB2\xDD", "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBE\x9D"},  // ｱｲﾝ
        // A trail byte in the ASCII range must not be taken for a character of its own.
        RoundTrip{"TrailByteBackslash",
                  "\x95\x5C"
                  "A",
                  "\xE8\xA1\xA8"
                  "A"},  // 表A
        RoundTrip{"PassThroughBytes", std::string("a\x80") + "b\xA0",
                  "a\xC2\x80"
                  "b\xC2\xA0"},
        // 0x80 as a trail byte belongs to its double-byte character.
        RoundTrip{"TrailByte80", "\x83\x80\xA0", "\xE3\x83\xA0\xC2\xA0"},  // ム + 0xA0
        RoundTrip{"Mixed",
                  "\x82\xA0\x80"
                  "1\xB1\x93\x8C",
                  "\xE3\x81\x82\xC2\x80"
                  "1\xEF\xBD\xB1\xE6\x9D\xB1"}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST(Text, BadInputThrowsInvalidArgument) {
  EXPECT_THROW(platform::cp932ToUtf8("ab\x82"), std::invalid_argument);            // truncated
  EXPECT_THROW(platform::cp932ToUtf8("\xFD"), std::invalid_argument);              // not CP932
  EXPECT_THROW(platform::cp932ToUtf8("\x85\x40"), std::invalid_argument);          // unassigned
  EXPECT_THROW(platform::utf8ToCp932("\xE3\x81"), std::invalid_argument);          // truncated
  EXPECT_THROW(platform::utf8ToCp932("\xFF"), std::invalid_argument);              // not UTF-8
  EXPECT_THROW(platform::utf8ToCp932("\xF0\x9F\x98\x80"), std::invalid_argument);  // no CP932 form
  // A good conversion after a failed one starts from a clean state.
  EXPECT_EQ(platform::cp932ToUtf8("\x82\xA0"), "\xE3\x81\x82");
}

TEST(Text, LossyConversionsReplaceOnlyTheBadCharacters) {
  // Unassigned pair, stray byte, a lead byte before a non-trail byte, and a truncated end.
  EXPECT_EQ(platform::cp932ToUtf8Lossy("a\x85\x40"
                                       "b\xFD"
                                       "c\x81 d\x82"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD d\xEF\xBF\xBD");
  EXPECT_EQ(platform::cp932ToUtf8Lossy("\x82\xA0\x80"), "\xE3\x81\x82\xC2\x80");
  // No CP932 form, a broken sequence, and a stray continuation byte.
  EXPECT_EQ(platform::utf8ToCp932Lossy("\xE3\x81\x82\xF0\x9F\x98\x80x\xE3\x81y\x80z"), "\x82\xA0?x?y?z");
  EXPECT_EQ(platform::utf8ToCp932Lossy("\xC2\xA0"), "\xA0");
}

struct StepCase {
  const char* name;
  std::string text;
  std::vector<std::size_t> characters;  // the byte length of each character in turn
};

class Cp932Stepping : public ::testing::TestWithParam<StepCase> {};

TEST_P(Cp932Stepping, StepsCharacterByCharacterAndNeverLeavesTheText) {
  const StepCase& c = GetParam();
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < c.text.size(); i += found.back())
    found.push_back(platform::cp932CharLength(c.text, i));
  EXPECT_EQ(found, c.characters);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, Cp932Stepping,
    ::testing::Values(StepCase{"Empty", "", {}}, StepCase{"Ascii", "ab", {1, 1}},
                      StepCase{"Kanji", "\x93\x8C\x8B\x9E", {2, 2}},
                      // A trail byte in the ASCII range is not a character of its own.
                      StepCase{"AsciiTrailByte",
                               "\x95\x5C"
                               "A",
                               {2, 1}},
                      StepCase{"LeadRangeEdges", "\x81\x40\x9F\x40\xE0\x40\xFC\x40", {2, 2, 2, 2}},
                      StepCase{"NoLeadJustOutsideTheRanges", "\x80\xA0\xDF\xFD\xFF", {1, 1, 1, 1, 1}},
                      StepCase{"HalfWidthKatakana", "\xB1\xDD", {1, 1}},
                      // A lead byte whose trail the text lost stands alone.
                      StepCase{"LeadCutOffAtTheEnd", "a\x82", {1, 1}},
                      StepCase{"LeadAfterALeadIsATrail", "\x82\x82\x82", {2, 1}},
                      StepCase{"LoneLead", "\xE0", {1}}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

TEST(Text, PrefixLengthNeverSplitsADoubleByteCharacter) {
  const std::string text =
      "A\x82\xA0"
      "B";  // A あ B
  EXPECT_EQ(platform::cp932PrefixLength(text, 0), 0u);
  EXPECT_EQ(platform::cp932PrefixLength(text, 1), 1u);
  EXPECT_EQ(platform::cp932PrefixLength(text, 2), 1u);
  EXPECT_EQ(platform::cp932PrefixLength(text, 3), 3u);
  EXPECT_EQ(platform::cp932PrefixLength(text, 100), 4u);
  // Half-width katakana are single bytes; a dangling lead byte at the end counts as one.
  EXPECT_EQ(platform::cp932PrefixLength("\xB1\xB2", 1), 1u);
  EXPECT_EQ(platform::cp932PrefixLength("A\x82", 2), 2u);
}

TEST(Text, CompareNoCaseAsciiFoldsToUpperCase) {
  EXPECT_EQ(platform::compareNoCaseAscii("Settings", "SETTINGS"), 0);
  EXPECT_LT(platform::compareNoCaseAscii("abc", "ABD"), 0);
  EXPECT_GT(platform::compareNoCaseAscii("abc", "AB"), 0);
  // Upper-case folding puts letters before '_' (0x5F), as the registry orders names.
  EXPECT_LT(platform::compareNoCaseAscii("a", "_"), 0);
  // Bytes above 0x7F compare unsigned and are not folded.
  EXPECT_GT(platform::compareNoCaseAscii("\xE0", "z"), 0);
  EXPECT_NE(platform::compareNoCaseAscii("\xE0", "\xC0"), 0);
}

}  // namespace
