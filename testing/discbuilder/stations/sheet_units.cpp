/*
 * Produces the block of each sheet in the tree and hands it to the caller, coarse sheets first.
 * For a batch of sheets the Cutter clips the features into buckets, one for each unit of a row's
 * grid; unitOf then turns a bucket into layers, and the bucket is dropped. Coordinates go from
 * disc units to positions normalised inside the sheet, not the unit, and shapeRecord stores them
 * as byte-sized steps. Information records and road links follow the sequence of the background
 * shapes, so the sort in unitOf settles both.
 */
#include "testing/discbuilder/stations/sheet_units.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <tuple>
#include <utility>

#include "platform/text.h"

namespace discbuilder::stations {

namespace {

// Metres of a disc unit east-west at these latitudes, for tolerances that need not be exact.
constexpr double kMetresPerDiscUnit = 2.5;
// Map units (2^32 to the circle) of one disc unit (0.1 arc-seconds).
constexpr double kMapUnitsPerDiscUnit = 4294967296.0 / 12960000.0;
// Map units of a metre, as the drawing library converts text offsets.
constexpr double kMapUnitsPerMetre = 4294967296.0 / (2 * 3.14159265358979323846 * 6377397.155);

// Shapes are stored in steps of 1 << shift normalised units: 2 at level 0, 4 at level 1, 8 at
// level 2.
int shiftOfLevel(int level) { return level + 1; }

struct Bucket {
  struct Background {
    int order;
    std::size_t seq;
    BackgroundSpec shape;
    std::string info;
    // Set for roads only; points into the road units held by forEachSheetBlock, which must stay in
    // place until unitOf has read the link id.
    const RoadPiece* piece = nullptr;
  };
  std::vector<Background> backgrounds;
  std::vector<std::pair<SymbolSpec, std::string>> symbols;
  std::map<std::uint8_t, std::vector<ServiceSpec>> services;
};

using BucketKey = std::tuple<int, int, int>;  // row, unit column, unit row

struct RowGrid {
  int row, level, n;
  double unitW, unitH;
  explicit RowGrid(int r)
      : row(r),
        level(kRows[std::size_t(r)].level),
        n(1 << kRows[std::size_t(r)].unitDepth),
        unitW(sheetWidth(level) / n),
        unitH(sheetHeight(level) / n) {}
  Box unitBox(int c, int r) const { return {c * unitW, r * unitH, (c + 1) * unitW, (r + 1) * unitH}; }
  int column(double x) const { return int(std::floor(x / unitW)); }
  int rowOf(double y) const { return int(std::floor(y / unitH)); }
  // Sheet-normalised position inside the sheet of unit (c, r).
  Pt normal(Pt p, int c, int r) const {
    // With n = 4, unit 9 lies in sheet 2, so positions are measured from the west edge of sheet 2
    // and not of the unit.
    const double west = std::floor(double(c) / n) * sheetWidth(level);
    const double south = std::floor(double(r) / n) * sheetHeight(level);
    return {(p.x - west) * 32768 / sheetWidth(level), (p.y - south) * 32768 / sheetHeight(level)};
  }
};

std::string sj(const std::string& utf8) { return platform::utf8ToCp932(utf8); }

const char* kindName(RoadClass k) {
  switch (k) {
    case RoadClass::Expressway:
      return "高速道路";
    case RoadClass::National:
      return "国道";
    case RoadClass::Main:
      return "主要道路";
    default:
      return "道路";
  }
}

// Cuts into the units of a batch of sheets of one level only: what falls elsewhere is left for
// the batch of its own sheet, so that only one batch's units are kept at a time.
class Cutter {
 public:
  explicit Cutter(std::map<BucketKey, Bucket>& buckets) : buckets_(buckets) {
    for (RoadClass k : {RoadClass::Street, RoadClass::Main, RoadClass::National, RoadClass::Expressway})
      kinds_[std::size_t(k)] = sj(std::string(";種別=") + kindName(k) + ";");
  }

