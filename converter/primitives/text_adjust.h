#pragma once
// The changes the handheld needs in code page 932 texts of symbols and texts. They walk the
// text character by character, so a trail byte is never taken for a character of its own.

#include <string>
#include <string_view>

namespace tilewright {

// A facility name: "," ";" ">" and the full-width semicolon become carriage returns, "=" becomes
// ":", and "." and "<" are removed.
std::string adjustFacilityName(std::string_view text);

// A vertical text: the long-vowel mark, the horizontal bar, the hyphen and the full-width
// hyphen-minus become the full-width vertical line, and "-" becomes "|".
std::string adjustVerticalText(std::string_view text);

// The longest head of the text of at most maxBytes bytes that ends between characters.
std::string_view cutAtCharacter(std::string_view text, std::size_t maxBytes);

}  // namespace tilewright
