// Text operations of the free-text address search: the stem of a town key, house-number
// matching and the other spellings of a town with a number in its name (CP932 bytes).

#include <cstdint>
#include <string>
#include <vector>

#include "cp932_text.h"
#include "disc/disc_searches.h"

using namespace discsearch;

// Works byte by byte: a CP932 trail byte is 0x40 or higher, so it can't be mistaken for a digit,
// bracket or hyphen. While a digit run is open, end stays at its first digit, so a run at the end
// is cut but one inside the name is kept: "AB12C34-5" gives "AB12C". Text that starts with its
// last number gives an empty stem.
std::string AddressStem(const std::string& text) {
  std::size_t end = 0;
  bool inDigits = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char b = text[i];
    if (b == '(' || b == ')' || b == '-') break;
    if (b >= '0' && b <= '9') {
      if (!inDigits) end = i;
      inDigits = true;
    } else {
      end = i + 1;
      inDigits = false;
    }
  }
  std::string stem = text.substr(0, end);
  const std::size_t comma = findChar(stem, kIdeographicComma);
  if (comma != std::string::npos) stem.resize(comma);
  return stem;
}

// Compares hyphen-separated parts as text, so "03" and "3" differ. The side that runs out of parts
// first decides: "3" matches "3-5", but "3-5" doesn't match "3-6". An empty string on either side
// matches.
bool MatchHouseNumber(const std::string& a, const std::string& b) {
  if (a.empty()) return true;
  std::string x = a;
  std::string y = b;
  for (int part = 0; part < 3; ++part) {
    if (x.empty() || y.empty()) return true;
    const std::size_t hx = x.find('-');
    const std::size_t hy = y.find('-');
    if (hx == std::string::npos && hy == std::string::npos) return x == y;
    if (hx == std::string::npos) return y.substr(0, hy) == x;
    if (hy == std::string::npos) return x.substr(0, hx) == y;
    if (x.compare(0, hx, y, 0, hy) != 0) return false;
    x.erase(0, hx + 1);
    y.erase(0, hy + 1);
  }
  // Reached after three equal parts that were each followed by a hyphen; what comes after them
  // isn't compared, so "1-2-3-4" matches "1-2-3-5".
  return true;
}

namespace {

constexpr const char* kKanjiDigits[10] = {"",         "\x88\xEA", "\x93\xF1", "\x8E\x4F", "\x8E\x6C",
                                          "\x8C\xDC", "\x98\x5A", "\x8E\xB5", "\x94\xAA", "\x8B\xE3"};
constexpr const char* kPlaceWords[5] = {"", "\x8F\x5C", "\x95\x53", "\x90\xE7", "\x96\x9C"};  // 十百千万

std::string kanjiNumeral(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  const std::size_t places = digits.size() - 1;
  for (std::size_t k = 0; k < places; ++k) {
    const int digit = digits[k] - '0';
    const std::size_t place = places - k;
    // A one before a place word is left out: 215 becomes the word for two, hundred, ten, then
    // five. The units digit is added after the loop, which is why place is at least 1 here.
    if (digit >= 2) out += kKanjiDigits[digit];
    if (digit != 0 && place <= 4) out += kPlaceWords[place];
  }
  out += kKanjiDigits[digits.back() - '0'];
  return out;
}

std::string fullWidthDigits(std::uint64_t value) {
  std::string out;
  for (const char d : std::to_string(value)) {
    out += '\x82';
    out += static_cast<char>(0x4F + (d - '0'));
  }
  return out;
}

// The digit of a half-width or full-width digit character at i, or -1.
int digitAt(const std::string& text, std::size_t i, std::size_t length) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (length == 1) return b >= '0' && b <= '9' ? b - '0' : -1;
  // For the last byte of the text this reads the string's terminating null, which lies outside the
  // digit range.
  const auto t = static_cast<unsigned char>(text[i + 1]);
  return b == 0x82 && t >= 0x4F && t <= 0x58 ? t - 0x4F : -1;
}

std::vector<std::string> variantsOf(const std::vector<std::string>& spellings, std::string_view from,
                                    std::string_view to) {
  std::vector<std::string> out;
  for (std::string s : spellings) {
    // The result is ignored on purpose of the list's length: a spelling without the searched
    // character is still returned, unchanged.
    replaceFirst(s, from, to);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

std::vector<std::string> MakeNumberSpellings(const std::string& key) {
  std::string text = key;
  bool droppedOaza = false;
  bool dropped = false;
  if (text.compare(0, kOaza.size(), kOaza) == 0) {
    text.erase(0, kOaza.size());
    droppedOaza = dropped = true;
  } else if (text.compare(0, kAza.size(), kAza) == 0) {
    text.erase(0, kAza.size());
    dropped = true;
  }

  std::string kanji;
  std::string wide;
  bool converted = false;
  bool inRun = false;
  std::uint64_t value = 0;
  // Builds two spellings side by side that differ just in how numbers are written. A run is
  // written out when a two-byte character follows it, so digits at the end of the key appear in
  // neither spelling. Hyphens are dropped.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = cp932CharLength(text, i);
    const int digit = digitAt(text, i, length);
    if (digit >= 0) {
      // A run longer than any house number stops growing rather than overflowing.
      if (value < 100000000000000000ull) value = value * 10 + static_cast<std::uint64_t>(digit);
      inRun = true;
    } else if (length == 1) {
      if (text[i] != '-') {
        kanji += text[i];
        wide += text[i];
      }
    } else {
      if (inRun) {
        kanji += kanjiNumeral(value);
        wide += fullWidthDigits(value);
        converted = true;
        inRun = false;
        value = 0;
      }
      kanji.append(text, i, length);
      wide.append(text, i, length);
    }
    i += length;
  }

  std::vector<std::string> list;
  if (converted) {
    list = {kanji, wide};
    // Testing kanji is enough for both spellings, since they share every character outside the
    // numbers. With a match the list grows from two to six: both spellings with the first
    // replacement, then both with the second.
    if (findChar(kanji, kSmallKe) != std::string::npos) {
      for (auto& s : variantsOf({kanji, wide}, kSmallKe, kKatakanaKe)) list.push_back(std::move(s));
      for (auto& s : variantsOf({kanji, wide}, kSmallKe, kHiraganaGa)) list.push_back(std::move(s));
    } else if (findChar(kanji, kHiraganaGa) != std::string::npos) {
      for (auto& s : variantsOf({kanji, wide}, kHiraganaGa, kKatakanaKe)) list.push_back(std::move(s));
      for (auto& s : variantsOf({kanji, wide}, kHiraganaGa, kKatakanaGa)) list.push_back(std::move(s));
    }
  } else if (findChar(kanji, kSmallKe) != std::string::npos) {
    // No number was converted, so kanji and wide are equal and one of them is enough. The list
    // holds the two replaced forms, not the unreplaced one.
    list = variantsOf({kanji}, kSmallKe, kKatakanaKe);
    for (auto& s : variantsOf({kanji}, kSmallKe, kHiraganaGa)) list.push_back(std::move(s));
  } else if (findChar(kanji, kHiraganaGa) != std::string::npos) {
    list = variantsOf({kanji}, kHiraganaGa, kKatakanaKe);
    for (auto& s : variantsOf({kanji}, kHiraganaGa, kKatakanaGa)) list.push_back(std::move(s));
  } else if (dropped) {
    list = {kanji};
  }
  if (droppedOaza) {
    // Runs last so that it reaches every spelling built above; it removes the first remaining kAza
    // from each.
    for (auto& s : list) replaceFirst(s, kAza, "");
  }
  return list;
}
