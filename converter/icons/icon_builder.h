#pragma once
// Turns the disc's map symbols into the card's icon files: every symbol the converter knows is
// drawn, trimmed, fitted into the nearest icon size and stored in that size's icon set, and the
// symbol icon table records the icon code each symbol gets.

#include <array>
#include <cstdint>

#include "icons/symbol_canvas.h"

namespace tilewright {

class CardFileSet;
class DiscManagement;
class SymbolIconTable;

struct FixedSymbol {
  std::uint16_t code;
  std::int16_t key;  // 99: a composite symbol
};

// The symbols the converter looks for on every disc, in the order they are drawn.
extern const std::array<FixedSymbol, 71> kFixedSymbols;

// Creates the eight icon sets and the palette "QUENPALS" in the card file set (reading the
// card's icon files first when asked, so that icons already there keep their codes) and fills
// them from the disc's symbols. Throws TKException 2 when an icon set exists already, 3 when
// the disc has no symbol colour tables, 1 when the palette or the drawing bitmap cannot be made.
void BuildIconSets(const DiscManagement& disc, CardFileSet& card, SymbolIconTable& table, bool readExisting);

// The palette index nearest to each colour of a disc symbol colour table (entry 0 stays the
// background).
SymbolColourMap MakeSymbolColourMap(const std::array<std::uint32_t, 16>& discColours);

}  // namespace tilewright
