/*
 * Cuts CP932 text into characters, pieces and fields, and turns the number lists of town entries
 * into plain numbers. Both list parsers reduce their input to tokens of ASCII digits with "-" for
 * a range, and one shared step expands these into values, so the limits on numbers and ranges
 * apply to both alike. Block names are then built from the parsed numbers. The functions keep no
 * state; the parsers and the name builder empty their output vector before filling it.
 */
#include "postal/postal_text.h"

#include <cstdio>

#include "platform/text.h"
#include "postal/postal_database.h"
#include "postal/postal_words.h"

namespace postal {

// The index must lie inside the text and on the first byte of a character; on a trail byte the
// result would be the code of some other character.
unsigned charCode(std::string_view text, std::size_t index) noexcept {
  const auto lead = static_cast<unsigned char>(text[index]);
  if (platform::cp932CharLength(text, index) == 1) return lead;
  return (static_cast<unsigned>(lead) << 8) | static_cast<unsigned char>(text[index + 1]);
}

std::size_t findText(std::string_view text, std::string_view pattern) noexcept {
  // An empty pattern is found at 0 even in an empty text, so splitText has to treat an empty
  // separator separately.
  if (pattern.empty()) return 0;
  for (std::size_t i = 0; i < text.size(); i += platform::cp932CharLength(text, i)) {
    if (text.substr(i, pattern.size()) == pattern) return i;
  }
  return std::string_view::npos;
}

bool startsWithText(std::string_view text, std::string_view pattern) noexcept {
  return text.substr(0, pattern.size()) == pattern;
}

std::vector<std::string> splitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t at = findText(text, separator);
    // An empty separator is found at 0 and removes nothing, so without this test the loop would
    // never end; the whole text becomes the single piece.
    if (at == std::string_view::npos || separator.empty()) break;
    pieces.emplace_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  pieces.emplace_back(text);
  return pieces;
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    // A plain byte search is enough here, because a CP932 trail byte is 0x40 or higher and so
    // never equals a comma. The fields are views into the caller's buffer and last only as long as
    // it does.
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) break;
    fields.push_back(line.substr(0, comma));
    line.remove_prefix(comma + 1);
  }
  fields.push_back(line);
  return fields;
}

// Characters after the second are ignored: "07x" gives 7, while "7" and "a7" give -1.
int twoDigitValue(std::string_view text) noexcept {
  if (text.size() < 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return -1;
  return (text[0] - '0') * 10 + (text[1] - '0');
}

namespace {

// Numbers beyond this are not house or block numbers; a range wider than kMaxRange is damage in
// the data, not a list to spell out one by one.
constexpr unsigned long kMaxNumber = 99999999;
constexpr unsigned long kMaxRange = 10000;

unsigned long leadingValue(std::string_view digits) noexcept {
  unsigned long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Stopping at the first value over the limit keeps the multiplication from overflowing,
    // however many digits follow. Callers recognise the result by its being greater than
    // kMaxNumber.
    if (value > kMaxNumber) return kMaxNumber + 1;
  }
  return value;
}

void tokensToNumbers(const std::vector<std::string>& tokens, std::vector<unsigned>& numbers) {
  for (const std::string& token : tokens) {
    // The search starts at 1, so a leading "-" makes no range: "-5" is read as a single number,
    // gives 0 and is dropped.
    const std::size_t dash = token.find('-', 1);
    if (dash == std::string::npos) {
      const unsigned long value = leadingValue(token);
      if (value != 0 && value <= kMaxNumber) numbers.push_back(static_cast<unsigned>(value));
      continue;
    }
    const unsigned long first = leadingValue(std::string_view(token).substr(0, dash));
    const unsigned long last = leadingValue(std::string_view(token).substr(dash + 1));
    // The order matters: first > last is ruled out before the unsigned subtraction, which would
    // otherwise wrap. "3-5" gives 3, 4, 5; "5-3" and the open "3-" (last is 0) give nothing;
    // "1-10000" still passes with a difference of 9999.
    if (first > last || last > kMaxNumber || last - first >= kMaxRange) continue;
    for (unsigned long n = first; n <= last; ++n) {
      if (n != 0) numbers.push_back(static_cast<unsigned>(n));
    }
  }
}

}  // namespace

}  // namespace postal

