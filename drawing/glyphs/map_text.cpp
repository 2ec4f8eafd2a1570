#include "pictora/map_text.h"

#include "pictora/view_point.h"

namespace pictora {

namespace {

bool doubleByteLead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }
bool userDefinedLead(std::uint8_t b) { return b >= 0xF0 && b <= 0xFC; }

}  // namespace

void MapTextOutput::DrawGlyph(TextDC* dc, int x, int y, const std::uint8_t* code, const GlyphColour* colours,
                              int size, const ViewPoint* view) {
  const CellSize cell = textCell(size);
  if (view && !view->IsOnTheEarth(Point{x + cell.width / 2, y + cell.height / 2})) return;
  std::lock_guard<std::mutex> hold(lock_);
  glyphs_.DrawGlyph(dc, x, y, code[0], code[1], colours, cell.width, cell.height);
}

// Walks the text line by line. For every user-defined character, place(line index, line start,
// byte offset in the line) gives its glyph's top-left; for every line with output,
// emitLine(line index, line start, line length) draws it.
template <class Place>
void MapTextOutput::scan(TextDC* dc, std::uint8_t* text, int length, int size, const GlyphColour* colours,
                         const ViewPoint* view, Place place) {
  int lineStart = 0, line = 0;
  bool output = false;
  for (int i = 0; i < length;) {
    const std::uint8_t b = text[i];
    if (b == 0x0D) {
      if (output) place.emitLine(line, lineStart, i - lineStart);
      ++line;
      output = false;
      lineStart = ++i;
      continue;
    }
    // A lead byte as the text's last byte has no trail to pair with; the scan never reads past the
    // text's end.
    const bool hasTrail = i + 1 < length;
    if (doubleByteLead(b) && hasTrail) {
      output = true;
      i += 2;
    } else if (userDefinedLead(b)) {
      // Without its trail byte the character has no glyph; it is left out.
      if (hasTrail) {
        const Point at = place.glyphAt(line, lineStart, i - lineStart);
        DrawGlyph(dc, at.x, at.y, text + i, colours, size, view);
        text[i] = 0x81;
        text[i + 1] = 0x40;
      }
      i += 2;
    } else if (b >= 0xFD) {
      i += 2;
    } else {
      output = true;
      ++i;
    }
  }
  if (output) place.emitLine(line, lineStart, length - lineStart);
}

void MapTextOutput::DrawHorizontalText(TextDC* dc, int x, int y, std::uint8_t* text, int length, int size,
                                       const GlyphColour* colours, const ViewPoint* view) {
  const CellSize cell = textCell(size);
  struct Horizontal {
    TextDC* dc;
    std::uint8_t* text;
    int x, y;
    CellSize cell;
    Point glyphAt(int line, int, int offset) const {
      return Point{x + offset * cell.width / 2, y + line * cell.height - cell.height};
    }
    void emitLine(int line, int start, int count) const {
      dc->extTextOut(x, y + line * cell.height, 0, nullptr, reinterpret_cast<const char*>(text + start),
                     static_cast<std::uint32_t>(count), nullptr);
    }
  };
  scan(dc, text, length, size, colours, view, Horizontal{dc, text, x, y, cell});
}

void MapTextOutput::DrawVerticalText(TextDC* dc, int x, int y, std::uint8_t* text, int length, int size,
                                     const GlyphColour* colours, const ViewPoint* view) {
  const CellSize cell = textCell(size);
  struct Vertical {
    TextDC* dc;
    std::uint8_t* text;
    int length;
    int x, y;
    CellSize cell;
    int columnLeft(int line) const { return x - cell.width * (line + 1); }
    Point glyphAt(int line, int start, int offset) const {
      // The row the column's line breaking puts the character on: the rows before it.
      const auto* chars = reinterpret_cast<const char*>(text + start);
      int end = start;
      while (end < length && text[end] != 0x0D) ++end;
      const std::vector<int> rows = dc->rowBreaks(chars, end - start, cell.width);
      int row = 0, at = 0;
      for (int r : rows) {
        if (offset < at + r) break;
        at += r;
        ++row;
      }
      return Point{columnLeft(line), y + row * cell.height};
    }
    void emitLine(int line, int start, int count) const {
      platform::ui::Rect column{columnLeft(line), y, columnLeft(line) + cell.width, y + cell.height};
      dc->drawText(reinterpret_cast<const char*>(text + start), count, &column,
                   DT_CENTER | DT_WORDBREAK | DT_NOCLIP);
    }
  };
  scan(dc, text, length, size, colours, view, Vertical{dc, text, length, x, y, cell});
}

void MapTextOutput::DrawRecordText(TextDC* dc, const Point& at, std::uint8_t* record) {
  DrawHorizontalText(dc, at.x, at.y, record + 2, record[1], 2, defaultGlyphColours().data(), nullptr);
}

void MapTextOutput::DrawIcon(TextDC* dc, const Point& centre, std::uint16_t code, Rect* out) {
  *out = Rect{centre.x - 12, centre.y - 12, centre.x + 12, centre.y + 12};
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  DrawGlyph(dc, centre.x - 8, centre.y - 8, bytes, defaultGlyphColours().data(), 2, nullptr);
}

}  // namespace pictora
