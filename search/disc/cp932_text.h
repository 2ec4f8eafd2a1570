#pragma once
// Character-wise helpers over CP932 bytes: a lead byte and its trail byte form one character, so
// a two-byte sequence is only looked for where a character begins.

#include <string>
#include <string_view>

#include "platform/text.h"

namespace discsearch {

using platform::cp932CharLength;

// Byte offset of the first occurrence of the character c, or npos.
inline std::size_t findChar(std::string_view text, std::string_view c) {
  for (std::size_t i = 0; i < text.size(); i += cp932CharLength(text, i)) {
    if (text.substr(i, c.size()) == c) return i;
  }
  return std::string::npos;
}

inline bool replaceFirst(std::string& text, std::string_view from, std::string_view to) {
  const std::size_t at = findChar(text, from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

inline constexpr std::string_view kSmallKe = "\x83\x96";           // ヶ
inline constexpr std::string_view kKatakanaKe = "\x83\x50";        // ケ
inline constexpr std::string_view kHiraganaGa = "\x82\xAA";        // が
inline constexpr std::string_view kKatakanaGa = "\x83\x4B";        // ガ
inline constexpr std::string_view kAza = "\x8E\x9A";               // 字
inline constexpr std::string_view kOaza = "\x91\xE5\x8E\x9A";      // 大字
inline constexpr std::string_view kIdeographicComma = "\x81\x41";  // 、

}  // namespace discsearch
