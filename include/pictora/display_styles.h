#pragma once
// The drawing library's own form of a map's display attribute tables, built once when the map's
// drawing engine is made and only read afterwards (except the layer selection bytes and the
// categories' flags): the user-switchable layer categories, the per-layer selection handed to
// the reader, one ScaleLevel per level-table row with the style every layer is drawn with, and
// the colour, pattern and pen tables the renderers index.
//
// Colours are COLORREF values 0x00BBGGRR with the palette-relative flag (high byte 2).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pictora/pictora_export.h"
#include "pictora/gaiji_glyphs.h"

struct TerravaDPAT;
struct TerravaDPAT2;
struct TerravaMapInfo;

namespace pictora {

using COLORREF = std::uint32_t;

constexpr COLORREF paletteRgb(int r, int g, int b) {
  return 0x02000000u | static_cast<COLORREF>(r & 0xFF) | (static_cast<COLORREF>(g & 0xFF) << 8) |
         (static_cast<COLORREF>(b & 0xFF) << 16);
}

// One style entry of the disc.
struct DrawStyle {
  // Colour-entry index per colour set: set 0 in normal display, set 2 in gray mode.
  std::array<std::uint8_t, 4> colour{};
  std::uint8_t pattern = 0;
  std::uint8_t pen = 0;
  // Which layers the entry applies to (format 2.2; 0 for 2.0/2.1), and the layer of rule 3
  // (0xFE for 2.0/2.1).
  std::uint8_t layerRule = 0;
  std::uint8_t ruleLayer = 0xFE;
  friend bool operator==(const DrawStyle&, const DrawStyle&) = default;
};

struct ScaleLevel {
  double scale = 0.0;  // metres per pixel, at most the displayable maximum scale
  std::int8_t level = 0;
  std::int32_t viewSet = 0;
  std::uint16_t styleCount = 0;
  const DrawStyle* firstStyle = nullptr;
  // Indexed by layer number; never null (see DisplayStyles::fallbackStyle).
  std::vector<const DrawStyle*> layerStyles;
};
using ScaleLevelArray = std::vector<std::unique_ptr<ScaleLevel>>;

using ColourEntry = std::array<COLORREF, 16>;

// An 8 x 8 one-bit pattern brush: rows top first, bit 7 leftmost. 1 bits take the background
// colour and 0 bits the text colour when it fills.
struct PatternBrush {
  std::array<std::uint8_t, 8> rows{};
  friend bool operator==(const PatternBrush&, const PatternBrush&) = default;
};
// Brush 0 is always absent (no pattern).
using PatternEntry = std::array<std::unique_ptr<PatternBrush>, 16>;

inline constexpr std::uint32_t PS_SOLID = 0;
inline constexpr std::uint32_t PS_DASH = 1;
inline constexpr std::uint32_t PS_DOT = 2;
inline constexpr std::uint32_t PS_DASHDOT = 3;
inline constexpr std::uint32_t PS_DASHDOTDOT = 4;

struct LogPen {
  std::uint32_t style = PS_SOLID;
  std::int32_t width = 0;  // 0: one pixel
  COLORREF colour = 0;     // set by the renderer before each use
  friend bool operator==(const LogPen&, const LogPen&) = default;
};
using PenEntry = std::array<LogPen, 16>;
// Every pen entry is this table: the disc's line data is not read.
PenEntry standardPenEntry();

struct CategoryEntry {
  std::string name;  // CP932
  int flag = 0;      // selected; the preferences library overwrites it in place
  std::uint8_t layer = 0;
  std::vector<std::uint8_t> extraLayers;  // switched together with layer
};

class PICTORA_EXPORT CategoryTable {
 public:
  std::size_t Add(std::string name, int flag, std::uint8_t layer);
  // Appends layer to the extra layers of the first entry whose layer is referenceLayer.
  void Attach(std::uint8_t referenceLayer, std::uint8_t layer);

  std::size_t size() const { return entries_.size(); }
  CategoryEntry& operator[](std::size_t i) { return *entries_[i]; }
  const CategoryEntry& operator[](std::size_t i) const { return *entries_[i]; }

