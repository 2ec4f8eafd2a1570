/*
 * Rewrites or shortens code page 932 text one whole character at a time. Both adjusting functions
 * hand rewrite a rule that appends the replacement for one character, or nothing to drop it, while
 * cutAtCharacter only measures and returns a view into the caller's bytes.
 */
#include "primitives/text_adjust.h"

#include <cstdint>

#include "platform/text.h"

namespace tilewright {

namespace {

template <class Replace>
std::string rewrite(std::string_view text, Replace replace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = platform::cp932CharLength(text, i);
    replace(text.substr(i, n), out);
    // Progress rests on cp932CharLength giving at least 1.
    i += n;
  }
  return out;
}

constexpr std::string_view kFullWidthSemicolon = "\x81\x47";
constexpr std::string_view kFullWidthVerticalLine = "\x81\x62";
constexpr std::string_view kDashes[] = {"\x81\x5B", "\x81\x5C", "\x81\x5D", "\x81\x7C"};

}  // namespace

std::string adjustFacilityName(std::string_view text) {
  return rewrite(text, [](std::string_view c, std::string& out) {
    if (c == "," || c == ";" || c == ">" || c == kFullWidthSemicolon) {
      out.push_back('\r');
    } else if (c == "=") {
      out.push_back(':');
    } else if (c != "." && c != "<") {
      // "." and "<" match no branch and so disappear.
      out.append(c);
    }
  });
}

std::string adjustVerticalText(std::string_view text) {
  return rewrite(text, [](std::string_view c, std::string& out) {
    if (c == "-") {
      out.push_back('|');
      return;
    }
    for (std::string_view dash : kDashes) {
      if (c == dash) {
        out.append(kFullWidthVerticalLine);
        return;
      }
    }
    out.append(c);
  });
}

std::string_view cutAtCharacter(std::string_view text, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t n = platform::cp932CharLength(text, end);
    // A character that would cross the limit is left out whole: three two-byte characters with
    // maxBytes 5 give 4 bytes.
    if (end + n > maxBytes) break;
    end += n;
  }
  return text.substr(0, end);
}

}  // namespace tilewright
