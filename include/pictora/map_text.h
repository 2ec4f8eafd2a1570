#pragma once
// The engine's text output: lines of map text whose user-defined characters are drawn from the
// disc's glyphs, every other character by the drawing context's text call with the font,
// colour and alignment the caller selected. A user-defined character is overwritten with the
// full-width space 0x81 0x40 in the caller's text, so the text call leaves its place free.
//
// A glyph lands where the text call puts the character it replaces: a half cell to the right
// per byte before it on its line (horizontal text), on the row the column's line breaking gives
// it (vertical text).

#include <cstdint>
#include <mutex>

#include "pictora/gaiji_glyphs.h"
#include "pictora/text_dc.h"

class ViewPoint;

namespace pictora {

class MapTextOutput {
 public:
  // Both belong to the engine; the lock is its glyph lock.
  MapTextOutput(GaijiGlyphIndex& glyphs, std::mutex& glyphLock) : glyphs_(glyphs), lock_(glyphLock) {}

  // The glyph of code[0], code[1] with its cell's top-left at (x, y), stretched to the cell of the
  // text size. With a view point (the map window's), nothing is drawn when the cell's centre is
  // not on the earth.
  void DrawGlyph(TextDC* dc, int x, int y, const std::uint8_t* code, const GlyphColour* colours, int size,
                 const ViewPoint* view);
  // Lines end at carriage returns and go down one cell height each; the line's reference point
  // is (x, y) by the context's alignment, the glyphs' cells end at y.
  void DrawHorizontalText(TextDC* dc, int x, int y, std::uint8_t* text, int length, int size,
                          const GlyphColour* colours, const ViewPoint* view);
  // Each line is a column one cell wide, the first with its right edge at x, the next ones to its
  // left, each drawn with DT_CENTER | DT_WORDBREAK | DT_NOCLIP from y downwards.
  void DrawVerticalText(TextDC* dc, int x, int y, std::uint8_t* text, int length, int size,
                        const GlyphColour* colours, const ViewPoint* view);

  // The engine's exported text calls: a record {byte 0 not read, length n, n bytes of text}
  // drawn horizontally at `at` in text size 2 with the default colours (the record's
  // user-defined characters are overwritten); an icon glyph of `code` (lead byte high) centred
  // on `centre`, whose 24 x 24 box is returned in `out`.
  void DrawRecordText(TextDC* dc, const Point& at, std::uint8_t* record);
  void DrawIcon(TextDC* dc, const Point& centre, std::uint16_t code, Rect* out);

 private:
  template <class Place>
  void scan(TextDC* dc, std::uint8_t* text, int length, int size, const GlyphColour* colours,
            const ViewPoint* view, Place place);

  GaijiGlyphIndex& glyphs_;
  std::mutex& lock_;
};

}  // namespace pictora
