/*
 * Tests a cursor that reads big-endian numbers from a range of bytes and calls a policy when a
 * read or move would leave it. The policy here throws the name it was given, and failureOf turns
 * that into a string, so that one comparison checks both that a call failed and which name it
 * reported. Calls without an offset move the position, while those with one leave it alone.
 */
#include "platform/byte_cursor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The caller's own exception, naming what was read, as the libraries' policies throw theirs.
struct ShortRead {
  std::string what;
};

// The name is kept as a bare pointer, so it must outlive the cursor; the tests pass string
// literals.
struct ThrowShortRead {
  const char* what;
  [[noreturn]] void operator()() const { throw ShortRead{what}; }
};

using Cursor = platform::ByteCursor<ThrowShortRead>;

// Bytes 4 to 6 have their top bit set and the others do not, so the choice of offset gives
// positive or negative values at every width.
constexpr std::array<std::uint8_t, 8> kBytes{0x12, 0x34, 0x56, 0x78, 0x80, 0xFF, 0xFE, 0x7F};

Cursor cursor(std::span<const std::uint8_t> bytes = kBytes, const char* what = "test table") {
  return Cursor(bytes, {what});
}

// The name the policy was given when the call failed, or "" when it did not fail.
template <class Call>
std::string failureOf(Call call) {
  // An exception of another type passes through and fails the test.
  try {
    call();
  } catch (const ShortRead& e) {
    return e.what;
  }
  return "";
}

TEST(ByteCursor, ReadsBigEndianValuesOfOneToFourBytesAndMovesPastThem) {
  Cursor c = cursor();
  EXPECT_EQ(c.u8(), 0x12u);
  EXPECT_EQ(c.u16(), 0x3456u);
  EXPECT_EQ(c.position(), 3u);
  c.seek(0);
  EXPECT_EQ(c.u24(), 0x123456u);
  // The position is 3 after the 24-bit read, so this takes bytes 3 to 6 and leaves one of the
  // eight.
  EXPECT_EQ(c.u32(), 0x7880FFFEu);
  EXPECT_EQ(c.remaining(), 1u);
  // Reads at an offset leave the position alone.
  EXPECT_EQ(c.u32(0), 0x12345678u);
  // Bytes 6 and 7 are the last two: a read may end exactly at the end.
  EXPECT_EQ(c.u16(6), 0xFE7Fu);
  EXPECT_EQ(c.position(), 7u);
}

struct SignedCase {
  const char* name;
  std::size_t offset;
  int bytes;
  std::int32_t expected;
};

class ByteCursorSigned : public ::testing::TestWithParam<SignedCase> {};

// Each case is read twice: at an offset through a const cursor, then from the position, which must
// move on by the value's width.
TEST_P(ByteCursorSigned, SignExtendsFromTheValuesOwnTopBit) {
  const SignedCase& s = GetParam();
  const Cursor c = cursor();
  switch (s.bytes) {
    case 1:
      EXPECT_EQ(c.i8(s.offset), s.expected);
      break;
    case 2:
      EXPECT_EQ(c.i16(s.offset), s.expected);
      break;
    case 3:
      EXPECT_EQ(c.i24(s.offset), s.expected);
      break;
    default:
      EXPECT_EQ(c.i32(s.offset), s.expected);
      break;
  }
  Cursor moving = cursor();
  moving.seek(s.offset);
  switch (s.bytes) {
    case 1:
      EXPECT_EQ(moving.i8(), s.expected);
      break;
    case 2:
      EXPECT_EQ(moving.i16(), s.expected);
      break;
    case 3:
      EXPECT_EQ(moving.i24(), s.expected);
      break;
    default:
      EXPECT_EQ(moving.i32(), s.expected);
      break;
  }
  EXPECT_EQ(moving.position(), s.offset + static_cast<std::size_t>(s.bytes));
}

// The expected values are the unsigned ones less 2 to the power of the width. SmallNegative24
// reads 0xFFFE7F, which is 16776831, and less 16777216 that is -385.
INSTANTIATE_TEST_SUITE_P(
    Values, ByteCursorSigned,
    ::testing::Values(SignedCase{"Positive8", 0, 1, 0x12}, SignedCase{"Negative8", 4, 1, -128},
                      SignedCase{"Negative16", 5, 2, -2}, SignedCase{"Positive16", 0, 2, 0x1234},
                      // 24-bit values: 0x80FFFE is negative although bit 31 of the word is clear.
                      SignedCase{"Negative24", 4, 3, 0x80FFFE - 0x1000000},
                      SignedCase{"SmallNegative24", 5, 3, -385}, SignedCase{"Positive24", 1, 3, 0x345678},
                      SignedCase{"Negative32", 4, 4, -2130706817},
                      SignedCase{"Positive32", 0, 4, 0x12345678}),
    [](const ::testing::TestParamInfo<SignedCase>& info) { return info.param.name; });

