#include "tiles/mesh_conversion.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "disc/byte_order.h"
#include "disc/disc_context.h"
#include "disc/disc_unit.h"
#include "disc/sheet_block.h"
#include "icons/category_code_map.h"
#include "icons/symbol_icon_table.h"
#include "rules/level_rule.h"
#include "tiles/kdf2_tile_builder.h"

namespace tilewright {

namespace {

using Point = tul::point2<int>;
using Bytes = std::span<const std::uint8_t>;

constexpr std::uint16_t kEndMark = 0xFFFF;
constexpr int kNormalisedMax = 32768;
// Positions built from shifted steps are kept well inside int so later arithmetic is defined.
constexpr std::int64_t kPositionLimit = std::int64_t{1} << 30;

bool endsAt(Bytes layer, std::size_t at) { return at + 2 > layer.size() || loadU16(&layer[at]) == kEndMark; }

std::int16_t loadI16(const std::uint8_t* p) { return static_cast<std::int16_t>(loadU16(p)); }

// Which unit directory entries a pass reads; kind 254 ends the pass over the unit.
template <class Visit>
void forEachLayer(const DiscUnit& unit, int viewSetCode, Visit visit) {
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
  std::vector<Point> points_;
};

void MeshConverter::backgrounds(const UnitDirectoryEntry& entry, Bytes layer) {
  const LayerTable& table = level_.Layers();
  std::size_t at = 0;
  while (!endsAt(layer, at)) {
    if (at + 10 > layer.size()) return;
    const std::uint8_t* r = &layer[at];
    const std::uint16_t k = loadU16(r);
    const std::uint8_t b = r[2];
    const std::size_t n = loadU16(r + 3);
    const std::size_t length = 2 * n + 8;
    if (n == 0 || at + length > layer.size()) return;
    const int shift = std::min<int>(r[5], 24);
    std::int64_t x = loadU16(r + 6), y = loadU16(r + 8);
    points_.clear();
    points_.push_back({static_cast<int>(x), static_cast<int>(y)});
    for (std::size_t i = 1; i < n; ++i) {
      const auto dx = static_cast<std::int8_t>(r[8 + 2 * i]);
      const auto dy = static_cast<std::int8_t>(r[9 + 2 * i]);
      x = std::clamp<std::int64_t>(x + dx * (std::int64_t{1} << shift), -kPositionLimit, kPositionLimit);
      y = std::clamp<std::int64_t>(y + dy * (std::int64_t{1} << shift), -kPositionLimit, kPositionLimit);
      points_.push_back({static_cast<int>(x), static_cast<int>(y)});
    }
    if (k & 0x1000) {
      const int target = table.FaceLayer(entry.kind, (k >> 4) & 15, k & 15, (k >> 8) & 15, b >> 4, b & 15);
      if (target >= 0) builder_.AddPolygon(target, mask(target), points_.size(), points_.data());
    } else {
      const int target = table.LineLayer(entry.kind, k & 15, b & 15);
      if (target >= 0) builder_.AddLine(target, mask(target), points_.size(), points_.data());
    }
    at += length;
  }
}

void MeshConverter::symbols(const UnitDirectoryEntry& entry, Bytes layer) {
  const LayerTable& table = level_.Layers();
  bool symbolMode = false;
  bool markRemembered = false;
  int markLayer = -1;
  Point markAt{0, 0};
  std::size_t at = 0;
  while (!endsAt(layer, at)) {
    if (at + 10 > layer.size()) return;
    const std::uint8_t* r = &layer[at];
    const std::uint8_t flags = r[0];
    const int x = loadU16(r + 1), y = loadU16(r + 3);
    const int dx = loadI16(r + 5);
    const std::uint16_t dyField = loadU16(r + 7);
    const std::size_t t = r[9];
    const std::size_t length = 10 + t + (t & 1);
    if (at + length > layer.size()) return;
    const char* text = reinterpret_cast<const char*>(r + 10);
    at += length;

    if (flags == 0 && t == 0) {
      symbolMode = (dyField & 0x8000) != 0;
      continue;
    }
    const int sub = flags & 15;
    if (symbolMode) {
      // A mark's code is its first two text bytes; a record too short to hold them is no mark.
      if (t < 2) continue;
      const std::uint16_t code = static_cast<std::uint16_t>(r[10] << 8 | r[11]);
      int target = table.SymbolLayer(entry.kind, sub);
      if (code >= 0xF440 && code <= 0xF442) target = kRoadMarkLayer;
      if (code >= 0xF443 && code <= 0xF446) target = kRouteMarkLayer;
      if (target < 0) continue;
      const std::uint16_t icon =
          icons_.Lookup(static_cast<std::int16_t>(code), static_cast<std::int16_t>(sub));
      if (icon == SymbolIconTable::kNoIcon) continue;
      builder_.AddSymbol(target, mask(target), {x, y}, icon);
      markRemembered = true;
      markLayer = target;
      markAt = {x, y};
      continue;
    }

    int target = table.CharLayer(entry.kind, sub);
    bool attached = false;
    Point position;
    if (markRemembered && (markLayer == kRouteMarkLayer || markLayer == kRoadMarkLayer)) {
      target = markLayer;
      position = markAt;
      attached = true;
    } else {
      const double dy = static_cast<std::int16_t>(dyField);
      const double px = std::trunc(x + dx * textFactor_), py = std::trunc(y + dy * textFactor_);
      position = {static_cast<int>(std::clamp(px, 0.0, double{kNormalisedMax})),
                  static_cast<int>(std::clamp(py, 0.0, double{kNormalisedMax}))};
    }
    markRemembered = false;
    if (target < 0) continue;
    builder_.AddText(target, mask(target), (flags & 0x10) != 0, attached, position, text, t);
  }
}

void MeshConverter::services(const UnitDirectoryEntry& entry, Bytes layer) {
  if (layer.size() < 6) return;
  const std::size_t first = loadU16(&layer[0]);
  const std::size_t count = loadU16(&layer[2]) / 16;
  const std::size_t names = loadU16(&layer[4]);
  const std::uint16_t category = static_cast<std::uint16_t>(categories_.Lookup(entry.layer));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = first + 16 * i;
    if (at + 16 > layer.size()) return;
    const std::uint8_t* r = &layer[at];
    const int x = loadI16(r + 3), y = loadI16(r + 5);
    const auto code = static_cast<std::int16_t>(r[12] << 8 | r[13]);
    const std::uint16_t icon = icons_.Lookup(code, r[14]);
    if (icon == SymbolIconTable::kNoIcon) continue;
    const char* name = nullptr;
    std::size_t nameLength = 0;
    if (r[0] == 0) {
      // A name that leads outside the layer is left out rather than read past it.
      const std::size_t nameAt = names + loadU16(r + 1);
      if (nameAt < layer.size() && nameAt + 1 + layer[nameAt] <= layer.size()) {
        nameLength = layer[nameAt];
        name = reinterpret_cast<const char*>(&layer[nameAt + 1]);
      }
    }
    builder_.AddNamedSymbol(kFacilityLayer, mask(kFacilityLayer), {x, y}, icon, category, name, nameLength);
  }
}

}  // namespace