  // Must run before the features of a new batch are cut. The cells must share one level, because
  // batch_ keeps only column and row.
  void setBatch(const std::vector<SheetCell>& cells) {
    batch_.clear();
    window_ = Box{};
    for (const SheetCell& cell : cells) {
      batch_.insert({cell.column, cell.row});
      const double w = sheetWidth(cell.level), h = sheetHeight(cell.level);
      window_.add({cell.column * w, cell.row * h});
      window_.add({(cell.column + 1) * w, (cell.row + 1) * h});
    }
  }

  void areas(const RowGrid& g, const std::vector<AreaFeature>& areas) {
    // This is 0.35 of a pixel in disc units; at 10 m per pixel it comes to 0.35 * 10 / 2.5 = 1.4.
    const double tolerance = 0.35 * rowMetresPerPixel(g.row) / kMetresPerDiscUnit;
    for (const AreaFeature& a : areas) {
      if (g.row < a.fromRow || g.row > a.toRow) continue;
      const Box b = boxOf(a.ring);
      if (!b.overlaps(window_)) continue;
      if ((b.east - b.west) < tolerance && (b.north - b.south) < tolerance) continue;
      // Simplified before cutting, so the parts in different units follow the same outline. Rings
      // of up to 8 points are kept as they are.
      const Ring ring = a.ring.size() > 8 ? simplifyRing(a.ring, tolerance) : a.ring;
      // The low four bits hold the outline colour and 0x40 marks a shape with an info text:
      // outline colour 3 with info gives 0xD3.
      const std::uint8_t flags =
          std::uint8_t(0x10 | (a.outline ? 0x80 | (a.outlineColour & 15) : 0) | (a.info.empty() ? 0 : 0x40));
      if (a.whole) {
        // Whole in the unit of its middle, cut only where it crosses into another sheet.
        const double w = sheetWidth(g.level), h = sheetHeight(g.level);
        for (double x = std::floor(b.west / w) * w; x <= b.east; x += w)
          for (double y = std::floor(b.south / h) * h; y <= b.north; y += h) {
            const Ring part = clipRing(ring, Box{x, y, x + w, y + h});
            if (part.empty()) continue;
            Pt mid{0, 0};
            for (Pt p : part) mid = mid + p;
            // The mean of the corners picks the unit. The shape may reach beyond it, which works
            // because positions are relative to the sheet.
            mid = mid * (1.0 / double(part.size()));
            const int c = g.column(mid.x), r = g.rowOf(mid.y);
            Bucket* into = bucket(g, c, r);
            if (!into) continue;
            std::vector<Pt> pts;
            for (Pt p : part) pts.push_back(g.normal(p, c, r));
            auto shape = shapeRecord(pts, true, shiftOfLevel(g.level), flags, std::uint8_t(a.fill << 4),
                                    std::uint8_t(a.pattern << 4));
            if (shape) into->backgrounds.push_back({a.order, seq_++, std::move(*shape), a.info});
          }
        continue;
      }
      forUnits(g, b, [&](int c, int r, Bucket& into) {
        const Ring part = clipRing(ring, g.unitBox(c, r));
        if (part.empty()) return;
        std::vector<Pt> pts;
        for (Pt p : part) pts.push_back(g.normal(p, c, r));
        auto shape = shapeRecord(pts, true, shiftOfLevel(g.level), flags, std::uint8_t(a.fill << 4),
                                std::uint8_t(a.pattern << 4));
        if (shape) into.backgrounds.push_back({a.order, seq_++, std::move(*shape), a.info});
      });
    }
  }

  void lines(const RowGrid& g, const std::vector<LineFeature>& lines) {
    const double tolerance = 0.35 * rowMetresPerPixel(g.row) / kMetresPerDiscUnit;
    for (const LineFeature& l : lines) {
      const std::uint8_t pen = l.pens[std::size_t(g.row)];
      if (pen == kNoPen || !boxOf(l.line).overlaps(window_)) continue;
      const Line line = simplify(l.line, tolerance);
      const std::uint8_t flags = l.info.empty() ? 0 : 0x40;
      forUnits(g, boxOf(line), [&](int c, int r, Bucket& into) {
        for (const Line& part : clipLine(line, g.unitBox(c, r))) {
          std::vector<Pt> pts;
          for (Pt p : part) pts.push_back(g.normal(p, c, r));
          auto shape = shapeRecord(pts, false, shiftOfLevel(g.level), flags, l.colour, pen);
          if (shape) into.backgrounds.push_back({l.order, seq_++, std::move(*shape), l.info});
        }
      });
    }
  }

