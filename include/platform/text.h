#pragma once
// Disc, card and postal-database texts stay CP932 bytes in std::string; they become UTF-8 only
// at the widget boundary. Conversion goes through iconv ("CP932"); 0x80 and 0xA0 pass through as
// single bytes.

#include <string>
#include <string_view>

#include "platform/platform_export.h"

namespace platform {

// CP932 lead bytes: 0x81-0x9F and 0xE0-0xFC.
constexpr bool isCp932LeadByte(unsigned char c) noexcept {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Bytes of the character that starts at text[i] (i < text.size()): 2 for a lead byte with its
// trail byte, otherwise 1, also for a lead byte cut off at the text's end, which stands alone.
// Stepping through a text by this never splits a character nor leaves the text.
constexpr std::size_t cp932CharLength(std::string_view text, std::size_t i) noexcept {
  return isCp932LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// Length of the longest prefix of `text` of at most `maxBytes` bytes that does not split a
// double-byte character.
PLATFORM_EXPORT std::size_t cp932PrefixLength(std::string_view text, std::size_t maxBytes) noexcept;

// Throws std::invalid_argument on bytes that are not CP932 (resp. UTF-8 without a CP932 form).
PLATFORM_EXPORT std::string cp932ToUtf8(std::string_view cp932);
PLATFORM_EXPORT std::string utf8ToCp932(std::string_view utf8);

// For display and typed input, where a bad character must not lose the rest of the text: what
// cannot be converted becomes U+FFFD (resp. '?'), one per character.
PLATFORM_EXPORT std::string cp932ToUtf8Lossy(std::string_view cp932);
PLATFORM_EXPORT std::string utf8ToCp932Lossy(std::string_view utf8);

// Case-insensitive comparison of ASCII letters only (as the file system and registry compare).
PLATFORM_EXPORT int compareNoCaseAscii(std::string_view a, std::string_view b) noexcept;

}  // namespace platform
