/*
 * Finds the glyph set that draws a two-byte user-defined character. Either build call empties the
 * index and creates sets from its record; while loading, the sets write their own position in
 * sets_ into codeTable_ for the codes they store. Drawing and measuring then go through setOf, and
 * a code without a set draws nothing and has empty bounds.
 */
#include <algorithm>
#include <new>

#include "pictora/display_styles.h"
#include "pictora/exceptions.h"
#include "pictora/gaiji_glyphs.h"
#include "terrava/dpat.h"

namespace pictora {

// The table needs sixteen entries because GaijiGlyphSet::Draw masks a part's colour index with 15
// and then reads the table directly.
const std::array<GlyphColour, 16>& defaultGlyphColours() {
  static const std::array<GlyphColour, 16> colours = {
      paletteRgb(112, 112, 112), paletteRgb(255, 136, 0),   paletteRgb(0, 136, 255),
      paletteRgb(0, 136, 0),     paletteRgb(255, 136, 255), paletteRgb(136, 0, 0),
      paletteRgb(0, 0, 136),     paletteRgb(136, 136, 136), paletteRgb(255, 255, 0),
      paletteRgb(0, 255, 255),   paletteRgb(0, 255, 0),     paletteRgb(255, 0, 255),
      paletteRgb(255, 0, 0),     paletteRgb(0, 0, 255),     paletteRgb(254, 254, 254),
      paletteRgb(0, 0, 0),
  };
  return colours;
}

GaijiGlyphIndex::GaijiGlyphIndex() : codeTable_(65536, kNoSet) {}

void GaijiGlyphIndex::reset() {
  sets_.clear();
  // The positions must go with the old sets; otherwise a code absent from the new record would
  // lead to whichever set now stands at that position.
  std::fill(codeTable_.begin(), codeTable_.end(), kNoSet);
}

void GaijiGlyphIndex::build(const TerravaDPAT& dpat) {
  reset();
  try {
    sets_.push_back(std::make_unique<GaijiGlyphSet>(0xF0, 0xFC, 0x40, 0xFC));
  } catch (const std::bad_alloc&) {
    throw PictoraException(PictoraException::NoMemory);
  }
  sets_.back()->LoadFromSlut(dpat.slutCount, dpat.slut, dpat.eslutCount, dpat.eslut, codeTable_.data(), 0);
}

void GaijiGlyphIndex::build(const TerravaDPAT2& dpat2) {
  reset();
  try {
    // Sizing first makes a set's position equal its record's index, the value written to
    // codeTable_. A skipped kind leaves a null slot.
    sets_.resize(dpat2.glyphSets.size());
    for (std::size_t i = 0; i < dpat2.glyphSets.size(); ++i) {
      const TerravaDPAT2GlyphSet& record = dpat2.glyphSets[i];
      if (record.kind == 0) {
        sets_[i] = std::make_unique<GaijiGlyphSet>(0xF0, 0xFC, 0x40, 0x7E);
      } else if (record.kind <= 7) {
        sets_[i] = std::make_unique<GaijiGlyphRangeSet>(record.kind);
      } else {
        continue;  // a kind this library does not know: its codes have no glyph
      }
      sets_[i]->LoadFromRecord(record, codeTable_.data(), static_cast<std::uint16_t>(i));
    }
  } catch (const std::bad_alloc&) {
    throw PictoraException(PictoraException::NoMemory);
  }
}

GaijiGlyphSet* GaijiGlyphIndex::setOf(std::uint8_t lead, std::uint8_t trail) const {
  // Lead 0xF0 with trail 0x41 reads entry 0xF041, which is 61505.
  const std::uint16_t i = codeTable_[lead * 256 + trail];
  return i < sets_.size() ? sets_[i].get() : nullptr;
}

void GaijiGlyphIndex::GetGlyphBounds(std::uint8_t lead, std::uint8_t trail, Rect* out) const {
  *out = Rect{};
  if (const GaijiGlyphSet* s = setOf(lead, trail)) s->GetBounds(lead, trail, out);
}

void GaijiGlyphIndex::DrawGlyph(platform::ui::DeviceContext* dc, int x, int y, std::uint8_t lead,
                                std::uint8_t trail, const GlyphColour* colours, int w, int h) {
  if (GaijiGlyphSet* s = setOf(lead, trail)) s->Draw(dc, x, y, lead, trail, colours, w, h);
}

}  // namespace pictora