// Returns the number of characters removed, not bytes. Whole characters are compared, so a
// double-byte character stays even if its trail byte equals a single-byte member of the set.
int PostalDatabase::StripCharacters(std::string& text, const std::string& set) {
  std::vector<std::string_view> removed;
  for (std::size_t i = 0; i < set.size(); i += platform::cp932CharLength(set, i)) {
    removed.push_back(std::string_view(set).substr(i, platform::cp932CharLength(set, i)));
  }
  std::string kept;
  int count = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = platform::cp932CharLength(text, i);
    const std::string_view character = std::string_view(text).substr(i, length);
    bool inSet = false;
    for (std::string_view candidate : removed) inSet = inSet || candidate == character;
    if (inSet) {
      ++count;
    } else {
      kept.append(character);
    }
    i += length;
  }
  text = std::move(kept);
  return count;
}

// Reads full-width digits up to the first character it does not know. For "（１～３丁目）" the brackets
// and 目 are skipped, ～ becomes "-" and 丁 closes the token "1-3", which gives 1, 2, 3.
void PostalDatabase::ParseNumberList(const std::string& text, std::vector<unsigned>& numbers) {
  numbers.clear();
  std::vector<std::string> tokens;
  std::string token;
  for (std::size_t i = 0; i < text.size(); i += platform::cp932CharLength(text, i)) {
    const unsigned code = postal::charCode(text, i);
    if (code == ' ' || code == 0x8140 || code == 0x8169 || code == 0x816A || code == 0x96DA) continue;
    if (code >= 0x824F && code <= 0x8258) {
      token.push_back(static_cast<char>('0' + (code - 0x824F)));
    } else if (code == 0x8160) {
      token.push_back('-');
    } else if (code == 0x8141 || code == 0x929A) {
      if (!token.empty()) tokens.push_back(std::move(token));
      token.clear();
    } else {
      // An unknown character also discards the token in progress: in "１丁目、２番地" 番 drops the 2, and
      // only 1 remains.
      token.clear();
      break;
    }
  }
  if (!token.empty()) tokens.push_back(std::move(token));
  postal::tokensToNumbers(tokens, numbers);
}

// Unlike ParseNumberList this takes ASCII digits, and other characters are passed over without
// closing the token or ending the parse. Only the half-width or full-width comma separates tokens.
void PostalDatabase::ParseBlockNumbers(const std::string& text, std::vector<unsigned>& numbers) {
  numbers.clear();
  std::vector<std::string> tokens;
  std::string token;
  for (std::size_t i = 0; i < text.size(); i += platform::cp932CharLength(text, i)) {
    const unsigned code = postal::charCode(text, i);
    if ((code >= '0' && code <= '9') || code == '-') {
      token.push_back(static_cast<char>(code));
    } else if (code == 0xA4 || code == 0x8141) {
      if (!token.empty()) tokens.push_back(std::move(token));
      token.clear();
    }
  }
  if (!token.empty()) tokens.push_back(std::move(token));
  postal::tokensToNumbers(tokens, numbers);
}

void PostalDatabase::MakeBlockNames(const std::string& townName, const std::string& secondTownText,
                                    std::vector<std::string>& names) {
  names.clear();
  std::vector<unsigned> numbers;
  ParseBlockNumbers(secondTownText, numbers);
  // "第" and "地割" in CP932.
  const bool ordinal = postal::startsWithText(townName, "\x91\xE6");  // 第
  for (unsigned n : numbers) {
    names.push_back((ordinal ? "\x91\xE6" : "") + std::to_string(n) + postal::words::kChiwari);
  }
}
