/*
 * Draws a chunk by walking its records from offset 0 to `used`, checking that each one fits before
 * its fields are used. Background records take two stages: ProjectLineRecord or ProjectAreaRecord
 * appends window points and run lengths to the buffer, then DrawBackgroundRecords draws from these
 * and empties them for the next run. Texts and service records are projected one at a time and go
 * straight to the context. The loops remember the pen or text setting in hand by a key, so code
 * that changes such a setting must reset its key as well.
 */
#include "layer_renderers.h"

#include <array>
#include <cmath>

#include "../engine/pictora_proxy.h"
#include "../window/map_window_thread.h"
#include "pictora/exceptions.h"
#include "record_bytes.h"
#include "terrava/map_info.h"

namespace pictora {

namespace {

using platform::ui::Brush;
using platform::ui::Pen;
using PPoint = platform::ui::Point;
using records::load;

constexpr COLORREF kRgb = 0xFFFFFF;

// The colour entry a style gives at the window's gray index.
const ColourEntry& coloursOf(const PictoraProxy& engine, const DrawStyle* style, int grayIndex) {
  const DrawStyle* s = style ? style : engine.styles().fallbackStyle();
  // The mask keeps the index within 0 to 3: a gray index of 5 reads entry 1.
  return engine.GetColourEntry(s->colour[static_cast<std::size_t>(grayIndex & 3)]);
}

const DrawStyle* styleOfLayer(const MapWindowThread& w, std::uint8_t layer) {
  const ScaleLevel* level = w.currentLevel();
  // The layer number comes from the record data, so it is checked against the level's list;
  // without a level, or past the end of the list, the fallback style serves.
  if (level && layer < level->layerStyles.size()) return level->layerStyles[layer];
  return w.engine().styles().fallbackStyle();
}

// The thinning of a tilted view: whether a test point lies within the ellipse that shrinks
// towards the horizon. Always passes in a flat view or outside a drawing pass.
struct Thinning {
  bool active = false;
  int W = 0, H = 0, Vw = 0, Vh = 0, Vbottom = 0, hz = 0;
  double ratio = 1.0;

  explicit Thinning(MapWindowThread& w) {
    const ViewPoint& vp = w.working().viewPoint;
    active = w.drawingFlag() != 0 && !vp.Is2DNorthUp();
    const Rect wr = w.windowRect(), v = w.visibleRect();
    W = wr.right - wr.left;
    H = wr.bottom - wr.top;
    Vw = v.right - v.left;
    Vh = v.bottom - v.top;
    Vbottom = v.bottom;
    hz = vp.GetHorizontalLine();
    const double ls = w.levelScale();
    // A level scale of 0 would divide by zero; the distances then stay unscaled.
    ratio = ls != 0.0 ? w.working().scale / ls : 1.0;
  }
  // The ellipse is centred at (Vw / 2, Vh) with half axes a and b. With Vw 800, Vh 600, a 1000 and
  // b 400, the point (400, 200) lies exactly on it and passes, while (400, 199) fails.
  bool passes(const PPoint& p, int a, int b) const {
    if (!active) return true;
    // Below the visible rectangle the ellipse does not apply: lines reaching into view from
    // there are drawn.
    if (p.y >= Vbottom) return true;
    const std::int32_t dx = p.x - Vw / 2, dy = p.y - Vh;
    // Squared as unsigned, because a distance above 46340 overflows a signed 32-bit product, which
    // is undefined; the unsigned one wraps.
    const std::int32_t dx2 =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(dx) * static_cast<std::uint32_t>(dx));
    const std::int32_t dy2 =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(dy) * static_cast<std::uint32_t>(dy));
    const std::int32_t a2 =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(a));
    const std::int32_t b2 =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(b) * static_cast<std::uint32_t>(b));
    // An axis of 0 leaves no ellipse and would divide by zero below, so the point fails.
    if (a2 == 0 || b2 == 0) return false;
    return static_cast<double>(dx2) / a2 + static_cast<double>(dy2) / b2 <= 1.0;
  }
  // Scales a distance by the ratio and cuts towards zero: at ratio 1.5, 5 gives 7 and -5 gives -7.
  int t(double v) const { return static_cast<int>(std::trunc(v * ratio)); }
};

PPoint toPoint(const Point& p) { return PPoint{p.x, p.y}; }

PPoint project(MapWindowThread& w, const MapCoord& m, bool flat) {
  Point p;
  if (flat)
    w.VPMapCoord2Point2D(m, &p);
  else
    w.VPMapCoord2Point(&m, &p);
  return toPoint(p);
}

}  // namespace

void LayerRecordBuffer::Allocate(std::uint32_t size) {
  try {
    records_.assign(size, 0);
    // Reserving sets no limit: both vectors can still grow past these sizes.
    points.reserve(kPoints);
    counts.reserve(kCounts);
  } catch (const std::bad_alloc&) {
    throw PictoraException(PictoraException::NoMemory);
  }
}

