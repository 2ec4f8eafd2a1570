/*
 * Prepares one handheld level: its tiling in the card's map set, its fill patterns and its layer
 * attributes, taken from the disc or from CSV parameter files. Initialise has to succeed first,
 * because the pattern and style methods use the layer table and style set it provides without
 * checking them. DeriveStyles takes tile numbers from patternMap_, so the patterns have to be
 * built before it. DisplayMask later combines a layer's view bits with the shift that Initialise
 * worked out.
 */
#include "rules/level_rule.h"

#include <algorithm>
#include <cmath>

#include "cardfiles/card_file_set.h"
#include "csv/cn_csv2.h"
#include "csv/param_file_path.h"
#include "disc/disc_context.h"
#include "disc/tv_exception.h"
#include "rules/palette_builder.h"

namespace tilewright {
namespace {

constexpr double kMilliArcSecondsPerDegree = 3600000.0;
// The second mesh: 450000 x 300000 milliarcseconds, cut into 1..16 divisions.
constexpr int kSecondMeshWidth = 450000;
constexpr int kSecondMeshHeight = 300000;

std::uint8_t Low(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

// A disc with fewer levels than the level table leaves the table's upper levels without sheets,
// hence without tiles. Their records still go into the card's map set, where a tile size of 0
// would be a division by zero for whatever reads it: they are tiled like the disc's top level.
const DiscLevel* CoarsestLevel(const SheetTable& table) {
  // Counts down to 0, so level -1 is not a candidate. The result is null when none of these levels
  // has sheets.
  for (int n = SheetTable::kHighestLevel; n >= 0; --n) {
    const DiscLevel* level = table.level(n);
    if (level && !level->empty()) return level;
  }
  return nullptr;
}

}  // namespace

LevelTiling& LevelRule::Tiling() const {
  // The tiling belongs to the card's map set, so writing through this reference changes the card
  // even though the method is const.
  return context_.card->mapSet.levels.at(static_cast<std::size_t>(number_));
}

bool LevelRule::Initialise(const DiscLevelKey& key, const std::string& layerTableFile) {
  discKey_ = key;
  if (!layers_.Load(layerTableFile)) return false;

  const std::string name = kStyleSetPrefix + std::to_string(number_);
  // A style set already stored under this name is kept and filled further, so rules with the same
  // number share one set.
  styleSet_ = &context_.card->styleSets.try_emplace(name, name).first->second;
  LevelTiling& tiling = Tiling();
  // The prefix takes six of the eight characters, which leaves room for level numbers 0 to 99.
  if (name.size() <= 8) tiling.layerStyleName = name;

  const DiscLevel* level = context_.disc->sheetTable().level(key.level);
  // Level -1 is left out because it has its own default size below.
  if (key.level != -1 && (!level || level->empty())) level = CoarsestLevel(context_.disc->sheetTable());
  const double width = level ? level->averageWidth() * kMilliArcSecondsPerDegree : 0;
  const double height = level ? level->averageHeight() * kMilliArcSecondsPerDegree : 0;

  std::int32_t meshWidth = 0, meshHeight = 0;
  if (key.level != -1) {
    // Adding 0.5 before the cut rounds to the nearest unit: 112499.7 becomes 112500.
    meshWidth = static_cast<std::int32_t>(width + 0.5);
    meshHeight = static_cast<std::int32_t>(height + 0.5);
    viewBitShift_ = 0;
  } else if (width == 0 || height == 0) {
    // Without sheets to measure, the finest division is used: 450000 / 16 = 28125 and 300000 / 16
    // = 18750.
    meshDivisions_ = 16;
    meshWidth = 28125;
    meshHeight = 18750;
    viewBitShift_ = 0;
  } else {
    int divisions = 0;
    for (int i = 1; i <= 16 && divisions == 0; ++i) {
      // The tolerance absorbs rounding in the averaged sheet width. It cannot match two divisions,
      // as the closest pair, 15 and 16, lies 1875 apart. A width of 56250 gives 8.
      if (std::fabs(width - static_cast<double>(kSecondMeshWidth) / i) <= 4) divisions = i;
    }
    if (divisions == 0) throw TVException(TVException::kLevelDivision);
    meshDivisions_ = divisions;
    meshWidth = kSecondMeshWidth / divisions;
    meshHeight = kSecondMeshHeight / divisions;
    // Coarser divisions shift the view bits further: 16 gives 0, 8 gives 1, 4 gives 3. From 2
    // divisions down the shift exceeds the five view bits, and DisplayMask falls back to its
    // lowest bit.
    viewBitShift_ = 16 / divisions - 1;
  }
  tiling.tileWidth = meshWidth;
  tiling.tileHeight = meshHeight;
  tiling.sizeUnit = 4;
  return true;
}

// Maps patterns 1 to 15 of each disc style that matches the level to numbers in the style set's
// pattern table. With `adding`, a pattern not yet in the table is added; otherwise it maps to 0.
void LevelRule::BuildPatternMap(bool adding) {
  patternMap_.clear();
  const DiscManagement& disc = context_.disc->management();
  const auto& styles = disc.styles();
  for (std::size_t id = 0; id < styles.size(); ++id) {
    if (!DiscManagement::styleMatches(styles[id], discKey_)) continue;
    std::array<int, 16> map{};
    const DiscPatternSet* set = disc.patternSet(styles[id]);
    // A style without a pattern set skips the loop and keeps a map of zeros.
    for (std::size_t p = 1; set && p < 16; ++p) {
      const std::vector<std::uint8_t> bits(set->patterns[p].begin(), set->patterns[p].end());
      const bool clear = std::all_of(bits.begin(), bits.end(), [](std::uint8_t b) { return b == 0; });
      const bool full = std::all_of(bits.begin(), bits.end(), [](std::uint8_t b) { return b == 0xFF; });
      // Patterns 1 and 2 are the table's own all-clear and all-set patterns.
      int number = clear ? 1 : full ? 2 : styleSet_->patterns.Find(8, 8, bits);
      if (number < 0) number = adding ? styleSet_->patterns.Add(8, 8, bits) : 0;
      // A negative number from Add also ends up as 0.
      map[p] = std::max(number, 0);
    }
    // The key is the style's position in disc.styles(), the same index DeriveStyles computes as
    // tableId.
    patternMap_[static_cast<int>(id)] = map;
  }
}

void LevelRule::DerivePatterns() { BuildPatternMap(true); }

// Adds the file's patterns under the numbers given there, then matches the disc's patterns against
// them. An unreadable file or a missing column leaves patternMap_ as it was.
void LevelRule::ReadPatterns(const std::string& fileName) {
  CnCSV2 csv;
  if (!csv.Load(ParamFilePath(fileName))) return;
  const int number = csv.ColumnIndex("no");
  const int width = csv.ColumnIndex("w");
  const int height = csv.ColumnIndex("h");
  const int pattern = csv.ColumnIndex("pattern");
  if (std::min({number, width, height, pattern}) < 0) return;
  for (int i = 0; i < csv.RowCount(); ++i) {
    const CnCSV2::Row& row = csv.GetRow(i);
    const std::string text = row.Cell(pattern);
    if (text.empty() || text[0] != '#') continue;
    const int w = row.Int(width);
    const int h = row.Int(height);
    // The pattern table holds sizes of 1..255 only; anything else cannot be a pattern.
    if (w < 1 || w > 255 || h < 1 || h > 255) continue;
    std::vector<std::uint8_t> bits(FillPatternTable::BitBytes(w, h), 0);
    const auto digit = [&](std::size_t at) -> int {
      if (at >= text.size()) return -1;  // a short text leaves the missing bytes 0
      const char c = text[at];
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Position 0 holds the "#", so byte b has its digits at 1 + 2b and 2 + 2b: "#81FF" gives 0x81
    // and 0xFF. If either digit is missing or not hexadecimal, the whole byte is 0.
    for (std::size_t b = 0; b < bits.size(); ++b) {
      const int high = digit(1 + 2 * b);
      const int low = digit(2 + 2 * b);
      bits[b] = high < 0 || low < 0 ? 0 : static_cast<std::uint8_t>(high << 4 | low);
    }
    styleSet_->patterns.Add(w, h, bits, row.Int(number));
  }
  // Has to follow the loop, so that Find can see the patterns just read.
  BuildPatternMap(false);
}

// Derives each layer's attributes from the first key the layer table lists for it; other keys of
// that layer have no influence. Character and symbol layers get just the common fields, and their
// line and tile fields stay as they were.
void LevelRule::DeriveStyles() {
  const DiscManagement& disc = context_.disc->management();
  const DiscStyle* table = nullptr;
  int tableId = -1;
  int lastFormat = -1;
  for (int layer : layers_.Layers()) {
    const std::int64_t firstKey = layers_.FirstKey(layer);
    if (firstKey < 0) continue;
    const LayerKeyParts key = SplitLayerKey(static_cast<std::uint32_t>(firstKey));
    const int format = key.kind & 15;
    // The style is looked up again only when the format changes from one layer to the next.
    if (format != lastFormat) {
      lastFormat = format;
      table = disc.findStyle(discKey_, format, -1);
      // The subtraction needs findStyle to return a pointer into the styles() vector itself.
      tableId = table ? static_cast<int>(table - disc.styles().data()) : -1;
    }
    LayerAttribute* attribute = styleSet_->DefineLayer(layer);
    if (!attribute) continue;
    const auto colour = [&](int index) { return Low(context_.colours->ColourIndex(tableId, index)); };
    attribute->visible = 1;
    attribute->bold = attribute->italic = attribute->underline = false;
    attribute->shadow = 0;
    attribute->charKind = 0;
    attribute->charSize = 0;
    attribute->color1 = colour(key.code1);
    attribute->color2 = colour(key.code2);
    attribute->color3 = colour(key.code3);
    const int p1 = key.code4;
    const int p2 = key.code5;
    if (key.type == static_cast<int>(RecordType::kFace)) {
      attribute->frame = true;
      attribute->online = false;
      attribute->lineStyle = 0;
      attribute->lineWidth1 = attribute->lineWidth2 = 1;
      const auto found = patternMap_.find(tableId);
      // p2 comes from a four-bit field, so it always fits the 16 entries. A format without a style
      // has no map and gets tile 0.
      attribute->tile = found == patternMap_.end() ? 0 : Low(found->second[static_cast<std::size_t>(p2)]);
    } else if (key.type == static_cast<int>(RecordType::kLine)) {
      attribute->frame = attribute->online = false;
      attribute->tile = 0;
      attribute->lineWidth1 = attribute->lineWidth2 = 1;
      // These two layers get a fixed look whatever their P1. The colours set from the key above
      // are overwritten, so this has to come after them.
      if (layer == 25 || layer == 27) {
        attribute->lineWidth2 = 3;
        attribute->lineStyle = 5;
        attribute->color1 = colour(3);
        attribute->color2 = colour(7);
      } else if (p1 < 5) {
        // Codes 0 to 4 are solid lines of width 1 to 5.
        attribute->lineWidth1 = attribute->lineWidth2 = Low(p1 + 1);
        attribute->lineStyle = 0;
      } else if (p1 == 6) {
        attribute->lineStyle = 1;
      } else if (p1 == 14) {
        attribute->lineStyle = 3;
      } else if (p1 == 15) {
        attribute->lineStyle = 4;
      } else {
        // Reached by codes 5 and 7 to 13.
        attribute->lineStyle = 2;
      }
    }
  }
}

// Sets layer attributes from a file, one row per layer. If any column in kNeeded is missing,
// nothing is changed.
void LevelRule::ReadStyles(const std::string& fileName) {
  CnCSV2 csv;
  if (!csv.Load(ParamFilePath(fileName))) return;
  static constexpr const char* kNeeded[] = {"no",       "visible",  "color1",   "color2",      "color3",
                                            "l-width1", "l-width2", "l-style",  "p-frame",     "p-online",
                                            "p-tile",   "c-bold",   "c-italic", "c-underline", "c-shadow",
                                            "c-kind",   "c-size"};
  std::array<int, 17> c{};
  // c follows the order of kNeeded, and value(i) below counts on it: value(10) is "p-tile".
  // Reordering the names means renumbering those calls.
  for (std::size_t i = 0; i < c.size(); ++i) {
    c[i] = csv.ColumnIndex(kNeeded[i]);
    if (c[i] < 0) return;
  }
  // These five columns are optional; a missing one leaves its view bit set.
  std::array<int, 5> viewColumns{};
  for (std::size_t i = 0; i < viewColumns.size(); ++i)
    viewColumns[i] = csv.ColumnIndex("VF" + std::to_string(i + 1));

  for (int r = 0; r < csv.RowCount(); ++r) {
    const CnCSV2::Row& row = csv.GetRow(r);
    LayerAttribute* a = styleSet_->DefineLayer(row.Int(c[0]));
    if (!a) continue;
    const auto value = [&](std::size_t i) { return row.Int(c[i]); };
    a->visible = Low(value(1));
    a->color1 = Low(value(2));
    a->color2 = Low(value(3));
    a->color3 = Low(value(4));
    a->lineWidth1 = Low(value(5));
    a->lineWidth2 = Low(value(6));
    a->lineStyle = Low(value(7));
    a->frame = value(8) != 0;
    a->online = value(9) != 0;
    a->tile = Low(value(10));
    a->bold = value(11) != 0;
    a->italic = value(12) != 0;
    a->underline = value(13) != 0;
    // The shadow has two bits; larger values are taken as the deepest shadow.
    a->shadow = static_cast<std::uint8_t>(std::clamp(value(14), 0, 3));
    a->charKind = Low(value(15));
    a->charSize = Low(value(16));
    // Starts with every bit set, and a 0 in column VFn clears bit n - 1: zeros in VF1 and VF3 give
    // 0xFA.
    std::uint8_t viewBits = 0xFF;
    for (std::size_t i = 0; i < viewColumns.size(); ++i) {
      if (viewColumns[i] >= 0 && row.Int(viewColumns[i]) == 0)
        viewBits &= static_cast<std::uint8_t>(~(1u << i));
    }
    a->viewBits = viewBits;
    a->Settle();
  }
}

std::uint8_t LevelRule::DisplayMask(int layer) const {
  const LayerAttribute* attribute = styleSet_ ? styleSet_->Layer(layer) : nullptr;
  if (!attribute) return 0xFF;
  // Keeps the five view bits, shifts them and sets the top three bits. View bits 0xFA with shift 1
  // give 0x1A >> 1 = 0x0D, hence 0xED. If the shift leaves nothing, bit 0 is set so that the mask
  // still names one view.
  const int v = (attribute->viewBits & 0x1F) >> viewBitShift_;
  return static_cast<std::uint8_t>(v == 0 ? 0xE1 : 0xE0 | v);
}

std::pair<int, int> LevelRule::TileOfPoint(double longitude, double latitude) const {
  return Tiling().TileOfPoint(longitude, latitude);
}

TileRectangle LevelRule::TileRect(int tileX, int tileY) const { return Tiling().TileRect(tileX, tileY); }

std::pair<double, double> LevelRule::TileCentre(int tileX, int tileY) const {
  const TileRectangle r = TileRect(tileX, tileY);
  return {(r.west + r.east) / 2, (r.south + r.north) / 2};
}

std::optional<std::uint16_t> LevelRule::SheetAtTile(int tileX, int tileY) const {
  // Searches the level named by discKey_, not the one Initialise may have borrowed the tile size
  // from, so a borrowed size does not bring in that level's sheets.
  const DiscLevel* level = context_.disc->sheetTable().level(discKey_.level);
  if (!level) return std::nullopt;
  const auto [longitude, latitude] = TileCentre(tileX, tileY);
  const DiscSheet* sheet = level->sheetAt(longitude, latitude);
  if (!sheet) return std::nullopt;
  return sheet->index;
}

}  // namespace tilewright
