#pragma once
// CP932 text handling of the postal database: characters are walked one at a time (a lead byte
// and its trail byte together), so that a search for a double-byte text never matches across the
// boundary of two characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace postal {

// The double-byte code of the character at `index` (lead << 8 | trail), or its single byte.
unsigned charCode(std::string_view text, std::size_t index) noexcept;

// Position of `pattern` in `text` starting at a character boundary, or npos.
std::size_t findText(std::string_view text, std::string_view pattern) noexcept;
inline bool containsText(std::string_view text, std::string_view pattern) noexcept {
  return findText(text, pattern) != std::string_view::npos;
}
bool startsWithText(std::string_view text, std::string_view pattern) noexcept;
// Pieces of `text` between occurrences of `separator`, empty pieces included.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);

// The comma-separated fields of a line; the last runs to the end of the line.
std::vector<std::string_view> splitFields(std::string_view line);

// The value of two leading decimal digits, or -1.
int twoDigitValue(std::string_view text) noexcept;

}  // namespace postal