double TextOffsetFactor(double textScale, double sheetHeight, int divisor) {
  const double product = textScale * sheetHeight;
  if (product == 0) return 1.0;
  // A divisor of 0 would leave offset texts without a position; the table means no division.
  const double f = 240.0 / product / (divisor == 0 ? 1 : divisor);
  return std::isfinite(f) ? f : 1.0;
}

void ConvertMesh(DiscContext& disc, const LevelRule& level, KDF2TileBuilder& builder, std::uint16_t sheet,
                 SymbolIconTable& icons, const CategoryCodeMap& categories) {
  builder.SetSourceRect(0, 0, kNormalisedMax, kNormalisedMax);
  builder.SetQuantum(level.Bias());

  const DiscSheet* discSheet = disc.sheet(sheet);
  if (!discSheet) return;
  const DiscStyle* style = disc.management().findStyle(level.DiscKey());
  const int divisor = style ? style->divisor : 1;
  const double factor = TextOffsetFactor(level.TextScale(), discSheet->north - discSheet->south, divisor);

  SheetBlockHandle block = disc.sheetBlock(sheet);
  if (!block.get()) return;
  const int viewSetCode = level.DiscKey().viewSet;
  UnitGroup* group = block.get()->groupFor(viewSetCode);
  if (!group) return;

  MeshConverter converter(level, builder, icons, categories, factor);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint16_t i = 0; i < group->count(); ++i) {
      // One unit at a time; the handle gives it back to the cache when it goes out of scope,
      // also when the conversion throws.
      UnitHandle unit = group->unit(i);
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
    }
  }
}

}  // namespace tilewright