 private:
  std::vector<std::unique_ptr<CategoryEntry>> entries_;
};

class DisplayStyles {
 public:
  // From the map's tables, by its format's minor version: 0 or 1 reads the DPAT, 2 the DPAT2
  // (the engine checks the version). Fills `glyphs` with the map's user-defined glyphs.
  // Inconsistent tables: TerravaException 1049; reader exceptions pass on.
  static std::unique_ptr<DisplayStyles> build(const TerravaMapInfo& info, double displayableMaxScale,
                                              const TerravaDPAT& dpat, GaijiGlyphIndex& glyphs);
  static std::unique_ptr<DisplayStyles> build(const TerravaMapInfo& info, double displayableMaxScale,
                                              const TerravaDPAT2& dpat2, GaijiGlyphIndex& glyphs);

  // The engine's form: the open map's information, displayable maximum scale and the table of its
  // format. A major version other than 2 or a minor version above 2: PictoraException 2.
  static std::unique_ptr<DisplayStyles> build(std::int16_t mapHandle, GaijiGlyphIndex& glyphs);

  DisplayStyles(const DisplayStyles&) = delete;
  DisplayStyles& operator=(const DisplayStyles&) = delete;

  // One more than the highest layer number of the layer list (up to 256).
  int layerCount() const { return static_cast<int>(selection_.size()); }
  // What terrava_selectLayer can be given: layer 255 cannot be counted in its 8 bits.
  std::uint8_t readerLayerCount() const {
    return static_cast<std::uint8_t>(selection_.size() > 255 ? 255 : selection_.size());
  }
  std::vector<std::uint8_t>& selection() { return selection_; }
  // Clears the bytes of layers that a drawing pass does not read through a selection.
  void keepDrawnLayers(std::vector<std::uint8_t>& selection) const;
  static constexpr std::uint8_t kNoLayerKind = 0xFF;
  const std::vector<std::uint8_t>& selection() const { return selection_; }
  CategoryTable& categories() { return categories_; }
  const CategoryTable& categories() const { return categories_; }
  std::uint8_t backgroundLayer() const { return backgroundLayer_; }
  std::uint8_t informationLayer() const { return informationLayer_; }
  int detailLevelFlag() const { return detailLevelFlag_; }

  const ScaleLevelArray& scaleLevels() const { return scaleLevels_; }
  const std::vector<DrawStyle>& styles() const { return *styles_; }
  const DrawStyle* defaultStyle() const { return defaultStyle_; }
  // What a layer style holds where no entry of the level names it: the default style when the
  // table has one, else a style of colour, pattern and pen 0.
  const DrawStyle* fallbackStyle() const { return fallback_; }

  const std::vector<ColourEntry>& colourTable() const { return colours_; }
  const std::vector<PatternEntry>& patternTable() const { return patterns_; }
  const std::vector<PenEntry>& penTable() const { return pens_; }
  // Entries by index; an index beyond the table gives an entry of black colours, no brushes or
  // the standard pens, so that a style naming a missing entry cannot read outside the tables.
  const ColourEntry& colourEntry(std::size_t index) const;
  const PatternEntry& patternEntry(std::size_t index) const;
  const PenEntry& penEntry(std::size_t index) const;

  // The name of the first layer-list entry with this layer number; name is unchanged when none.
  void layerName(std::uint8_t layer, std::string& name) const;

 private:
  DisplayStyles() = default;
  struct Builder;

  std::vector<std::uint8_t> selection_;
  // The layer list's kind of each layer number (kNoLayerKind where the list has none).
  std::vector<std::uint8_t> layerKinds_;
  CategoryTable categories_;
  std::uint8_t backgroundLayer_ = 0;
  std::uint8_t informationLayer_ = 0;
  int detailLevelFlag_ = 0;
  // The layer list (owned by the reader, valid while the map is open).
  const TerravaDPAT* dpat_ = nullptr;
  const TerravaDPAT2* dpat2_ = nullptr;
  // Held by pointer so that the scale levels' pointers into it stay valid.
  std::unique_ptr<std::vector<DrawStyle>> styles_ = std::make_unique<std::vector<DrawStyle>>();
  const DrawStyle* defaultStyle_ = nullptr;
  std::unique_ptr<DrawStyle> blankStyle_ = std::make_unique<DrawStyle>();
  const DrawStyle* fallback_ = nullptr;
  ScaleLevelArray scaleLevels_;
  std::vector<ColourEntry> colours_;
  std::vector<PatternEntry> patterns_;
  std::vector<PenEntry> pens_;
};

}  // namespace pictora
