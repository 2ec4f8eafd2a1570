/*
 * Reads the packed records of one sheet's units and turns them into polygons, lines, symbols and
 * texts in a tile builder. ConvertMesh sets the builder's source rectangle and quantum, finds the
 * unit group of the level's view set and goes over its units twice, first for backgrounds, then
 * for symbols and services. In each pass forEachLayer hands the directory entries of a unit to the
 * MeshConverter method for their kind. The layer table picks the target for backgrounds, texts and
 * most marks, and a negative target drops the primitive; services go to one fixed layer.
 */
#include "tiles/mesh_conversion.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "disc/byte_order.h"
#include "disc/disc_context.h"
#include "disc/disc_unit.h"
#include "disc/layer_records.h"
#include "disc/sheet_block.h"
#include "icons/category_code_map.h"
#include "icons/symbol_icon_table.h"
#include "rules/level_rule.h"
#include "tiles/kdf2_tile_builder.h"

namespace tilewright {

namespace {

using Point = tul::point2<int>;
using Bytes = std::span<const std::uint8_t>;

// Both the edge of the source rectangle given to the builder and the upper bound for offset text
// positions, so the two must change together.
constexpr int kNormalisedMax = 32768;
// Positions built from shifted steps are kept well inside int so later arithmetic is defined.
constexpr std::int64_t kPositionLimit = std::int64_t{1} << 30;

std::int16_t loadI16(const std::uint8_t* p) { return static_cast<std::int16_t>(loadU16(p)); }

// Which unit directory entries a pass reads; kind 254 ends the pass over the unit.
template <class Visit>
void forEachLayer(const DiscUnit& unit, int viewSetCode, Visit visit) {
  // The extension entry breaks the loop instead of being skipped: entries listed after it are not
  // visited, whatever their kind.
  const UnitDirectory directory = unit.directoryFor(viewSetCode);
  for (std::uint16_t i = 0; i < directory.count(); ++i) {
    const UnitDirectoryEntry entry = directory.entry(i);
    if (entry.kind == DiscUnit::kExtension) break;
    visit(entry, unit.layer(entry));
  }
}

class MeshConverter {
 public:
  MeshConverter(const LevelRule& level, KDF2TileBuilder& builder, SymbolIconTable& icons,
                const CategoryCodeMap& categories, double textFactor)
      : level_(level), builder_(builder), icons_(icons), categories_(categories), textFactor_(textFactor) {}

  void backgrounds(const UnitDirectoryEntry& entry, Bytes layer);
  void symbols(const UnitDirectoryEntry& entry, Bytes layer);
  void services(const UnitDirectoryEntry& entry, Bytes layer);

 private:
  int mask(int layer) const { return level_.DisplayMask(layer); }

