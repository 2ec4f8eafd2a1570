/*
 * Steps through CP932 text one whole character at a time. charLength gives the step in bytes, and
 * the searches and trims advance by it from a character start, so a trail byte is not mistaken for
 * a character of its own. Its 0 means the end of the text or a lead byte with nothing after it; a
 * loop has to handle that 0, because adding it would repeat the same position forever.
 */
#include "recognizer/cp932_scan.h"

#include <platform/text.h>

namespace addrscan {

std::size_t charLength(const std::string& text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const std::size_t length = platform::cp932CharLength(text, pos);
  // A lead byte cut off at the end is no character: the scan stops before it.
  return length == 1 && platform::isCp932LeadByte(static_cast<unsigned char>(text[pos])) ? 0 : length;
}

std::size_t findChar(const std::string& text, std::size_t from, const std::string& needle) {
  // compare() would report a match of zero bytes at once, so an empty needle is answered as not
  // found.
  if (needle.empty()) return std::string::npos;
  for (std::size_t pos = from; pos < text.size();) {
    if (text.compare(pos, needle.size(), needle) == 0) return pos;
    std::size_t length = charLength(text, pos);
    if (length == 0) break;
    pos += length;
  }
  return std::string::npos;
}

bool isBlank(const std::string& text, std::size_t pos) {
  if (pos >= text.size()) return false;
  if (text[pos] == ' ') return true;
  return charLength(text, pos) == 2 && static_cast<unsigned char>(text[pos]) == 0x81 &&
         static_cast<unsigned char>(text[pos + 1]) == 0x40;
}

std::string withoutCutCharacter(const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length = charLength(text, pos);
    if (length == 0) break;
    pos += length;
  }
  return text.substr(0, pos);
}

std::string trimTrailingBlanks(const std::string& text) {
  // End of the last non-blank character so far. Scanning forward keeps inner blanks ("A B  " gives
  // 3) and avoids guessing from the back whether 0x40 is "@" or the trail byte of a full-width
  // space.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = charLength(text, pos);
    if (length == 0) length = 1;  // a cut lead byte is kept as typed
    if (!isBlank(text, pos)) end = pos + length;
    pos += length;
  }
  return text.substr(0, end);
}

std::string trimBlanks(const std::string& text) {
  std::size_t start = 0;
  while (isBlank(text, start)) start += charLength(text, start);
  return trimTrailingBlanks(text.substr(start));
}

int fullWidthDigit(const std::string& text, std::size_t pos) {
  if (charLength(text, pos) != 2 || static_cast<unsigned char>(text[pos]) != 0x82) return -1;
  const unsigned char trail = static_cast<unsigned char>(text[pos + 1]);
  // The ten trail bytes are consecutive: 0x82 0x51 gives 2.
  return trail >= 0x4F && trail <= 0x58 ? trail - 0x4F : -1;
}

std::string fullWidthDigitText(int value) {
  // Expects 0 to 9; 3 gives 0x82 0x52.
  return std::string{static_cast<char>(0x82), static_cast<char>(0x4F + value)};
}

}  // namespace addrscan
