// The mount table's reader over the seed corpus of its fuzz target and over names made from a fixed
// seed, heavy in the bytes that matter to it: blanks, tabs, newlines, backslashes and what looks
// like their escapes, the other white space, "-" and bytes beyond ASCII.
#include "mount_info_property.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace {

std::string faultOf(std::string_view input) {
  return fuzz::mountInfoFault(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(MountInfoProperty, HoldsForTheSeedCorpus) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(faultOf(input), "") << entry.path();
    ++seeds;
  }
  EXPECT_GT(seeds, 0) << "no seeds in " << FUZZ_CORPUS;
}

TEST(MountInfoProperty, HoldsForMadeNames) {
  static constexpr std::string_view kPieces[] = {
      " ",     "\t",           "\n",       "\\",   "\v",
      "\f",    "\r",           "-",        " - ",  "\\040",
      "\\134", "\\0",          "\\7777",   "/",    "a",
      "Y",     "tmpfs",        "shared:1", "0",    "7",
      "\x85",  "\xe2\x80\xae", "\xff",     "\xc3", std::string_view("\0", 1),
  };
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1), length(0, 24);
  for (int made = 0; made < 5000; ++made) {
    std::string input;
    for (std::size_t n = length(random); n > 0; --n) input += kPieces[piece(random)];
    const std::string fault = faultOf(input);
    ASSERT_EQ(fault, "") << "input #" << made;
  }
}

}  // namespace