  const LevelRule& level_;
  KDF2TileBuilder& builder_;
  SymbolIconTable& icons_;
  const CategoryCodeMap& categories_;
  double textFactor_;
  // Scratch buffer of backgrounds(), kept as a member so its capacity is reused. The builder is
  // given a pointer into it, and the next record overwrites the contents.
  std::vector<Point> points_;
};

void MeshConverter::backgrounds(const UnitDirectoryEntry& entry, Bytes layer) {
  const LayerTable& table = level_.Layers();
  walkBackgrounds<FieldOrder::Machine>(layer, [&](Bytes record) {
    const std::uint8_t* r = record.data();
    const std::uint16_t k = loadU16(r);
    const std::uint8_t b = r[2];
    const std::size_t n = loadU16(r + 3);
    // The cap of 24 bounds one step to 128 * 2^24 = 2^31, which 64-bit arithmetic holds easily
    // before the sum is clamped.
    const int shift = std::min<int>(r[5], 24);
    std::int64_t x = loadU16(r + 6), y = loadU16(r + 8);
    points_.clear();
    points_.push_back({static_cast<int>(x), static_cast<int>(y)});
    // The first point is absolute; each later one is a pair of signed bytes relative to the point
    // before, so point 1 sits at offsets 10 and 11. A byte of -3 with shift 2 moves by -12.
    // Clamping is cumulative: the next step starts from the clamped point.
    for (std::size_t i = 1; i < n; ++i) {
      const auto dx = static_cast<std::int8_t>(r[8 + 2 * i]);
      const auto dy = static_cast<std::int8_t>(r[9 + 2 * i]);
      x = std::clamp<std::int64_t>(x + dx * (std::int64_t{1} << shift), -kPositionLimit, kPositionLimit);
      y = std::clamp<std::int64_t>(y + dy * (std::int64_t{1} << shift), -kPositionLimit, kPositionLimit);
      points_.push_back({static_cast<int>(x), static_cast<int>(y)});
    }
    // Bit 12 tells a face from a line, and the nibbles of k and b are the table's keys. For k =
    // 0x1234 and b = 0x56, FaceLayer gets 3, 4, 2, 5, 6 after the kind.
    if (k & 0x1000) {
      const int target = table.FaceLayer(entry.kind, (k >> 4) & 15, k & 15, (k >> 8) & 15, b >> 4, b & 15);
      if (target >= 0) builder_.AddPolygon(target, mask(target), points_.size(), points_.data());
    } else {
      const int target = table.LineLayer(entry.kind, k & 15, b & 15);
      if (target >= 0) builder_.AddLine(target, mask(target), points_.size(), points_.data());
    }
  });
}

void MeshConverter::symbols(const UnitDirectoryEntry& entry, Bytes layer) {
  const LayerTable& table = level_.Layers();
  // This state lives for one layer only and depends on record order. Until a switch record
  // arrives, records are read as texts.
  bool symbolMode = false;
  bool markRemembered = false;
  int markLayer = -1;
  Point markAt{0, 0};
  walkSymbols(layer, [&](Bytes record) {
    const std::uint8_t* r = record.data();
    const std::uint8_t flags = r[0];
    const int x = loadU16(r + 1), y = loadU16(r + 3);
    const int dx = loadI16(r + 5);
    const std::uint16_t dyField = loadU16(r + 7);
    const std::size_t t = r[9];
    const char* text = reinterpret_cast<const char*>(r + 10);

    // A record with no flags and no text is a mode switch: the top bit of its dy field turns
    // symbol mode on or off. It leaves the remembered mark alone, so a text that follows the
    // switch can still attach to the mark before it.
    if (flags == 0 && t == 0) {
      symbolMode = (dyField & 0x8000) != 0;
      return;
    }
    const int sub = flags & 15;
    if (symbolMode) {
      // A mark's code is its first two text bytes; a record too short to hold them is no mark.
      if (t < 2) return;
      const std::uint16_t code = static_cast<std::uint16_t>(platform::loadBigEndian<2>(r + 10));
      int target = table.SymbolLayer(entry.kind, sub);
      // These code ranges override the table before the negative test, so such a mark is kept even
      // where the table has no layer for it.
      if (code >= 0xF440 && code <= 0xF442) target = kRoadMarkLayer;
      if (code >= 0xF443 && code <= 0xF446) target = kRouteMarkLayer;
      if (target < 0) return;
      const std::uint16_t icon =
          icons_.Lookup(static_cast<std::int16_t>(code), static_cast<std::int16_t>(sub));
      if (icon == SymbolIconTable::kNoIcon) return;
      builder_.AddSymbol(target, mask(target), {x, y}, icon);
      // Set only after the symbol was added, so a text never takes the place of a mark that was
      // dropped.
      markRemembered = true;
      markLayer = target;
      markAt = {x, y};
      return;
    }

    int target = table.CharLayer(entry.kind, sub);
    bool attached = false;
    Point position;
    // An attached text takes over the mark's layer and position; its own anchor, offset and table
    // layer are ignored.
    if (markRemembered && (markLayer == kRouteMarkLayer || markLayer == kRoadMarkLayer)) {
      target = markLayer;
      position = markAt;
      attached = true;
    } else {
      const double dy = static_cast<std::int16_t>(dyField);
      // With x = 1000, dx = -30 and a factor of 0.5 the text lands at 985; with x = 10 it would be
      // -5 and is clamped to 0. The clamp comes before the cast because converting a double
      // outside int's range is undefined.
      const double px = std::trunc(x + dx * textFactor_), py = std::trunc(y + dy * textFactor_);
      position = {static_cast<int>(std::clamp(px, 0.0, double{kNormalisedMax})),
                  static_cast<int>(std::clamp(py, 0.0, double{kNormalisedMax}))};
    }
    // Cleared ahead of the layer test, so a mark serves at most the next text, even if that text
    // is then dropped.
    markRemembered = false;
    if (target < 0) return;
    builder_.AddText(target, mask(target), (flags & 0x10) != 0, attached, position, text, t);
  });
}

void MeshConverter::services(const UnitDirectoryEntry& entry, Bytes layer) {
  // The category belongs to the directory entry's layer, so one lookup covers all its records.
  const std::uint16_t category = static_cast<std::uint16_t>(categories_.Lookup(entry.layer));
  walkServices<FieldOrder::Machine>(layer, [&](const ServiceHeader& header, Bytes record) {
    const std::uint8_t* r = record.data();
    // Read as signed, unlike the anchors in symbols(), so a facility may have negative
    // coordinates.
    const int x = loadI16(r + 3), y = loadI16(r + 5);
    const auto code = static_cast<std::int16_t>(platform::loadBigEndianSigned<2>(r + 12));
    const std::uint16_t icon = icons_.Lookup(code, r[14]);
    if (icon == SymbolIconTable::kNoIcon) return;
    const char* name = nullptr;
    std::size_t nameLength = 0;
    if (r[0] == 0) {
      // A name that leads outside the layer is left out rather than read past it.
      const std::size_t nameAt = header.information + loadU16(r + 1);
      // A name is a length byte followed by that many bytes. The first test guards the read of the
      // length byte, the second the text: in a layer of 100 bytes, a name at 95 fits with length 4
      // but not with 5. Without a name the symbol is still added, with null and length 0.
      if (nameAt < layer.size() && nameAt + 1 + layer[nameAt] <= layer.size()) {
        nameLength = layer[nameAt];
        name = reinterpret_cast<const char*>(&layer[nameAt + 1]);
      }
    }
    builder_.AddNamedSymbol(kFacilityLayer, mask(kFacilityLayer), {x, y}, icon, category, name, nameLength);
  });
}

}  // namespace

// For example, a text scale of 1.5 and a height of 80 give 240 / 120 = 2, and a divisor of 4 makes
// that 0.5.
double TextOffsetFactor(double textScale, double sheetHeight, int divisor) {
  const double product = textScale * sheetHeight;
  if (product == 0) return 1.0;
  // A divisor of 0 would leave offset texts without a position; the table means no division.
  const double f = 240.0 / product / (divisor == 0 ? 1 : divisor);
  // Catches a product so small that the quotient overflows, and NaN from the inputs.
  return std::isfinite(f) ? f : 1.0;
}

void ConvertMesh(DiscContext& disc, const LevelRule& level, KDF2TileBuilder& builder, std::uint16_t sheet,
                 SymbolIconTable& icons, const CategoryCodeMap& categories,
                 const std::function<void()>& afterUnit) {
  builder.SetSourceRect(0, 0, kNormalisedMax, kNormalisedMax);
  builder.SetQuantum(level.Bias());

  const DiscSheet* discSheet = disc.sheet(sheet);
  if (!discSheet) return;
  const DiscStyle* style = disc.management().findStyle(level.DiscKey());
  const int divisor = style ? style->divisor : 1;
  const double factor = TextOffsetFactor(level.TextScale(), discSheet->north - discSheet->south, divisor);

  // The handle stays in scope through both passes, since the group is obtained from the block it
  // holds.
  SheetBlockHandle block = disc.sheetBlock(sheet);
  if (!block.get()) return;
  const int viewSetCode = level.DiscKey().viewSet;
  UnitGroup* group = block.get()->groupFor(viewSetCode);
  if (!group) return;

  MeshConverter converter(level, builder, icons, categories, factor);
  // The passes enclose the unit loop, so the backgrounds of all units reach the builder before the
  // first text or symbol of any unit.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint16_t i = 0; i < group->count(); ++i) {
      // One unit at a time: once its entries are done (or its conversion throws) it leaves
      // the block and the cache, so a block of many units stays inside the run's heap budget.
      // The second pass reads each unit again.
      UnitHandle unit = group->unit(i);
      // The destructor also covers the continue below and exceptions. Being declared after the
      // handle, it runs first, while the handle still exists.
      struct GiveBack {
        UnitGroup& group;
        std::uint16_t i;
        ~GiveBack() { group.releaseUnit(i); }
      } giveBack{*group, i};
      if (!unit.get()) continue;
      forEachLayer(*unit.get(), viewSetCode, [&](const UnitDirectoryEntry& entry, Bytes layer) {
        if (pass == 0) {
          if (entry.kind == DiscUnit::kBackgrounds || entry.kind == DiscUnit::kOptionBackgrounds)
            converter.backgrounds(entry, layer);
        } else if (entry.kind == DiscUnit::kSymbols || entry.kind == DiscUnit::kOptionSymbols) {
          converter.symbols(entry, layer);
        } else if (entry.kind == DiscUnit::kService) {
          converter.services(entry, layer);
        }
      });
      // Called while the unit is still held; if it throws, giveBack releases the unit on the way
      // out. Units without data skip it.
      if (afterUnit) afterUnit();
    }
  }
}

}  // namespace tilewright
