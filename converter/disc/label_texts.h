#pragma once
// The texts a disc context takes from the disc label: the map name and the two short dates.

#include <span>
#include <string>

namespace tilewright {

// The bytes as text (up to a NUL), with blanks, tabs and line breaks removed at both ends.
std::string trimmedLabelText(std::span<const std::uint8_t> bytes);

// A date text as the card files want it: "yy/mm/dd" gains the century "20", "yyyy/mm/dd" stays,
// anything else becomes "2001/01/01".
std::string normalisedDate(std::span<const std::uint8_t> bytes);

}  // namespace tilewright