  // A label goes whole into the unit of its anchor, however far its text runs, with the offset
  // turned from pixels into normalised units.
  void labels(const RowGrid& g, const std::vector<LabelFeature>& labels) {
    const double mpp = rowMetresPerPixel(g.row);
    const double perNormalX = sheetWidth(g.level) * kMapUnitsPerDiscUnit / 32768;
    const double perNormalY = sheetHeight(g.level) * kMapUnitsPerDiscUnit / 32768;
    for (const LabelFeature& l : labels) {
      if (g.row < l.fromRow || g.row > l.toRow) continue;
      const int c = g.column(l.at.x), r = g.rowOf(l.at.y);
      Bucket* into = bucket(g, c, r);
      if (!into) continue;
      const Pt n = g.normal(l.at, c, r);
      // at.y is in 0.1 arc-seconds, 36000 to a degree, so 1260000 is 35 degrees. A metre spans
      // more longitude away from the equator, hence the division of the eastward offset.
      const double cosLat = std::cos(l.at.y / 36000 * 3.14159265358979323846 / 180);
      // The text's left end at dx pixels, its bottom 8 pixels below its middle at dy.
      const double offsetX = l.dx * kMapUnitsPerMetre * mpp / cosLat;
      // Pixels count downwards and the map northwards, so the sign turns: dy = 0 gives 8 pixels to
      // the south.
      const double offsetY = -(l.dy + 8) * kMapUnitsPerMetre * mpp;
      SymbolSpec s;
      // Colour sits in bits 0 to 3, the info mark in bit 5 and the size in bits 6 and 7: colour 1
      // with info and size 2 gives 0xA1.
      s.sort = std::uint8_t((l.colour & 15) | (l.info.empty() ? 0 : 0x20) | ((l.size & 3) << 6));
      s.x = std::uint16_t(std::clamp(std::lround(n.x), 0L, 32768L));
      s.y = std::uint16_t(std::clamp(std::lround(n.y), 0L, 32768L));
      s.dx = std::int16_t(std::clamp(std::lround(offsetX / perNormalX), -32767L, 32767L));
      s.dy = std::int16_t(std::clamp(std::lround(offsetY / perNormalY), -32767L, 32767L));
      s.text = l.text;
      into->symbols.push_back({std::move(s), l.info});
    }
  }

  void services(const RowGrid& g, const std::vector<ServiceFeature>& services) {
    for (const ServiceFeature& f : services) {
      if (g.row < f.fromRow || g.row > f.toRow) continue;
      const int c = g.column(f.at.x), r = g.rowOf(f.at.y);
      Bucket* into = bucket(g, c, r);
      if (!into) continue;
      const Pt n = g.normal(f.at, c, r);
      ServiceSpec s;
      s.sort = 0;
      s.x = std::uint16_t(std::clamp(std::lround(n.x), 0L, 32768L));
      s.y = std::uint16_t(std::clamp(std::lround(n.y), 0L, 32768L));
      s.a = std::uint8_t(f.glyph >> 8);
      s.b = std::uint8_t(f.glyph & 0xFF);
      s.c = colour::kBlack;
      s.name = f.info;
      into->services[f.layer].push_back(std::move(s));
    }
  }

  void roads(const RowGrid& g, const std::map<UnitKey, RoadUnit>& roads) {
    for (const auto& [key, unit] : roads) {
      // Unit keys are used as they are, which holds only for a level-0 row with kUnitsPerSheet0
      // units to a sheet side.
      Bucket* bucketOfUnit = bucket(g, key.first, key.second);
      if (!bucketOfUnit) continue;
      auto& into = bucketOfUnit->backgrounds;
      into.reserve(into.size() + unit.pieces.size());
      for (const RoadPiece& p : unit.pieces) {
        const std::uint8_t pen = roadPens(p.kind)[std::size_t(g.row)];
        if (pen == kNoPen) continue;
        std::vector<Pt> pts;
        for (NormalPoint q : p.points) pts.push_back({double(q.x), double(q.y)});
        std::string info;
        if (!p.name.empty()) info = named_ + p.name + kinds_[std::size_t(p.kind)];
        auto shape =
            shapeRecord(pts, false, shiftOfLevel(g.level), info.empty() ? 0 : 0x40, roadColour(p.kind), pen);
        if (shape) into.push_back({10 + int(p.kind), seq_++, std::move(*shape), info, &p});
      }
    }
  }