// Relies on the caller having checked the whole record against the chunk. A dropped record has
// appended nothing, so a caller may ignore the result and go on with the same run.
bool ProjectLineRecord(LayerRecordBuffer& buffer, MapWindowThread& w, const std::uint8_t* record) {
  const int n = load<std::uint16_t>(record + 4);
  const int shape = record[0] & 15;
  const bool flat = w.working().viewPoint.Is2DNorthUp();
  int take = n;
  if (!flat) {
    const Thinning thin(w);
    // Without points there is no last one: index n - 1 would read before the point list.
    if (thin.active && n > 0 && (shape == 6 || shape == 7 || shape == 10 || shape == 12)) {
      const MapCoord first = records::point(record + 8), last = records::point(record + 8 + 8 * (n - 1));
      if (shape == 12) {
        const PPoint p = project(w, first, false);
        // This shape is not dropped when its first point fails; it keeps the first half of its
        // points, 4 out of 9.
        if (!thin.passes(p, 2 * thin.W + thin.Vw / 2, thin.Vh - thin.hz - thin.t(10))) take = n / 2;
      } else {
        // Halved before adding, since the sum of two 32-bit coordinates could overflow. This costs
        // at most one unit: 5 and 7 give 2 + 3 = 5.
        const MapCoord mid{first.x / 2 + last.x / 2, first.y / 2 + last.y / 2};
        const PPoint p = project(w, mid, false);
        // A higher shape number shrinks both axes, so such lines vanish sooner: shape 6 gets W and
        // t(-5), shape 7 gets 6W / 7 and t(-35), shape 10 gets 6W / 10 and t(-125).
        if (!thin.passes(p, 6 * thin.W / shape + thin.Vw / 2, thin.Vh - thin.hz + thin.t(175 - 30 * shape)))
          return false;
      }
    }
  }
  // appendPolylines drops a run of one point, so a single point is entered twice as a polyline of
  // no length.
  if (n == 1) {
    const PPoint p = project(w, records::point(record + 8), flat);
    buffer.points.push_back(p);
    buffer.points.push_back(p);
    buffer.counts.push_back(2);
    return true;
  }
  buffer.appendPolylines(
      take, [&](int i) { return records::point(record + 8 + 8 * i); },
      [&](const MapCoord& m) { return project(w, m, flat); });
  return true;
}

// The points A B C C D E F F give six window points and the counts 3 and 3. Rings of a single
// point are kept, so the counts always add up to the points appended here, which the outline loop
// in DrawBackgroundRecords needs.
void ProjectAreaRecord(LayerRecordBuffer& buffer, MapWindowThread& w, const std::uint8_t* record) {
  const int n = load<std::uint16_t>(record + 4);
  const bool flat = w.working().viewPoint.Is2DNorthUp();
  int run = 0;
  MapCoord prev{};
  for (int i = 0; i < n; ++i) {
    const MapCoord m = records::point(record + 8 + 8 * i);
    // With run at 0 a ring has just been closed, so a third copy of the same point starts the next
    // ring instead of closing an empty one.
    if (i > 0 && run > 0 && m.x == prev.x && m.y == prev.y) {
      // The repeated point closes the ring.
      buffer.counts.push_back(run);
      run = 0;
      continue;
    }
    prev = m;
    buffer.points.push_back(project(w, m, flat));
    ++run;
  }
  if (run > 0) buffer.counts.push_back(run);
}

