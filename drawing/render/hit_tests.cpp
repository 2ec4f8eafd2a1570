/*
 * Finds which records of a layer buffer lie under a screen point. Each of the three functions
 * walks packed records of varying length, projects a record to the screen and tests the point
 * against its box or region. They return 1 if anything was hit and go on to the end of the buffer,
 * so with a result pointer the last record hit is the one reported. Symbols and backgrounds may be
 * followed by an information record, which readInformation measures and, on a hit, copies into the
 * result.
 */
#include "hit_tests.h"

#include <QPolygon>
#include <algorithm>
#include <cstring>

#include "../engine/pictora_proxy.h"
#include "../window/map_window_thread.h"
#include "layer_renderers.h"
#include "record_bytes.h"

namespace pictora {

namespace {

using records::load;

// Left and top belong to the rectangle, right and bottom do not, so 10 to 26 holds 16 pixels and
// adjoining boxes share none.
bool contains(const Rect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

Rect moved(const Rect& r, int dx, int dy) {
  return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The name of a layer as the engine lists it.
std::string nameOf(const PictoraProxy& engine, std::uint8_t layer) {
  std::string name;
  engine.GetLayerName(layer, name);
  return name;
}

void putName(SearchResult& out, std::uint8_t layer, const std::uint8_t* name, std::uint8_t length) {
  out.kind = SearchResult::kName;
  out.layer = layer;
  out.nameLength = length;
  // Bytes beyond length keep what an earlier hit left there, so the name ends at nameLength.
  std::copy_n(name, length, out.name.begin());
}

// The size of the information record at `off`; with `out`, its detail goes into the result: a
// name (kind 0) as kind 1 of the information layer, a code pair (kind 1) as kind 2, any other
// kind none.
std::uint32_t readInformation(const std::uint8_t* base, std::uint32_t off, std::uint32_t used,
                              std::uint8_t infoLayer, SearchResult* out) {
  // The size depends on bytes inside the record, so the check grows in steps: the kind first, then
  // the fixed part, then the whole.
  records::need(off, 1, used);
  const std::uint8_t* r = base + off;
  if (r[0] == 1) {
    records::need(off, 6, used);
    if (out) {
      out->kind = SearchResult::kCodePair;
      out->codeA = load<std::uint16_t>(r + 2);
      out->codeB = load<std::uint16_t>(r + 4);
    }
    return 6;
  }
  records::need(off, 3, used);
  // Byte 2 holds the length of what follows the three leading bytes; a length of 5 gives 8 bytes.
  const std::uint32_t size = records::need(off, 3u + r[2], used);
  if (out) {
    if (r[0] == 0)
      putName(*out, infoLayer, r + 3, r[2]);
    else
      out->kind = SearchResult::kNone;
  }
  return size;
}

}  // namespace

int HitServiceRecords(LayerRecordBuffer& buffer, int x, int y, MapWindowThread& w, SearchResult* out) {
  PictoraProxy& engine = w.engine();
  const std::uint8_t* base = buffer.records();
  const std::uint32_t used = buffer.used;
  std::uint8_t layer = 0;
  int hit = 0;
  std::uint32_t off = 0;
  while (off < used) {
    const std::uint8_t* r = base + off;
    // A two-byte marker sets the layer for all records after it, up to the next marker.
    if (r[0] == 0x80) {
      off += records::need(off, 2, used);
      layer = r[1];
      continue;
    }
    std::uint32_t size = 20;
    if (r[0] == 0) {
      // The name length sits in byte 16, so 17 bytes must be there before it is read. A name of 6
      // bytes makes a record of 23.
      records::need(off, 17, used);
      size = 17u + r[16];
    }
    off += records::need(off, size, used);
    const MapCoord position = records::point(r + 4);
    Point q;
    w.MapCoord2Point2D(position, &q);
    w.ProjectPoint(q);
    // Without a glyph the target is a square of 16 pixels centred on the point. The glyph's bounds
    // below are shifted by the same 8, so both share one cell.
    Rect box{q.x - 8, q.y - 8, q.x + 8, q.y + 8};
    if (engine.glyphs().FindGlyph(r[12], r[13])) {
      Rect ink;
      engine.glyphs().GetGlyphBounds(r[12], r[13], &ink);
      box = moved(ink, q.x - 8, q.y - 8);
    }
    if (!contains(box, x, y)) continue;
    hit = 1;
    if (!out) continue;
    out->position = position;
    out->box = box;
    out->layerName = nameOf(engine, layer);
    if (r[0] == 0) {
      putName(*out, layer, r + 17, r[16]);
    } else if (r[0] == 1) {
      out->kind = SearchResult::kCodePair;
      out->codeA = load<std::uint16_t>(r + 16);
      out->codeB = load<std::uint16_t>(r + 18);
    } else {
      // A sort without detail: nothing of an earlier hit stays behind.
      out->kind = SearchResult::kNone;
    }
  }
  return hit;
}

int HitSymbolRecords(LayerRecordBuffer& buffer, int x, int y, MapWindowThread& w, SearchResult* out) {
  PictoraProxy& engine = w.engine();
  const std::uint8_t* base = buffer.records();
  const std::uint32_t used = buffer.used;
  const std::uint8_t infoLayer = engine.GetInformationLayer();
  int hit = 0;
  std::uint32_t off = 0;
  while (records::nextCharacterSymbol(base, off, used, [](std::uint8_t) {})) {
    const std::uint8_t* r = base + off;
    // The text length is the last byte of a 21-byte head, so text of 4 bytes puts the next read 25
    // bytes on.
    const int length = r[20];
    off += 21u + static_cast<std::uint32_t>(length);
    // Only symbols flagged with information have an information record behind them.
    const bool informed = (r[1] & 0x20) != 0;
    const MapCoord anchor = records::point(r + 4);
    Point q;
    w.MapCoord2Point2D(anchor, &q);
    const Point grid = w.LevelGridPoint(records::point(r + 12), anchor.y);
    q.x += grid.x;
    q.y += grid.y;
    w.ProjectPoint(q);
    Rect ink{0, 0, 16, 16};
    // A glyph code takes two bytes. Only the first character of the text is looked up, so the rest
    // of a longer text is not part of the target.
    if (length >= 2 && engine.glyphs().FindGlyph(r[21], r[22]))
      engine.glyphs().GetGlyphBounds(r[21], r[22], &ink);
    const int width = ink.right - ink.left, height = ink.bottom - ink.top;
    const bool vertical = (r[1] & 0x10) != 0;
    const int left = vertical ? q.x - ink.left - 16 : q.x - ink.left;
    const int top = vertical ? q.y - ink.top : q.y - ink.top - 16;
    const Rect box{left, top, left + width, top + height};
    const bool here = contains(box, x, y);
    if (here) {
      hit = 1;
      if (out) {
        out->position = anchor;
        out->box = box;
        out->layerName = nameOf(engine, infoLayer);
        out->kind = SearchResult::kNone;
      }
    }
    // The information record is read on a miss too, since its size is needed to reach the next
    // symbol; the null result then keeps the earlier hit intact.
    if (informed) off += readInformation(base, off, used, infoLayer, here ? out : nullptr);
  }
  return hit;
}

int HitBackgroundRecords(LayerRecordBuffer& buffer, int x, int y, MapWindowThread& w, SearchResult* out) {
  PictoraProxy& engine = w.engine();
  const std::uint8_t* base = buffer.records();
  const std::uint32_t used = buffer.used;
  const std::uint8_t infoLayer = engine.GetInformationLayer();
  int hit = 0;
  std::uint32_t off = 0;
  while (off < used) {
    records::need(off, 8, used);
    const std::uint8_t* r = base + off;
    // An 8-byte head is followed by 8 bytes for each counted point: 3 points make 32 bytes.
    off += records::need(off, 8 + 8u * load<std::uint16_t>(r + 4), used);
    // The buffer's point list is scratch space for one area at a time, so it is reset before and
    // after use to keep corners of different areas apart.
    buffer.reset();
    ProjectAreaRecord(buffer, w, r);
    QPolygon polygon;
    polygon.reserve(static_cast<int>(buffer.points.size()));
    for (const platform::ui::Point& p : buffer.points) polygon << QPoint(p.x, p.y);
    buffer.reset();
    // With the odd-even rule a part enclosed twice by the outline counts as outside, so a hole
    // drawn that way gives no hit.
    const QRegion region(polygon, Qt::OddEvenFill);
    const bool here = region.contains(QPoint(x, y));
    if (here) {
      hit = 1;
      if (out) {
        // An area is described by its region, so the box of an earlier hit is cleared.
        out->box = Rect{};
        out->region = region;
        out->layerName = nameOf(engine, infoLayer);
        out->kind = SearchResult::kNone;
      }
    }
    if (r[0] & 0x40) off += readInformation(base, off, used, infoLayer, here ? out : nullptr);
  }
  return hit;
}

}  // namespace pictora