 private:
  // The units of the batch that the box touches.
  template <class F>
  void forUnits(const RowGrid& g, const Box& b, F f) {
    for (int c = g.column(b.west); c <= g.column(b.east); ++c)
      for (int r = g.rowOf(b.south); r <= g.rowOf(b.north); ++r)
        if (Bucket* into = bucket(g, c, r)) f(c, r, *into);
  }
  // The unit's bucket, or null when its sheet is not in the batch.
  Bucket* bucket(const RowGrid& g, int c, int r) {
    // Rounds down for negatives as well, where plain division goes towards zero: -1 over 4 gives
    // -1 and not 0.
    const auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    if (!batch_.count({floorDiv(c, g.n), floorDiv(r, g.n)})) return nullptr;
    // Creates the bucket on first use. Map entries stay in place when others are added, so the
    // pointer keeps until the bucket is erased.
    return &buckets_[{g.row, c, r}];
  }

  std::map<BucketKey, Bucket>& buckets_;
  std::set<std::pair<int, int>> batch_;  // sheet column and row on the batch's level
  Box window_;                           // the batch's sheets together
  // Counts over all batches and feature kinds, so that shapes of equal order keep the order in
  // which they were cut.
  std::size_t seq_ = 0;
  // The attribute texts of named roads: the name after named_, the kind's ending after it.
  const std::string named_ = sj("名称=");
  std::array<std::string, 4> kinds_;
};

// Empties the bucket into the unit's layers; b may be null for a unit without features, road for
// one without roads. Background and text layers are present either way, the information, service
// and link layers only when there is something to put in them.
UnitSpec unitOf(Bucket* b, int row, const RoadUnit* road) {
  UnitSpec u;
  std::vector<BackgroundSpec> backgrounds;
  std::vector<SymbolSpec> symbols;
  InformationGroupSpec bgInfo{layer::kBackground, {}}, textInfo{layer::kText, {}};
  RoadLinkBlockSpec links;
  bool anyInfo = false;
  if (b) {
    std::stable_sort(b->backgrounds.begin(), b->backgrounds.end(), [](const auto& x, const auto& y) {
      return std::tie(x.order, x.seq) < std::tie(y.order, y.seq);
    });
    // Running byte position of the next background record, by which a road link names its shape.
    // If the first shape has 3 steps it takes 6 + 4 + 2 * 3 = 16 bytes, and the second is at 16.
    std::size_t id = 0;
    backgrounds.reserve(b->backgrounds.size());
    links.elements.reserve(b->backgrounds.size());
    for (auto& bg : b->backgrounds) {
      // Size and point count are read before the move below, which takes the steps away.
      const std::size_t bytes = recordBytes(bg.shape);
      const std::size_t points = bg.shape.steps.size() + 1;
      backgrounds.push_back(std::move(bg.shape));
      // Only shapes with a text get a record, in step with their 0x40 mark; symbols below get one
      // each, blank or not.
      if (!bg.info.empty()) {
        bgInfo.records.push_back({0, 0, 0, bg.info.substr(0, 255)});
        anyInfo = true;
      }
      // e.h holds the last point's index, so 128 points give 127; a longer road gets no link
      // element.
      if (bg.piece && points >= 2 && points <= 128) {
        RoadLinkElementSpec e;
        e.firstLinkId = e.lastLinkId = bg.piece->linkId;
        e.v = std::uint16_t(id);
        e.w = 0;
        e.h = std::uint8_t(points - 1);
        links.elements.push_back(std::move(e));
      }
      id += bytes;
    }
    for (auto& [s, info] : b->symbols) {
      symbols.push_back(std::move(s));
      if (info.empty()) {
        // The blank record keeps the record number equal to the symbol number, and does not by
        // itself call for the information layer.
        textInfo.records.push_back({2, 0, 0, ""});
      } else {
        textInfo.records.push_back({0, 0, 0, info.substr(0, 255)});
        anyInfo = true;
      }
    }
  }
  u.layers.push_back({layer::kBackground, kBackgroundLayer, std::move(backgrounds)});
  u.layers.push_back({layer::kText, kSymbolLayer, std::move(symbols)});
  if (anyInfo)
    u.layers.push_back({layer::kInformation, kInformationLayer,
                        InformationTableSpec{{std::move(bgInfo), std::move(textInfo)}}});
  if (b)
    for (auto& [number, list] : b->services) u.layers.push_back({number, kServiceLayer, std::move(list)});
  if (!links.elements.empty()) {
    links.subTables = {0xFFFF, 0xFFFF, 10, 0xFFFF};
    u.layers.push_back({layer::kRoadLinks, kRoadLinkLayer, std::move(links)});
  }
  if (kRows[std::size_t(row)].level == 0 && kRows[std::size_t(row)].group == 2) {
    // The road layer is encoded afresh, now that buildRoadUnits has filled in the counterparts.
    // Units without roads still get an empty one.
    static const RoadLayerPlan kNoRoads{};
    u.extensionLayers.push_back({0, kRoadLayerBlock, encodeRoadLayer(road ? road->layer : kNoRoads).bytes});
  }
  return u;
}

}  // namespace

// Writes the path to a unit as one digit per halving, coarsest in the top four bits: 1 north-west,
// 2 north-east, 3 south-east, 4 south-west. Column 2, row 1 at depth 2 is first south-east, then
// north-west inside it, so 0x3100. The 16 bits have room for a depth of 4.
std::uint16_t unitCodeOf(int column, int row, int depth) {
  std::uint16_t code = 0;
  for (int k = 1; k <= depth; ++k) {
    const int bx = (column >> (depth - k)) & 1, by = (row >> (depth - k)) & 1;
    const int digit = by ? (bx ? 2 : 1) : (bx ? 3 : 4);
    code = std::uint16_t(code | (digit << (16 - 4 * k)));
  }
  return code;
}

// Encodes points as an absolute start and signed byte steps of 1 << shift. Returns nothing when
// fewer than 3 points of an area or 2 of a line are left, so shapes that shrink to a spot vanish.
std::optional<BackgroundSpec> shapeRecord(const std::vector<Pt>& points, bool area, int shift, std::uint8_t a,
                                          std::uint8_t b, std::uint8_t c) {
  if (points.empty()) return std::nullopt;
  const auto q = [](double v) { return std::int32_t(std::clamp(std::lround(v), 0L, 32768L)); };
  BackgroundSpec s;
  s.a = a, s.b = b, s.c = c;
  s.shift = std::uint8_t(shift);
  std::int32_t x = q(points[0].x), y = q(points[0].y);
  s.x0 = std::uint16_t(x), s.y0 = std::uint16_t(y);
  const std::int32_t unit = 1 << shift, reach = 127 << shift;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const std::int32_t tx = q(points[i].x), ty = q(points[i].y);
    for (int guard = 0; guard < 4096; ++guard) {
      // Measured from the position reached, not from the last wanted point, so rounding errors do
      // not add up along the shape.
      const std::int32_t dx = tx - x, dy = ty - y;
      if (std::abs(dx) < unit / 2 + 1 && std::abs(dy) < unit / 2 + 1) break;
      // A long stretch is divided evenly: 600 at shift 1 needs ceil(600 / 254) = 3 parts and goes
      // as three steps of 100 units, 200 each.
      const int parts = std::max(1, int(std::ceil(double(std::max(std::abs(dx), std::abs(dy))) / reach)));
      // Steps round to the nearest multiple of the unit, except where that would leave the sheet:
      // a point on the sheet's edge is then reached from inside.
      const auto step = [&](std::int32_t d, std::int32_t from) {
        const double q = double(d) / parts / unit;
        std::int32_t s = std::int32_t(std::clamp<long>(std::lround(q), -127, 127));
        const std::int32_t to = from + s * unit;
        if (to < 0 || to > 32768) s = std::int32_t(std::clamp<double>(std::trunc(q), -127, 127));
        return s;
      };
      const std::int32_t sx = step(dx, x), sy = step(dy, y);
      // Happens beside the sheet's edge: with a unit of 8, going from 32761 to 32767 rounds to one
      // step, which would end at 32769, and truncates to none.
      if (sx == 0 && sy == 0) break;
      const std::int32_t nx = x + sx * unit, ny = y + sy * unit;
      if (nx < 0 || ny < 0 || nx > 32768 || ny > 32768) break;
      s.steps.emplace_back(std::int8_t(sx), std::int8_t(sy));
      x = nx, y = ny;
    }
  }
  const std::size_t n = s.steps.size() + 1;
  if (area ? n < 3 : n < 2) return std::nullopt;
  return s;
}

