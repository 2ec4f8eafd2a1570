#include "shown_name.h"

#include <cstdio>
#include <utility>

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

// Characters that show nothing of their own or change how others show: C1 controls, the line and
// paragraph separators, every format character (bidirectional marks and isolates, zero-width
// spaces and joiners, the byte order mark, soft hyphens, interlinear annotation and tag
// characters), the invisible fillers and the variation selectors.
bool writtenOut(char32_t point) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x0080, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
      {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},
      {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const auto& [first, last] : kRanges)
    if (point >= first && point <= last) return true;
  return false;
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
