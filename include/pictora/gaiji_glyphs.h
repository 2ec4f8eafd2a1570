#pragma once
// The disc's user-defined characters (two-byte codes with lead bytes 0xF0-0xFC, which no font
// has): their 16 x 16 one-bit glyphs, kept per glyph set in one bottom-up one-bit bitmap of
// 16 x 16 cells, and composite glyphs made of several glyphs in several colours. A glyph is drawn
// stretched to a character cell with two raster transfers of its cell (SRCAND in black, then
// SRCPAINT in the colour), so no drawing object is made per glyph.
//
// Drawing changes the colour table of the set's bitmap header, which all its glyphs share:
// callers hold the engine's glyph lock around Draw. Lookups take no lock; the tables do not
// change after building.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pictora/window_types.h"

struct TerravaDPAT;
struct TerravaDPAT2;
struct TerravaDPAT2GlyphSet;

namespace platform::ui {
class DeviceContext;
}

namespace pictora {

using GlyphColour = std::uint32_t;  // COLORREF 0x00BBGGRR

// A multi-colour glyph: part 0 is the base glyph with no offset. Offsets are destination pixels
// and add up from part to part.
struct GaijiComposite {
  struct Part {
    std::uint8_t lead = 0, trail = 0;
    std::uint8_t colourIndex = 0;  // 0-15
    std::int8_t dx = 0, dy = 0;
  };
  std::vector<Part> parts;
};

class GaijiGlyphSet {
 public:
  // Codes lead firstLead..lastLead, trail firstTrail..lastTrail.
  GaijiGlyphSet(std::uint8_t firstLead, std::uint8_t lastLead, std::uint8_t firstTrail,
                std::uint8_t lastTrail);
  virtual ~GaijiGlyphSet();
  GaijiGlyphSet(const GaijiGlyphSet&) = delete;
  GaijiGlyphSet& operator=(const GaijiGlyphSet&) = delete;

  // Format 2.2: list A as simple glyphs, then list B as composites.
  virtual void LoadFromRecord(const TerravaDPAT2GlyphSet& record, std::uint16_t* codeTable,
                              std::uint16_t setIndex);
  // Format 2.0/2.1: the slut entries (34 bytes: lead, trail, 32 image bytes), then the eslut
  // entries as composites. Inconsistent tables: TerravaException 1049.
  virtual void LoadFromSlut(std::uint16_t slutCount, const std::vector<std::uint8_t>& slut,
                            std::uint16_t eslutCount, const std::vector<std::uint8_t>& eslut,
                            std::uint16_t* codeTable, std::uint16_t setIndex);
  // Draws the glyph with its cell's top-left corner at (x, y), stretched to w x h.
  virtual void Draw(platform::ui::DeviceContext* dc, int x, int y, std::uint8_t lead, std::uint8_t trail,
                    const GlyphColour* colours, int w, int h);
  // The ink rectangle in cell pixels (y downwards); with a composite, the union of its parts'.
  virtual void GetBounds(std::uint8_t lead, std::uint8_t trail, Rect* out) const;

  bool holds(std::uint8_t lead, std::uint8_t trail) const;
  // The 16 rows of a cell as stored (two bytes a row, bit 7 of the first byte leftmost); empty when
  // the code lies outside the set.
  std::vector<std::uint8_t> cellRows(std::uint8_t lead, std::uint8_t trail) const;
  const GaijiComposite* composite(std::uint8_t lead, std::uint8_t trail) const;

 protected:
  // A one-bit bottom-up bitmap of 16 x 16 cells with its two-colour table.
  struct CellBitmap {
    std::uint8_t firstLead = 0, lastLead = 0, firstTrail = 0, lastTrail = 0;
    int width = 0, height = 0, stride = 0;
    std::vector<std::uint8_t> bits;
    std::array<GlyphColour, 2> colourTable{0xFFFFFF, 0x000000};

    void create(std::uint8_t fl, std::uint8_t ll, std::uint8_t ft, std::uint8_t lt);
    bool holds(std::uint8_t lead, std::uint8_t trail) const {
      return lead >= firstLead && lead <= lastLead && trail >= firstTrail && trail <= lastTrail;
    }
    void store(std::uint8_t lead, std::uint8_t trail, const std::uint8_t* image);
    bool pixel(std::uint8_t lead, std::uint8_t trail, int x, int y) const;
    // The two stretched transfers of one cell.
    void drawCell(platform::ui::DeviceContext* dc, std::uint8_t lead, std::uint8_t trail, GlyphColour c,
                  int x, int y, int w, int h);
    Rect inkRect(std::uint8_t lead, std::uint8_t trail) const;
  };

