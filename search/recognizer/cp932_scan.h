#pragma once
// Character-wise scanning of CP932 text. A byte-wise search could match across the boundary of a
// double-byte character (trail bytes overlap the lead and ASCII ranges), so every search here
// steps over whole characters.

#include <cstddef>
#include <string>

namespace addrscan {

// Bytes of the character at `pos`: 2 for a double-byte character, 1 for a single byte, 0 for a
// lead byte cut off by the end of the text.
std::size_t charLength(const std::string& text, std::size_t pos);

// First character-aligned occurrence of `needle` at or after the character start `from`.
std::size_t findChar(const std::string& text, std::size_t from, const std::string& needle);

// Space or full-width space (0x8140).
bool isBlank(const std::string& text, std::size_t pos);

// `text` without a lead byte cut off by its end (half a character has no text to read).
std::string withoutCutCharacter(const std::string& text);

std::string trimTrailingBlanks(const std::string& text);
std::string trimBlanks(const std::string& text);

// Full-width digit "０" to "９" at `pos`: its value, else -1.
int fullWidthDigit(const std::string& text, std::size_t pos);
std::string fullWidthDigitText(int value);

}  // namespace addrscan