TEST(ByteCursor, NoReadOrMoveLeavesTheBytesAndTheFailureNamesWhatWasRead) {
  const std::array<std::uint8_t, 3> three{1, 2, 3};
  Cursor c = cursor(three, "DPAT2 quad table");
  c.seek(2);
  // One byte is left at position 2, and a 16-bit read needs two.
  EXPECT_EQ(failureOf([&] { c.u16(); }), "DPAT2 quad table");
  EXPECT_EQ(c.position(), 2u) << "a failed read does not move";
  EXPECT_EQ(failureOf([&] { c.u32(0); }), "DPAT2 quad table");
  EXPECT_EQ(failureOf([&] { c.u24(1); }), "DPAT2 quad table");
  EXPECT_EQ(failureOf([&] { c.u8(3); }), "DPAT2 quad table");
  // The failed reads have left the position at 2, so this would move to 4, past the end at 3.
  EXPECT_EQ(failureOf([&] { c.skip(2); }), "DPAT2 quad table");
  EXPECT_EQ(failureOf([&] { c.seek(4); }), "DPAT2 quad table");
  EXPECT_EQ(failureOf([&] { c.bytes(2); }), "DPAT2 quad table");
  // Offsets near the top of size_t must not wrap round into the bytes.
  EXPECT_EQ(failureOf([&] { c.at(SIZE_MAX, 2); }), "DPAT2 quad table");
  // A plain sum of offset and length would wrap to 0 here, and to 1 in the call above, and seem to
  // fit.
  EXPECT_EQ(failureOf([&] { c.at(1, SIZE_MAX); }), "DPAT2 quad table");
  // The end itself is a position; the last byte can be read.
  EXPECT_EQ(failureOf([&] { c.seek(3); }), "");
  EXPECT_EQ(c.u8(2), 3u);
  // n records of `each` bytes, without overflowing n * each.
  c.seek(0);
  EXPECT_EQ(failureOf([&] { c.expect(1, 3); }), "");
  EXPECT_EQ(failureOf([&] { c.expect(2, 2); }), "DPAT2 quad table");
  // The product would wrap to 0 and seem to fit in the three bytes.
  EXPECT_EQ(failureOf([&] { c.expect(SIZE_MAX / 2 + 1, 2); }), "DPAT2 quad table");
}

TEST(ByteCursor, ASubRangeIsACursorOfItsOwnBoundedByItsLength) {
  const Cursor whole = cursor();
  Cursor part = whole.sub(2, 3);
  EXPECT_EQ(part.size(), 3u);
  EXPECT_EQ(part.position(), 0u);
  EXPECT_EQ(part.u24(), 0x567880u);
  EXPECT_EQ(failureOf([&] { part.u8(); }), "test table") << "the byte after the range is not the range's";
  // The offset counts from the start of the part, not from its position, which is at its end by
  // now: byte 1 of the part is byte 3 of the whole.
  EXPECT_EQ(part.sub(1, 2).u16(0), 0x7880u);
  EXPECT_EQ(failureOf([&] { whole.sub(6, 3); }), "test table");
  EXPECT_EQ(failureOf([&] { whole.sub(9, 0); }), "test table");
  // An empty range may begin at the end, 8, but not beyond it, as 9 did above.
  EXPECT_EQ(whole.sub(8, 0).size(), 0u);
}

TEST(ByteCursor, CopiesAndViewsBytesInPlace) {
  Cursor c = cursor();
  std::array<std::uint8_t, 3> out{};
  // Skipping one byte and copying three leaves the position at 4, where the view below begins.
  c.skip(1).copy(out.data(), out.size());
  EXPECT_EQ(out, (std::array<std::uint8_t, 3>{0x34, 0x56, 0x78}));
  const auto view = c.bytes(2);
  // The same address shows that the view refers to the caller's bytes and holds no copy.
  EXPECT_EQ(view.data(), kBytes.data() + 4);
  EXPECT_EQ(c.position(), 6u);
  const std::vector<std::uint8_t> none;
  Cursor empty = cursor(none);
  // Copying nothing is allowed even where there is nothing to read.
  EXPECT_EQ(failureOf([&] { empty.copy(out.data(), 0); }), "");
  EXPECT_EQ(failureOf([&] { empty.u8(); }), "test table");
}

}  // namespace
