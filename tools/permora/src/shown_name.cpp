#include "shown_name.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <cstdio>

namespace permora {
namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at `at` and its code point; 0 when the byte there
// starts none (overlong forms and surrogates included).
std::size_t decode(const std::string& text, std::size_t at, char32_t& point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size() || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(byte(i))) return 0;
    point = (point << 6) | (byte(i) & 0x3F);
  }
  return length;
}

// Characters that look like another or like nothing, with no property of their own that says so.
bool looksLikeAnother(char32_t point) {
  switch (point) {
    // A braille cell without dots: a blank.
    case 0x2800:
    // The corner brackets around a shown name.
    case 0x300C:
    case 0x300D:
    case 0xFF62:
    case 0xFF63:
      return true;
    default:
      return false;
  }
}

bool isLetter(UChar32 c) {
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

// Whether the character passes for "/", "." or a run of them ("..", "//"): Unicode's data on
// characters that look alike, as ICU gives it (the skeleton of the character's compatibility form,
// which takes a full-width "／" or a small "﹒" to the plain one first), shows it as nothing but
// slashes and full stops. Letters of a script stay although they look so (the katakana "ノ", the
// ideograph "丿"): writing them out would write out the words they spell. Where ICU cannot tell,
// the character passes for one.
bool passesForSlashesOrDots(UChar32 c) {
  static const USpoofChecker* const checker = [] {
    UErrorCode error = U_ZERO_ERROR;
    USpoofChecker* opened = uspoof_open(&error);
    return U_SUCCESS(error) ? opened : nullptr;
  }();
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* compatible = unorm2_getNFKCInstance(&error);
  if (!checker || U_FAILURE(error)) return true;
  UChar character[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(character, length, c);
  UChar normal[32], skeleton[128];
  const int32_t normalLength = unorm2_normalize(compatible, character, length, normal, 32, &error);
  const int32_t skeletonLength =
      U_SUCCESS(error) ? uspoof_getSkeleton(checker, 0, normal, normalLength, skeleton, 128, &error) : 0;
  if (U_FAILURE(error)) return true;
  if (skeletonLength == 0 || isLetter(c)) return false;
  for (int32_t i = 0; i < skeletonLength; ++i)
    if (skeleton[i] != u'/' && skeleton[i] != u'.') return false;
  return true;
}

// Characters that show nothing of their own, look like another or change how others show: every
// character the Unicode standard has a font show nothing for (format characters such as the
// bidirectional marks, zero-width spaces and joiners, fillers, variation selectors, tags), controls,
// every blank but the plain space, line and paragraph separators, marks drawn over the character
// before them, and code points with no character yet or one of private use, whose look no one can
// tell.
bool writtenOut(char32_t point) {
  const auto c = static_cast<UChar32>(point);
  if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
      return true;
    default:
      break;
  }
  constexpr std::uint8_t kOverlay = 1;  // the canonical combining class of marks drawn over a character
  return u_getCombiningClass(c) == kOverlay || looksLikeAnother(point) || passesForSlashesOrDots(c);
}

void appendEscape(std::string& shown, const char* format, unsigned value) {
  char escaped[16];
  std::snprintf(escaped, sizeof escaped, format, value);
  shown += escaped;
}

}  // namespace

std::string writtenOutName(const std::string& name) {
  std::string shown;
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F)
        appendEscape(shown, "\\x%02x", byte);
      else if (byte == '\\')
        shown += "\\\\";  // doubled, so that no name can spell out an escape it does not hold
      else
        shown += name[at];
      ++at;
      continue;
    }
    char32_t point = 0;
    const std::size_t length = decode(name, at, point);
    if (length == 0) {
      appendEscape(shown, "\\x%02x", byte);
      ++at;
    } else {
      if (writtenOut(point))
        appendEscape(shown, point > 0xFFFF ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(point));
      else
        shown.append(name, at, length);
      at += length;
    }
  }
  return shown;
}

std::string shownName(const std::string& name) { return "「" + writtenOutName(name) + "」"; }

}  // namespace permora
