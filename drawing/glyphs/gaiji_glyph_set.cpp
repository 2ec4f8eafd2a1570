/*
 * Stores user-defined glyphs as 16 by 16 one-bit cells in a bitmap laid out by lead and trail
 * byte, and draws or measures them. The loaders take parsed records or raw table blocks; both end
 * in storeGlyph and storeComposite, which also enter the code in the caller's code table. A
 * composite lists parts, each with a cell, a colour and a step from the part before. Draw and
 * GetBounds look for a composite first and fall back to the plain cell. The range set adds a
 * second bitmap, a bank of cells for parts, chosen by lead byte.
 */
#include <cstring>
#include <new>

#include "pictora/exceptions.h"
#include "pictora/gaiji_glyphs.h"
#include "platform/ui/gdi_context.h"
#include "terrava/dpat.h"
#include "terrava/terrava_exception.h"

namespace pictora {

namespace {

constexpr int kCell = 16;

[[noreturn]] void inconsistent(const char* what) {
  throw TerravaException(TerravaError::InconsistentData, what);
}

// Reads in the machine's own byte order, and through memcpy because the position need not be
// aligned. The caller must have checked that both bytes lie inside the block.
std::uint16_t hostWord(const std::vector<std::uint8_t>& block, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, block.data() + at, 2);
  return v;
}

// The 6-bit signed fields of a composite part's 16-bit value.
std::int8_t signed6(unsigned v) {
  // The shift left puts the field's sign bit at bit 7, and the shift back copies it down: 0x3F
  // becomes 0xFC, which is -4, and then -1. Results run from -32 to 31.
  return static_cast<std::int8_t>(static_cast<std::int8_t>((v & 63) << 2) >> 2);
}

// The low four bits are the colour, the next six the vertical step and the top six the horizontal
// one. The vertical step is negated because the record counts upwards while y grows downwards. The
// value 0x0835 gives colour 5, dx 2 and dy -3.
GaijiComposite::Part partOf(std::uint16_t v, std::uint8_t lead, std::uint8_t trail) {
  GaijiComposite::Part p;
  p.lead = lead;
  p.trail = trail;
  p.colourIndex = static_cast<std::uint8_t>(v & 15);
  p.dx = signed6(v >> 10);
  p.dy = static_cast<std::int8_t>(-signed6(v >> 4));
  return p;
}

}  // namespace

// --- CellBitmap ---

void GaijiGlyphSet::CellBitmap::create(std::uint8_t fl, std::uint8_t ll, std::uint8_t ft, std::uint8_t lt) {
  firstLead = fl, lastLead = ll, firstTrail = ft, lastTrail = lt;
  width = kCell * (ll - fl + 1);
  height = kCell * (lt - ft + 1);
  // Rows are padded to whole 32-bit words. Leads 0xF0 to 0xFC make 13 cells or 208 pixels, which
  // need 26 bytes and take 28.
  stride = (width + 31) / 32 * 4;
  try {
    // Colour 0 (white) everywhere: no glyph has ink yet.
    bits.assign(static_cast<std::size_t>(stride) * height, 0);
  } catch (const std::bad_alloc&) {
    throw PictoraException(PictoraException::NoMemory);
  }
}

// Nothing is checked here, so the caller must first make sure that the bitmap holds the code. The
// image is 32 bytes, two per row with the top row first. A cell is exactly two bytes wide, so
// whole bytes can be copied without touching its neighbours.
void GaijiGlyphSet::CellBitmap::store(std::uint8_t lead, std::uint8_t trail, const std::uint8_t* image) {
  const int column = (lead - firstLead) * kCell / 8;
  const int top = (trail - firstTrail) * kCell;
  for (int row = 0; row < kCell; ++row) {
    // Bottom-up: the cell's top row is the highest memory row of the cell.
    std::uint8_t* out = bits.data() + static_cast<std::size_t>(height - 1 - (top + row)) * stride + column;
    out[0] = image[2 * row];
    out[1] = image[2 * row + 1];
  }
}

bool GaijiGlyphSet::CellBitmap::pixel(std::uint8_t lead, std::uint8_t trail, int x, int y) const {
  const int px = (lead - firstLead) * kCell + x;
  const int py = (trail - firstTrail) * kCell + y;
  const std::uint8_t byte = bits[static_cast<std::size_t>(height - 1 - py) * stride + px / 8];
  // The leftmost of eight pixels is the byte's highest bit.
  return (byte >> (7 - px % 8)) & 1;
}