// Must agree with the bytes written for a record, because unitOf adds these up to place the road
// links.
std::size_t recordBytes(const BackgroundSpec& b) { return 6 + 4 + 2 * b.steps.size(); }

// Takes roads by value because it erases them as sheets are finished. The block given to take
// lives only until the next sheet, so take must copy what it keeps.
void forEachSheetBlock(const SheetTree& tree, const std::vector<FeatureSet>& areas,
                       std::map<UnitKey, RoadUnit> roads,
                       const std::function<void(std::uint16_t, const SheetBlockSpec&)>& take) {
  std::map<BucketKey, Bucket> buckets;
  Cutter cut(buckets);
  // Sheets come coarse to fine, a level's sheets one after the other; they are cut and written
  // a few at a time, so that the units of only those few are held at once.
  constexpr std::size_t kBatchSheets = 16;
  std::size_t batchEnd = 0;
  for (std::size_t i = 0; i < tree.sheets.size(); ++i) {
    const SheetCell& cell = tree.cells[i];
    SheetBlockSpec block;
    if (cell.level > 2) {
      block.groups.resize(1);
      take(std::uint16_t(i), block);
      continue;
    }
    if (i >= batchEnd) {
      std::vector<SheetCell> batch;
      // Ends early at a change of level, since the Cutter's batch holds one level only.
      for (batchEnd = i; batchEnd < tree.sheets.size() && batch.size() < kBatchSheets &&
                         tree.cells[batchEnd].level == cell.level;
           ++batchEnd)
        batch.push_back(tree.cells[batchEnd]);
      cut.setBatch(batch);
      for (int row = 0; row < kRowCount; ++row) {
        const RowGrid g(row);
        if (g.level != cell.level) continue;
        for (const FeatureSet& f : areas) {
          cut.areas(g, f.areas);
          cut.lines(g, f.lines);
          cut.labels(g, f.labels);
          cut.services(g, f.services);
        }
        if (g.level == 0) cut.roads(g, roads);
      }
    }
    for (int row = 0; row < kRowCount; ++row) {
      const RowSpec& rowPlan = kRows[std::size_t(row)];
      if (rowPlan.level != cell.level) continue;
      if (block.groups.size() <= std::size_t(rowPlan.group)) block.groups.resize(std::size_t(rowPlan.group) + 1);
      const int n = 1 << rowPlan.unitDepth;
      for (int r = n - 1; r >= 0; --r)
        for (int c = 0; c < n; ++c) {
          // Map-wide unit numbers for the lookups, while the unit code is made from the column and
          // row inside the sheet.
          const int uc = cell.column * n + c, ur = cell.row * n + r;
          auto it = buckets.find({row, uc, ur});
          const RoadUnit* road = nullptr;
          if (rowPlan.level == 0)
            if (auto rit = roads.find({uc, ur}); rit != roads.end()) road = &rit->second;
          block.groups[std::size_t(rowPlan.group)].push_back(
              {unitCodeOf(c, r, rowPlan.unitDepth),
               unitOf(it == buckets.end() ? nullptr : &it->second, row, road)});
          // What is written is not kept.
          if (it != buckets.end()) buckets.erase(it);
        }
    }
    // Nor are the sheet's road units, once all its unit groups have been made from them.
    if (cell.level == 0) {
      // Must come after the loop over the rows, as shapes in the buckets point at these road
      // pieces.
      for (int r = 0; r < kUnitsPerSheet0; ++r)
        for (int c = 0; c < kUnitsPerSheet0; ++c)
          roads.erase({cell.column * kUnitsPerSheet0 + c, cell.row * kUnitsPerSheet0 + r});
    }
    take(std::uint16_t(i), block);
  }
}

}  // namespace discbuilder::stations