void DrawBackgroundRecords(LayerRecordBuffer& buffer, TextDC& dc, MapWindowThread& w,
                           const DrawStyle* style) {
  PictoraProxy& engine = w.engine();
  const DrawStyle* s = style ? style : engine.styles().fallbackStyle();
  const ColourEntry& C = coloursOf(engine, s, w.working().grayMode);
  const PatternEntry& P = engine.styles().patternEntry(s->pattern);
  const PenEntry& L = engine.styles().penEntry(s->pen);
  const std::uint8_t* base = buffer.records();
  const std::uint32_t used = buffer.used;
  buffer.reset();

  // The pen in hand, to reuse it: a line pen is keyed by its colour and entry index, the solid
  // outline pen by its colour index alone.
  int penInHand = -1;
  // Colour and pen are at most 15, so line keys end at 255 and outline keys start at 256; the two
  // cannot be confused. Colour 3 with pen 2 is 50, the outline in colour 3 is 259.
  const auto linePenKey = [](int colour, int pen) { return colour << 4 | pen; };
  const auto outlinePenKey = [](int colour) { return 256 + colour; };
  const auto selectPen = [&](int key, const LogPen& pen, COLORREF colour) {
    if (penInHand == key) return;
    dc.selectPen(Pen{static_cast<int>(pen.style), pen.width, w.ConvertColorDark(colour) & kRgb});
    penInHand = key;
  };

  std::uint32_t off = 0;
  while (off < used) {
    // The eight fixed bytes must fit before the point count in them can be read to check the full
    // size.
    records::need(off, 8, used);
    const std::uint8_t* r = base + off;
    const std::uint32_t size = records::need(off, 8 + 8u * load<std::uint16_t>(r + 4), used);
    if ((r[0] & 0x10) == 0) {
      // A run of lines with the same colour and pen: one pen, one PolyPolyline.
      const int colour = r[1] & 15, pen = r[2] & 15;
      // The run starts again at the record just checked, which matches its own colour and pen, so
      // `next` always moves past `off` and the outer loop advances.
      std::uint32_t next = off;
      while (next < used) {
        records::need(next, 8, used);
        const std::uint8_t* q = base + next;
        if ((q[0] & 0x10) != 0 || (q[1] & 15) != colour || (q[2] & 15) != pen) break;
        const std::uint32_t qs = records::need(next, 8 + 8u * load<std::uint16_t>(q + 4), used);
        ProjectLineRecord(buffer, w, q);
        next += qs;
      }
      // Thinning or repeated points may have left nothing of the run to draw.
      if (!buffer.counts.empty()) {
        selectPen(linePenKey(colour, pen), L[static_cast<std::size_t>(pen)],
                  C[static_cast<std::size_t>(colour)]);
        dc.polyPolyline(buffer.points.data(), buffer.counts.data(), static_cast<int>(buffer.counts.size()));
      }
      buffer.reset();
      off = next;
      continue;
    }
    ProjectAreaRecord(buffer, w, r);
    if (!buffer.points.empty()) {
      // The fills get no border of their own. The key is cleared because the pen in hand is
      // replaced without selectPen.
      dc.selectPen(Pen::stock(platform::ui::NULL_PEN));
      penInHand = -1;
      const int count = static_cast<int>(buffer.points.size());
      const auto fill = [&](int f, int c, COLORREF text) {
        // Pattern 0 means no fill; an entry without a brush is filled with the plain colour.
        if (f == 0) return;
        const std::unique_ptr<PatternBrush>& brush = P[static_cast<std::size_t>(f)];
        if (brush) {
          dc.setTextColor(text & kRgb);
          dc.setBkColor(w.ConvertColorFill(C[static_cast<std::size_t>(c)]) & kRgb);
          dc.selectBrush(Brush::patterned(brush->rows));
        } else {
          dc.selectBrush(Brush::solid(w.ConvertColorLight(C[static_cast<std::size_t>(c)]) & kRgb));
        }
        dc.polygon(buffer.points.data(), count);
      };
      // The high halves are filled first and the low halves over them, with the first fill's
      // colour as the pattern's text colour. Bytes 1 and 2 of 0x35 and 0x21 give pattern 2 in
      // colour 3, then pattern 1 in colour 5 with text colour 3.
      fill(r[2] >> 4, r[1] >> 4, C[0]);
      fill(r[2] & 15, r[1] & 15, C[static_cast<std::size_t>(r[1] >> 4)]);
      if (r[0] & 0x80) {
        selectPen(outlinePenKey(r[0] & 15), LogPen{}, C[static_cast<std::size_t>(r[0] & 15)]);
        const PPoint* p = buffer.points.data();
        for (int ring : buffer.counts) {
          if (ring >= 2) dc.polyline(p, ring);
          // Advances for rings too short to draw as well, or the following rings would start at
          // the wrong point.
          p += ring;
        }
      }
    }
    buffer.reset();
    off += size;
  }
  dc.selectPen(Pen::stock(platform::ui::BLACK_PEN));
}