void GaijiGlyphSet::CellBitmap::drawCell(platform::ui::DeviceContext* dc, std::uint8_t lead,
                                         std::uint8_t trail, GlyphColour c, int x, int y, int w, int h) {
  // The context takes 32-bit rows only: the cell is expanded through the header's colour table
  // for each of the two transfers, as the device driver would.
  std::array<std::uint8_t, kCell * kCell * 4> cell{};
  platform::ui::BitmapInfoHeader info;
  info.width = kCell;
  info.height = -kCell;  // top-down
  auto transfer = [&](GlyphColour colour0, GlyphColour colour1, std::uint32_t rop) {
    // The table is a member that both transfers rewrite, so two threads must not draw from the
    // same bitmap at once.
    colourTable = {colour0, colour1};
    for (int row = 0; row < kCell; ++row) {
      for (int col = 0; col < kCell; ++col) {
        const GlyphColour v = colourTable[pixel(lead, trail, col, row) ? 1 : 0];
        std::uint8_t* p = cell.data() + (row * kCell + col) * 4;
        p[0] = static_cast<std::uint8_t>(v >> 16);  // blue
        p[1] = static_cast<std::uint8_t>(v >> 8);   // green
        p[2] = static_cast<std::uint8_t>(v);        // red
        p[3] = 0;
      }
    }
    dc->stretchDIBits(x, y, w, h, 0, 0, kCell, kCell, cell.data(), info, rop);
  };
  // Two transfers leave the background visible around the ink. The AND with black on the ink and
  // white elsewhere clears just the ink pixels; the OR then puts the colour there and adds nothing
  // elsewhere.
  transfer(0xFFFFFF, 0x000000, platform::ui::SRCAND);
  transfer(0x000000, c & 0xFFFFFF, platform::ui::SRCPAINT);
}

Rect GaijiGlyphSet::CellBitmap::inkRect(std::uint8_t lead, std::uint8_t trail) const {
  // The rectangle starts inside out so that the first ink pixel sets all four sides. Right and
  // bottom are exclusive: a single pixel at (3, 5) gives 3, 5, 4, 6. A cell without ink stays
  // inside out and is returned as an empty rectangle.
  Rect r{kCell, kCell, 0, 0};
  for (int y = 0; y < kCell; ++y) {
    for (int x = 0; x < kCell; ++x) {
      if (!pixel(lead, trail, x, y)) continue;
      r.left = std::min(r.left, x), r.top = std::min(r.top, y);
      r.right = std::max(r.right, x + 1), r.bottom = std::max(r.bottom, y + 1);
    }
  }
  return r.left < r.right ? r : Rect{};
}

