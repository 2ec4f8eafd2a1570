/*
 * Turns one-bit glyphs into palette indexes on a canvas and cuts the result out as a centred icon.
 * Drawing touches only the pixels of set bits, so later parts lie over earlier ones; trimming then
 * finds the box around everything that is not background, and placing copies that box with its
 * margins.
 */
#include "icons/symbol_canvas.h"

#include <algorithm>

#include "disc/disc_management.h"

namespace tilewright {

std::optional<std::uint8_t> KeyColour(const SymbolColourMap& map, int key) {
  if (key < 0 || key >= static_cast<int>(map.size())) return std::nullopt;
  return map[static_cast<std::size_t>(key)];
}

void DrawGlyph(DibSection& canvas, const DiscGlyph& glyph, int x, int y, std::uint8_t colour) {
  for (int row = 0; row < 16; ++row) {
    // Two bytes make a row, high byte first: 0x80 0x01 gives 0x8001, which sets columns 0 and 15.
    const unsigned bits = static_cast<unsigned>(glyph.image[static_cast<std::size_t>(2 * row)]) << 8 |
                          glyph.image[static_cast<std::size_t>(2 * row + 1)];
    for (int column = 0; column < 16; ++column) {
      if (bits & (0x8000u >> column)) canvas.SetPixel(x + column, y + row, colour);
    }
  }
}

void DrawComposite(DibSection& canvas, const DiscGlyphSet& set, const DiscCompositeSymbol& symbol,
                   const SymbolColourMap& map) {
  int x = kSymbolX;
  int y = kSymbolY;
  bool base = true;
  for (const DiscCompositePart& part : symbol.parts) {
    if (!base) {
      // Steps add up even past a part that is not drawn: (4, 3) and then (2, -1) put the parts at
      // (28, 13) and (30, 14).
      x += part.xStep;
      y -= part.yStep;
    }
    base = false;
    // The disc decoder has checked every part's glyph; a stale index is simply not drawn.
    const auto colour = KeyColour(map, part.key);
    if (colour && part.glyph < set.glyphs.size()) DrawGlyph(canvas, set.glyphs[part.glyph], x, y, *colour);
  }
}

std::optional<PixelRect> TrimDrawing(const DibSection& canvas) {
  std::optional<PixelRect> rect;
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      if (canvas.Pixel(x, y) == kIconBackground) continue;
      if (!rect) {
        rect = PixelRect{x, y, x, y};
        continue;
      }
      rect->left = std::min(rect->left, x);
      rect->right = std::max(rect->right, x);
      // Rows are scanned downwards, so the first pixel found fixes the top and the latest one the
      // bottom.
      rect->bottom = y;
    }
  }
  return rect;
}

std::vector<std::uint8_t> PlaceIcon(const DibSection& canvas, const PixelRect& drawing, int width,
                                    int height) {
  // A drawing 5 wide from column 26 in a 10-wide icon starts at 26 - 2 = 24, leaving 2 columns to
  // the left and 3 to the right.
  const int left = drawing.left - (width - drawing.Width()) / 2;
  const int top = drawing.top - (height - drawing.Height()) / 2;
  std::vector<std::uint8_t> icon;
  icon.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) icon.push_back(canvas.Pixel(left + x, top + y, kIconBackground));
  }
  return icon;
}

}  // namespace tilewright