  // Where the cell of a simple glyph lies (the code range or, in a range set, the part bank);
  // null when nowhere.
  virtual CellBitmap* bitmapFor(std::uint8_t lead);
  const CellBitmap* bitmapFor(std::uint8_t lead) const {
    return const_cast<GaijiGlyphSet*>(this)->bitmapFor(lead);
  }
  void storeGlyph(std::uint8_t lead, std::uint8_t trail, const std::uint8_t* image, std::uint16_t* codeTable,
                  std::uint16_t setIndex);
  void storeComposite(std::uint8_t lead, std::uint8_t trail, GaijiComposite composite,
                      std::uint16_t* codeTable, std::uint16_t setIndex);

  CellBitmap range_;
  // Per code of the range, lead-major; null where a code has no composite.
  std::vector<std::unique_ptr<GaijiComposite>> composites_;
};

// A format 2.2 glyph set of kind 1-7: two lead bytes of codes (kind 7: 0xFC alone), trails
// 0x80-0xFC, and a part bank of eight pseudo lead bytes 8(kind - 1) .. 8 kind - 1 and trails
// 0x00-0xFF holding the components of its composites.
class GaijiGlyphRangeSet : public GaijiGlyphSet {
 public:
  explicit GaijiGlyphRangeSet(int kind);

  void LoadFromRecord(const TerravaDPAT2GlyphSet& record, std::uint16_t* codeTable,
                      std::uint16_t setIndex) override;
  void Draw(platform::ui::DeviceContext* dc, int x, int y, std::uint8_t lead, std::uint8_t trail,
            const GlyphColour* colours, int w, int h) override;
  void GetBounds(std::uint8_t lead, std::uint8_t trail, Rect* out) const override;

  bool bankHolds(std::uint8_t lead, std::uint8_t trail) const { return bank_.holds(lead, trail); }
  std::vector<std::uint8_t> bankCellRows(std::uint8_t lead, std::uint8_t trail) const;

 protected:
  CellBitmap* bitmapFor(std::uint8_t lead) override;

 private:
  CellBitmap bank_;
};

class GaijiGlyphIndex {
 public:
  static constexpr std::uint16_t kNoSet = 0xFFFF;

  GaijiGlyphIndex();
  GaijiGlyphIndex(const GaijiGlyphIndex&) = delete;
  GaijiGlyphIndex& operator=(const GaijiGlyphIndex&) = delete;

  // Replace whatever the index held. Inconsistent tables: TerravaException 1049. Memory:
  // PictoraException 16.
  void build(const TerravaDPAT& dpat);
  void build(const TerravaDPAT2& dpat2);

  bool FindGlyph(std::uint8_t lead, std::uint8_t trail) const {
    return codeTable_[lead * 256 + trail] != kNoSet;
  }
  // Empty for a code without a glyph.
  void GetGlyphBounds(std::uint8_t lead, std::uint8_t trail, Rect* out) const;
  // Draws the glyph of the code with its cell's top-left at (x, y), stretched to w x h; a code
  // that no set holds is not drawn. The caller holds the glyph lock.
  void DrawGlyph(platform::ui::DeviceContext* dc, int x, int y, std::uint8_t lead, std::uint8_t trail,
                 const GlyphColour* colours, int w, int h);
  // Every set deleted; the code table keeps its entries.
  void Clear() { sets_.clear(); }

  std::size_t setCount() const { return sets_.size(); }
  const GaijiGlyphSet* set(std::size_t i) const { return sets_[i].get(); }
  std::uint16_t setIndexOf(std::uint8_t lead, std::uint8_t trail) const {
    return codeTable_[lead * 256 + trail];
  }

 private:
  void reset();
  GaijiGlyphSet* setOf(std::uint8_t lead, std::uint8_t trail) const;

  std::vector<std::uint16_t> codeTable_;
  std::vector<std::unique_ptr<GaijiGlyphSet>> sets_;
};

// The colours of composite glyphs where no style gives them (palette-relative COLORREFs).
const std::array<GlyphColour, 16>& defaultGlyphColours();

}  // namespace pictora