namespace {
// An empty rectangle counts as nothing, not as a point at the origin; otherwise a part without ink
// could stretch a composite's bounds to (0, 0).
Rect unionOf(const Rect& a, const Rect& b) {
  if (a.left >= a.right || a.top >= a.bottom) return b;
  if (b.left >= b.right || b.top >= b.bottom) return a;
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}
Rect moved(const Rect& r, int dx, int dy) {
  if (r.left >= r.right || r.top >= r.bottom) return r;
  return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
}  // namespace

// --- GaijiGlyphSet ---

GaijiGlyphSet::GaijiGlyphSet(std::uint8_t firstLead, std::uint8_t lastLead, std::uint8_t firstTrail,
                             std::uint8_t lastTrail) {
  range_.create(firstLead, lastLead, firstTrail, lastTrail);
  try {
    composites_.resize(static_cast<std::size_t>(lastLead - firstLead + 1) * (lastTrail - firstTrail + 1));
  } catch (const std::bad_alloc&) {
    throw PictoraException(PictoraException::NoMemory);
  }
}

GaijiGlyphSet::~GaijiGlyphSet() = default;

bool GaijiGlyphSet::holds(std::uint8_t lead, std::uint8_t trail) const { return range_.holds(lead, trail); }

GaijiGlyphSet::CellBitmap* GaijiGlyphSet::bitmapFor(std::uint8_t lead) {
  return lead >= range_.firstLead && lead <= range_.lastLead ? &range_ : nullptr;
}

// The reverse of store: 32 bytes, top row first, or an empty vector when no bitmap holds the code.
// A held cell that was never filled gives 32 zero bytes.
std::vector<std::uint8_t> GaijiGlyphSet::cellRows(std::uint8_t lead, std::uint8_t trail) const {
  std::vector<std::uint8_t> out;
  const CellBitmap* b = bitmapFor(lead);
  if (!b || !b->holds(lead, trail)) return out;
  for (int y = 0; y < kCell; ++y) {
    std::uint8_t hi = 0, lo = 0;
    for (int x = 0; x < 8; ++x) {
      hi = static_cast<std::uint8_t>(hi << 1 | b->pixel(lead, trail, x, y));
      lo = static_cast<std::uint8_t>(lo << 1 | b->pixel(lead, trail, x + 8, y));
    }
    out.push_back(hi);
    out.push_back(lo);
  }
  return out;
}

const GaijiComposite* GaijiGlyphSet::composite(std::uint8_t lead, std::uint8_t trail) const {
  if (!range_.holds(lead, trail)) return nullptr;
  const std::size_t trails = range_.lastTrail - range_.firstTrail + 1;
  // Slots run lead by lead. With leads from 0xF0 and trails 0x40 to 0x7E there are 63 trails, so
  // code 0xF1 0x42 is slot 63 + 2 = 65.
  return composites_[(lead - range_.firstLead) * trails + (trail - range_.firstTrail)].get();
}

// A code outside the set is dropped silently and leaves the code table as it was. A second image
// for the same code replaces the first.
void GaijiGlyphSet::storeGlyph(std::uint8_t lead, std::uint8_t trail, const std::uint8_t* image,
                               std::uint16_t* codeTable, std::uint16_t setIndex) {
  CellBitmap* b = bitmapFor(lead);
  if (!b || !b->holds(lead, trail)) return;
  b->store(lead, trail, image);
  codeTable[lead * 256 + trail] = setIndex;
}

void GaijiGlyphSet::storeComposite(std::uint8_t lead, std::uint8_t trail, GaijiComposite composite,
                                   std::uint16_t* codeTable, std::uint16_t setIndex) {
  if (!range_.holds(lead, trail)) return;
  const std::size_t trails = range_.lastTrail - range_.firstTrail + 1;
  try {
    composites_[(lead - range_.firstLead) * trails + (trail - range_.firstTrail)] =
        std::make_unique<GaijiComposite>(std::move(composite));
  } catch (const std::bad_alloc&) {
    throw PictoraException(PictoraException::NoMemory);
  }
  codeTable[lead * 256 + trail] = setIndex;
}

void GaijiGlyphSet::LoadFromRecord(const TerravaDPAT2GlyphSet& record, std::uint16_t* codeTable,
                                   std::uint16_t setIndex) {
  for (const TerravaGlyph& g : record.glyphs)
    storeGlyph(g.code[0], g.code[1], g.image.data(), codeTable, setIndex);
  for (const TerravaComposite& c : record.composites) {
    GaijiComposite composite;
    // The base is the first part, with no step of its own, so the next part's step counts from the
    // glyph's origin.
    composite.parts.push_back({c.baseCode[0], c.baseCode[1], static_cast<std::uint8_t>(c.key & 15), 0, 0});
    for (const TerravaCompositePart& part : c.parts)
      composite.parts.push_back(partOf(part.bits, part.code[0], part.code[1]));
    storeComposite(c.byte0, c.byte1, std::move(composite), codeTable, setIndex);
  }
}

void GaijiGlyphSet::LoadFromSlut(std::uint16_t slutCount, const std::vector<std::uint8_t>& slut,
                                 std::uint16_t eslutCount, const std::vector<std::uint8_t>& eslut,
                                 std::uint16_t* codeTable, std::uint16_t setIndex) {
  // An entry is two code bytes and a 32-byte image, so three entries need 102 bytes.
  if (static_cast<std::size_t>(slutCount) * 34 > slut.size()) inconsistent("SLUT");
  for (std::size_t i = 0; i < slutCount; ++i) {
    const std::uint8_t* e = slut.data() + 34 * i;
    storeGlyph(e[0], e[1], e + 2, codeTable, setIndex);
  }
  if (static_cast<std::size_t>(eslutCount) * 4 > eslut.size()) inconsistent("ESLUT");
  for (std::size_t i = 0; i < eslutCount; ++i) {
    // The list's position counts from the start of the block, not from this entry.
    const std::size_t list = hostWord(eslut, 4 * i + 2);
    // The list's first four bytes must lie inside the block before its unit count can be read.
    if (list + 4 > eslut.size()) inconsistent("ESLUT");
    const std::size_t units = eslut[list];
    // The count includes the base, so zero would leave a composite without one. A list at 40 with
    // 3 units needs a block of at least 52 bytes.
    if (units == 0 || list + 4 * units > eslut.size()) inconsistent("ESLUT");
    GaijiComposite composite;
    composite.parts.push_back(
        {eslut[list + 2], eslut[list + 3], static_cast<std::uint8_t>(eslut[list + 1] & 15), 0, 0});
    for (std::size_t u = 1; u < units; ++u) {
      const std::size_t at = list + 4 * u;
      composite.parts.push_back(partOf(hostWord(eslut, at), eslut[at + 2], eslut[at + 3]));
    }
    storeComposite(eslut[4 * i], eslut[4 * i + 1], std::move(composite), codeTable, setIndex);
  }
}

void GaijiGlyphSet::Draw(platform::ui::DeviceContext* dc, int x, int y, std::uint8_t lead, std::uint8_t trail,
                         const GlyphColour* colours, int w, int h) {
  if (const GaijiComposite* c = composite(lead, trail)) {
    for (const GaijiComposite::Part& p : c->parts) {
      // Steps add up from part to part: steps of 0, 2 and 3 put the third part at x + 5. A part
      // whose cell is not held is skipped, but its step still moves those after it.
      x += p.dx, y += p.dy;
      CellBitmap* b = bitmapFor(p.lead);
      if (b && b->holds(p.lead, p.trail))
        b->drawCell(dc, p.lead, p.trail, colours[p.colourIndex & 15], x, y, w, h);
    }
    return;
  }
  CellBitmap* b = bitmapFor(lead);
  // A plain glyph takes the context's text colour; the colour table serves composites only.
  if (b && b->holds(lead, trail)) b->drawCell(dc, lead, trail, dc->getTextColor(), x, y, w, h);
}

void GaijiGlyphSet::GetBounds(std::uint8_t lead, std::uint8_t trail, Rect* out) const {
  *out = Rect{};
  if (const GaijiComposite* c = composite(lead, trail)) {
    // This walk must stay in step with the one in Draw. The result is relative to the glyph's
    // origin and in cell pixels, before any stretching.
    int x = 0, y = 0;
    for (const GaijiComposite::Part& p : c->parts) {
      x += p.dx, y += p.dy;
      const CellBitmap* b = bitmapFor(p.lead);
      if (b && b->holds(p.lead, p.trail)) *out = unionOf(*out, moved(b->inkRect(p.lead, p.trail), x, y));
    }
    return;
  }
  const CellBitmap* b = bitmapFor(lead);
  if (b && b->holds(lead, trail)) *out = b->inkRect(lead, trail);
}

// --- GaijiGlyphRangeSet ---

namespace {
std::uint8_t rangeFirstLead(int kind) { return static_cast<std::uint8_t>(0xEE + 2 * kind); }
// A kind covers two leads, 0xF0 and 0xF1 for kind 1. Kind 7 would reach 0xFD by the same rule and
// is held to 0xFC.
std::uint8_t rangeLastLead(int kind) { return static_cast<std::uint8_t>(kind == 7 ? 0xFC : 0xEF + 2 * kind); }
}  // namespace

GaijiGlyphRangeSet::GaijiGlyphRangeSet(int kind)
    : GaijiGlyphSet(rangeFirstLead(kind), rangeLastLead(kind), 0x80, 0xFC) {
  // Each kind's bank has eight leads, 0x10 to 0x17 for kind 3. The highest bank lead is 0x37, well
  // below the ranges' 0xF0, so bitmapFor can choose by the lead alone.
  bank_.create(static_cast<std::uint8_t>(8 * (kind - 1)), static_cast<std::uint8_t>(8 * kind - 1), 0x00,
               0xFF);
}

GaijiGlyphSet::CellBitmap* GaijiGlyphRangeSet::bitmapFor(std::uint8_t lead) {
  // A lead above the part bank's last is a code of the range; any other a bank part.
  if (lead > bank_.lastLead) return GaijiGlyphSet::bitmapFor(lead);
  // A lead below this bank belongs to a lower kind's bank; it gives null, and a part that names it
  // is not drawn.
  return lead >= bank_.firstLead ? &bank_ : nullptr;
}

std::vector<std::uint8_t> GaijiGlyphRangeSet::bankCellRows(std::uint8_t lead, std::uint8_t trail) const {
  // Without this test a code of the range would return its own cell as if it were a bank part.
  return bankHolds(lead, trail) ? cellRows(lead, trail) : std::vector<std::uint8_t>{};
}

void GaijiGlyphRangeSet::LoadFromRecord(const TerravaDPAT2GlyphSet& record, std::uint16_t* codeTable,
                                        std::uint16_t setIndex) {
  GaijiGlyphSet::LoadFromRecord(record, codeTable, setIndex);
}

void GaijiGlyphRangeSet::Draw(platform::ui::DeviceContext* dc, int x, int y, std::uint8_t lead,
                              std::uint8_t trail, const GlyphColour* colours, int w, int h) {
  GaijiGlyphSet::Draw(dc, x, y, lead, trail, colours, w, h);
}

void GaijiGlyphRangeSet::GetBounds(std::uint8_t lead, std::uint8_t trail, Rect* out) const {
  GaijiGlyphSet::GetBounds(lead, trail, out);
}

}  // namespace pictora