void DrawSymbolRecords(LayerRecordBuffer& buffer, TextDC& dc, MapWindowThread& w, const DrawStyle* style) {
  PictoraProxy& engine = w.engine();
  const std::uint8_t* base = buffer.records();
  const std::uint32_t used = buffer.used;
  const int gray = w.working().grayMode;
  const DrawStyle* current = style;
  const ViewPoint* vp = &w.working().viewPoint;
  const Thinning thin(w);
  int runKey = -1;
  std::array<std::uint8_t, 256> text{};

  std::uint32_t off = 0;
  // A layer marker changes the style, so the next text starts a run of its own.
  while (records::nextCharacterSymbol(base, off, used, [&](std::uint8_t layer) {
    current = styleOfLayer(w, layer);
    runKey = -1;
  })) {
    const std::uint8_t* r = base + off;
    const int length = r[20];
    // Moved on before the thinning tests, so that their `continue` goes to the next record. The
    // length is one byte, at most 255, and fits the text array.
    off += 21u + static_cast<std::uint32_t>(length);
    // A byte of 0xD3 means colour 3, vertical, size 3.
    const int colour = r[1] & 15, size = (r[1] >> 6) & 3;
    const bool vertical = (r[1] & 0x10) != 0;
    const ColourEntry& C = coloursOf(engine, current, gray);
    // Bit 0x20 has no part in colour, size or direction here, so texts that differ only in it
    // share a run.
    const int key = r[1] & 0xDF;
    if (key != runKey) {
      dc.setTextColor(w.ConvertColorText(C[static_cast<std::size_t>(colour)]) & kRgb);
      dc.selectFont(&engine.fonts().font(size));
      dc.setTextAlign(vertical ? (TA_TOP | TA_LEFT) : TA_BOTTOM);
      runKey = key;
    }
    const MapCoord anchor = records::point(r + 4);
    const MapCoord offset = records::point(r + 12);
    Point p;
    w.VPMapCoord2Point(&anchor, &p);
    const PPoint pp{p.x, p.y};
    if (vertical) {
      if (!thin.passes(pp, 2 * thin.W + thin.Vw / 2, thin.Vh - thin.hz - thin.t(5))) continue;
    } else {
      // Longer texts vanish sooner. With H - hz at 400, lengths 8 and 9 both give -(400 * 13) / 40
      // = -130.
      const int d = -((thin.H - thin.hz) * (2 * (length / 2) + 5)) / 40;
      if (!thin.passes(pp, thin.W + thin.Vw / 2, thin.Vh - thin.hz + thin.t(d))) continue;
    }
    // The offset is added in window points after the anchor's projection; the thinning has tested
    // the anchor alone.
    const Point grid = w.LevelGridPoint(offset, anchor.y);
    p.x += grid.x;
    p.y += grid.y;
    // The text output overwrites user-defined characters, so it gets a copy.
    std::copy_n(r + 21, length, text.begin());
    if (vertical)
      engine.DrawVerticalText(&dc, p.x, p.y, text.data(), length, size, C.data(), vp);
    else
      engine.DrawHorizontalText(&dc, p.x, p.y, text.data(), length, size, C.data(), vp);
  }
}

void DrawServiceRecords(LayerRecordBuffer& buffer, TextDC& dc, MapWindowThread& w) {
  PictoraProxy& engine = w.engine();
  const std::uint8_t* base = buffer.records();
  const std::uint32_t used = buffer.used;
  const bool format22 = terrava_getMapInfo(engine.GetMapHandle())->minorVersion >= 2;
  const GlyphColour* colours = defaultGlyphColours().data();
  const int gray = w.working().grayMode;
  const ViewPoint* vp = &w.working().viewPoint;
  dc.setTextAlign(TA_TOP | TA_LEFT);
  dc.selectFont(&engine.fonts().font(2));
  int runColour = -1;

  std::uint32_t off = 0;
  while (off < used) {
    const std::uint8_t* r = base + off;
    if (r[0] == 0x80) {
      off += records::need(off, 2, used);
      // From minor version 2 on, layer markers are stepped over and the default glyph colours stay
      // in use.
      if (!format22) {
        colours = coloursOf(engine, styleOfLayer(w, r[1]), gray).data();
        // The same colour index may mean another colour in the new table.
        runColour = -1;
      }
      continue;
    }
    std::uint32_t size = 20;
    // A record starting with 0 has a variable length, with the extra bytes counted in byte 16; the
    // others take 20 bytes.
    if (r[0] == 0) {
      records::need(off, 17, used);
      size = 17u + r[16];
    }
    off += records::need(off, size, used);
    // Kinds above 1 are checked and stepped over, but not drawn.
    if (r[0] > 1) continue;
    const int c = r[14] & 15;
    if (c != runColour) {
      dc.setTextColor(w.ConvertColorText(colours[c]) & kRgb);
      runColour = c;
    }
    Point p;
    w.VPMapCoord2Point2D(records::point(r + 4), &p);
    // The shift by 8 is made in the flat picture, before VPProjectPoint takes the point into the
    // view.
    p.x -= 8;
    p.y -= 8;
    w.VPProjectPoint(p);
    const std::uint8_t code[2] = {r[12], r[13]};
    // The glyph set goes first; otherwise the two bytes are written as text, unless the first is
    // 0x80 or above 0xEF.
    if (engine.glyphs().FindGlyph(code[0], code[1])) {
      engine.DrawGlyph(&dc, p.x, p.y, code, colours, 2, vp);
    } else if (code[0] < 0x80 || (code[0] >= 0x81 && code[0] <= 0xEF)) {
      dc.extTextOut(p.x, p.y, 0, nullptr, reinterpret_cast<const char*>(code), 2, nullptr);
    }
  }
}

}  // namespace pictora
