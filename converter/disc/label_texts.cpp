/*
 * Cuts a label field down to its visible text; normalisedDate builds on that and picks the date
 * form.
 */
#include "disc/label_texts.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace tilewright {

std::string trimmedLabelText(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  text = text.substr(0, text.find('\0'));
  constexpr std::string_view kBlank = " \t\r\n";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

std::string normalisedDate(std::span<const std::uint8_t> bytes) {
  const std::string text = trimmedLabelText(bytes);
  // Only the slash's place decides: index 2 in 04/11/30 gives 2004/11/30, while an empty text
  // falls through to the default.
  if (text.size() >= 3 && text[2] == '/') return "20" + text;
  if (text.size() >= 5 && text[4] == '/') return text;
  return "2001/01/01";
}

}  // namespace tilewright
