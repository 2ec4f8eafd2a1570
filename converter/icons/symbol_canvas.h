#pragma once
// Drawing disc symbols into an 8-bit bitmap of palette indexes and cutting icons out of it.
// Index 255 is the background: every pixel that a symbol does not set.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "icons/dib_section.h"

namespace tilewright {

struct DiscGlyph;
struct DiscGlyphSet;
struct DiscCompositeSymbol;

// Palette index per disc colour key 0..15; entry 0 is the background.
using SymbolColourMap = std::array<std::uint8_t, 16>;

inline constexpr std::uint8_t kIconBackground = 0xFF;
// Where a symbol's base glyph is drawn on the 64 x 48 drawing bitmap.
inline constexpr int kSymbolX = 24;
inline constexpr int kSymbolY = 16;

// The colour of a key; none for a key beyond the map, which is not drawn at all.
std::optional<std::uint8_t> KeyColour(const SymbolColourMap& map, int key);

// Sets the pixels of the glyph's set bits (most significant bit leftmost), clipped to the
// bitmap.
void DrawGlyph(DibSection& canvas, const DiscGlyph& glyph, int x, int y, std::uint8_t colour);
// The base glyph at (24, 16) in its key's colour, then each further part moved by its steps
// (x grows by the x step, y shrinks by the y step, both summed from the base).
void DrawComposite(DibSection& canvas, const DiscGlyphSet& set, const DiscCompositeSymbol& symbol,
                   const SymbolColourMap& map);

struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom included
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// The rows and columns that hold a pixel other than the background; none for a blank bitmap.
std::optional<PixelRect> TrimDrawing(const DibSection& canvas);

// A width x height icon around the trimmed drawing: half the extra columns (rounded down) to the
// left and the rest to the right, likewise rows above and below; rows top first. Pixels beyond
// the bitmap are background.
std::vector<std::uint8_t> PlaceIcon(const DibSection& canvas, const PixelRect& drawing, int width,
                                    int height);

}  // namespace tilewright
