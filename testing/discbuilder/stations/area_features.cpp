/*
 * Turns the plan of an area into the features drawn on its map: areas, lines, a road network,
 * service marks and labels. Geometry is worked out in metres around the plan's station and
 * converted to disc units as each feature is stored. The steps share one PlannedArea: early ones
 * fill the ground that the street pattern is tested against, the streets leave blocks, and the
 * blocks receive buildings. Names are only collected as wishes on the way, and the last step
 * decides row by row which of them find room.
 */
#include "testing/discbuilder/stations/area_features.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

#include "platform/text.h"
#include "testing/discbuilder/stations/road_network.h"

namespace discbuilder::stations {

namespace {

constexpr double kRadius = 6377397.155;
constexpr double kDiscPerDegree = 36000;

// Text is written here as UTF-8 and stored as CP932; textWidth counts bytes, so it needs the
// converted form.
std::string sj(const std::string& utf8) { return platform::utf8ToCp932(utf8); }

// The attribute text of a map object: "key=value" pairs, each ended by ";".
std::string attributes(std::initializer_list<std::pair<const char*, std::string>> pairs) {
  std::string out;
  // A pair with an empty value is left out with its key, so callers can pass names or addresses
  // that may be missing.
  for (const auto& [key, value] : pairs)
    if (!value.empty()) out += std::string(key) + "=" + value + ";";
  return sj(out);
}

// Pixel width of a CP932 text at a text size: half a cell for every byte.
int textWidth(const std::string& cp932, int size) { return int(cp932.size()) * (size == 3 ? 16 : 8); }

// Names at one row, placed in order of priority where they cover nothing placed before.
class LabelBoard {
 public:
  explicit LabelBoard(double metresPerPixel) : mpp_(metresPerPixel) {}
  // The box of a text of widthPx pixels at dx, dy pixels from an anchor (metres), with a margin.
  Box boxOf(Pt anchor, int dx, int dy, int widthPx, int heightPx = 16) const {
    // Pixel offsets grow downwards and metres grow northwards, hence the minus for y. At 2 metres
    // per pixel, a text 32 pixels wide with dx -16 and dy 0 covers 38 metres to either side and 22
    // above and below, margin included.
    Box b;
    b.add({anchor.x + (dx - 3) * mpp_, anchor.y - (dy + heightPx / 2 + 3) * mpp_});
    b.add({anchor.x + (dx + widthPx + 3) * mpp_, anchor.y - (dy - heightPx / 2 - 3) * mpp_});
    return b;
  }
  // First come, first served: a box that touches an earlier one is refused and leaves the board
  // unchanged, so the order of calls decides which names survive.
  bool take(const Box& b) {
    for (const Box& o : taken_)
      if (o.overlaps(b)) return false;
    taken_.push_back(b);
    return true;
  }

 private:
  double mpp_;
  std::vector<Box> taken_;
};

// A name that would like to appear in the rows fromRow to toRow. It is tested afresh in each of
// them, so one wish can end as several labels or as none.
struct LabelWish {
  std::string text;  // CP932
  Pt at;             // metres
  std::uint8_t colour;
  std::uint8_t size;
  int fromRow, toRow;
  int priority;  // lower first
  std::string info;
  int dx, dy;  // pixels from the anchor to the text's left end and middle, unless centred
  bool centred = true;
  int row = -1;  // a wish for one row only
};

// The working state of one build. It holds the plan by reference, so the plan has to outlive it.
// Lengths in ground, roads, wishes, icons and blocks are metres, while out holds disc units.
struct PlannedArea {
  const AreaPlan& plan;
  LocalFrame frame;
  FeatureSet out;
  Ground ground;
  RoadNetwork roads;
  std::vector<LabelWish> wishes;
  std::vector<std::pair<Pt, int>> icons;  // metres, rows from (facility marks that names avoid)
  std::vector<Ring> blocks;

  explicit PlannedArea(const AreaPlan& p) : plan(p), frame(p) {}

  Line metres(const DegLine& line) const {
    Line out;
    for (Deg d : line) out.push_back(frame.metres(d));
    return out;
  }

  // An outlined area is small (a building, a station) and kept whole in one unit.
  void addArea(const Ring& ringMetres, std::uint8_t fill, int order, std::string info, int fromRow = 0,
               bool outline = false, std::uint8_t outlineColour = 0, std::uint8_t pattern = 1) {
    AreaFeature a;
    a.whole = outline;
    a.ring = frame.disc(ringMetres);
    a.fill = fill;
    a.pattern = pattern;
    a.outline = outline;
    a.outlineColour = outlineColour;
    a.fromRow = fromRow;
    a.info = std::move(info);
    a.order = order;
    out.areas.push_back(std::move(a));
  }

  void addLine(const Line& lineMetres, std::uint8_t colour, std::array<std::uint8_t, kRowCount> pens,
               int order, std::string info = {}) {
    // pens has one entry for each row, and kNoPen keeps the line out of that row.
    LineFeature l;
    l.line = frame.disc(lineMetres);
    l.colour = colour;
    l.pens = pens;
    l.order = order;
    l.info = std::move(info);
    out.lines.push_back(std::move(l));
  }

  // Names along a line, spread so that each row shows a few of them.
  void wishAlong(const Line& line, const std::string& name, std::uint8_t colour, int fromRow, int priority,
                 std::string info, double spacingPx = 900) {
    const double length = lengthOf(line);
    const std::string text = sj(name);
    for (int row = fromRow; row < kRowCount; ++row) {
      // The spacing is in pixels, so its length in metres changes with the row's scale.
      const double step = spacingPx * rowMetresPerPixel(row);
      // A line shorter than its own name gets no name in this row.
      if (length < textWidth(text, 2) * rowMetresPerPixel(row)) continue;
      // Starting at the remainder puts one of the names at the middle of the line. A length of
      // 5000 with a step of 1800 gives 700, 2500 and 4300.
      for (double at = std::fmod(length / 2, step); at < length; at += step)
        wishes.push_back({text, pointAlong(line, at), colour, 2, row, row, priority, info, 0, 0, true, row});
    }
  }

  void water();
  void parks();
  void rails();
  void stations();
  void places();
  void facilities();
  void roadsAndStreets();
  void buildings();
  void placeLabels();
};

void PlannedArea::water() {
  for (const PlanWater& w : plan.waters) {
    const Ring r = metres(w.ring);
    ground.addWater(r);
    // A name containing 湾 marks the sea, which gets order 0, below the islands at 1 and the lakes
    // and rivers at 2.
    const bool sea = w.name.find("湾") != std::string::npos;
    addArea(r, colour::kWater, sea ? 0 : 2, attributes({{"名称", w.name}, {"種別", sea ? "海" : "湖沼"}}));
    // The sea gets no wish here; sea names come in through places() as PlaceKind::Sea.
    if (!sea && !w.name.empty()) {
      const Box b = boxOf(r);
      wishes.push_back({sj(w.name),
                        {(b.west + b.east) / 2, (b.south + b.north) / 2},
                        textcolour::kWater,
                        2,
                        2,
                        kRowCount - 1,
                        6,
                        {},
                        0,
                        0,
                        true});
    }
  }
  for (const PlanWater& island : plan.islands) {
    const Ring r = metres(island.ring);
    ground.addIsland(r);
    addArea(r, colour::kLand, 1, attributes({{"名称", island.name}, {"種別", "埋立地"}}));
  }
  for (const PlanRiver& river : plan.rivers) {
    const Line line = smooth(densify(metres(river.line), 400), 2);
    const bool moat =
        river.name.find("濠") != std::string::npos || river.name.find("淵") != std::string::npos;
    const std::string info = attributes({{"名称", river.name}, {"種別", moat ? "濠" : "河川"}});
    const Ring r = band(line, river.width);
    // The band counts as water whatever its width, so the ground knows narrow rivers too, even in
    // rows that draw them as lines.
    ground.addWater(r);
    if (river.width >= 60) {
      addArea(r, colour::kWater, 2, info);
    } else {
      // A narrow river changes form with the row: nothing in row 0, a line in rows 1 to 3 (a moat
      // only from row 2), and its true area from row 4.
      addArea(r, colour::kWater, 2, info, 4);
      std::array<std::uint8_t, kRowCount> pens{kNoPen, moat ? kNoPen : std::uint8_t(0), 1, 1, kNoPen, kNoPen,
                                               kNoPen};
      addLine(line, colour::kRiverLine, pens, 5, info);
    }
    wishAlong(line, river.name, textcolour::kWater, river.width >= 60 ? 1 : 3, 6, {}, 1100);
  }
}

void PlannedArea::parks() {
  for (const PlanPark& p : plan.parks) {
    const Ring r = metres(p.ring);
    ground.addPark(r);
    // The sign of the area depends on the direction of the ring, so only its size is used. A park
    // of 500000 square metres is drawn from row 0, but its name waits until row 3, since that
    // needs more than 800000 for an earlier start.
    const double size = std::abs(area(r));
    addArea(r, colour::kPark, 1, attributes({{"名称", p.name}, {"種別", p.kind}}), size > 400000 ? 0 : 2);
    Pt c{0, 0};
    // The name stands at the mean of the corners, which leans towards the side with more points.
    for (Pt q : r) c = c + q;
    c = c * (1.0 / double(r.size()));
    wishes.push_back(
        {sj(p.name), c, textcolour::kPark, 2, size > 800000 ? 1 : 3, kRowCount - 1, 7, {}, 0, 0, true});
  }
}

void PlannedArea::rails() {
  for (const PlanRail& rail : plan.rails) {
    Line line = metres(rail.line);
    // The plan does not repeat the first point of a loop, so it is added to close the line.
    if (rail.loop && !line.empty()) line.push_back(line.front());
    const std::string info = attributes({{"名称", rail.name}, {"種別", "鉄道"}});
    addLine(line, colour::kRail, {1, 1, 2, 2, 2, 2, 2}, 20, info);
    // A second line in the street colour lies over the first, from row 2 on, where the rail itself
    // uses pen 2.
    addLine(line, colour::kStreet, {kNoPen, kNoPen, 5, 5, 5, 5, 5}, 21);
    wishAlong(line, rail.name, textcolour::kRoad, 4, 11, {}, 1400);
  }
}

void PlannedArea::stations() {
  for (const PlanStation& s : plan.stations) {
    const Pt at = frame.metres(s.at);
    // Along the nearest track.
    Pt direction{1, 0};
    // Without any track the direction stays east, and the yard lies along the x axis.
    double best = 1e300;
    for (const PlanRail& rail : plan.rails) {
      const Line line = metres(rail.line);
      for (std::size_t k = 1; k < line.size(); ++k) {
        const Pt a = line[k - 1], b = line[k];
        const Pt ab = b - a;
        const double l2 = dot(ab, ab);
        if (l2 == 0) continue;
        // The nearest point is kept on the segment. For a track from (0, 0) to (100, 0) and a
        // station at (130, 40), t is cut from 1.3 to 1 and the distance is 50.
        const double t = std::clamp(dot(at - a, ab) / l2, 0.0, 1.0);
        const double d = distance(at, a + ab * t);
        if (d < best) best = d, direction = ab;
      }
    }
    const double length = s.rank == 0 ? 420 : s.rank == 1 ? 320 : 220;
    const double width = s.rank == 0 ? 130 : s.rank == 1 ? 80 : 50;
    const std::string name = s.name + "駅";
    const std::string address = plan.prefectureName + s.ward + s.district;
    const std::string info = attributes({{"名称", name}, {"種別", "駅"}, {"住所", address}});
    // The yard is cut at unit edges as any area is; its frame is a line, so that the cut does not
    // show and the tracks are drawn over it.
    const Ring yard = rectangleAt(at, direction, length, width);
    addArea(yard, colour::kStation, 4, info, s.rank < 2 ? 0 : 2);
    Line frameLine(yard.begin(), yard.end());
    // A ring closes by itself but a line does not, so the first corner is repeated.
    frameLine.push_back(yard.front());
    addLine(frameLine, colour::kBlack,
            s.rank < 2 ? std::array<std::uint8_t, kRowCount>{0, 0, 0, 0, 0, 0, 0}
                       : std::array<std::uint8_t, kRowCount>{kNoPen, kNoPen, 0, 0, 0, 0, 0},
            19);
    // No street runs through a station, and no block stands on it.
    ground.addPark(rectangleAt(at, direction, length + 40, width + 40));
    const std::string text = sj(s.name);
    const int w = textWidth(text, 2);
    // The text is centred sideways by hand and raised 25 pixels, which the centred flag would not
    // allow. Rank 0 gets priority 0, the only one that placeLabels handles ahead of the facility
    // marks.
    wishes.push_back({text, at, textcolour::kStation, 2, s.rank < 2 ? 0 : 2, kRowCount - 1,
                      s.rank == 0   ? 0
                      : s.rank == 1 ? 2
                                    : 5,
                      info, -w / 2, -25, false});
  }
}

void PlannedArea::places() {
  for (const PlanPlace& p : plan.places) {
    const Pt at = frame.metres(p.at);
    const std::string text = sj(p.name);
    // The wider the place, the earlier its name drops out: a prefecture is named in rows 0 and 1,
    // a sea or city up to 3, a ward up to 4. Districts begin at row 3 and go on to the last.
    switch (p.kind) {
      case PlaceKind::Prefecture:
        wishes.push_back({text, at, textcolour::kPrefecture, 3, 0, 1, 1,
                          attributes({{"名称", p.name}, {"種別", "都道府県"}}), 0, 0, true});
        break;
      case PlaceKind::Sea:
        wishes.push_back({text, at, textcolour::kSea, 3, 0, 3, 1, {}, 0, 0, true});
        break;
      case PlaceKind::City:
        wishes.push_back({text, at, textcolour::kWard, 2, 0, 3, 3,
                          attributes({{"名称", p.name}, {"種別", "市"}}), 0, 0, true});
        break;
      case PlaceKind::Ward:
        wishes.push_back(
            {text, at, textcolour::kWard, 2, 0, 4, 4,
             attributes({{"名称", plan.prefectureName + plan.wardPrefix + p.name}, {"種別", "区"}}), 0, 0,
             true});
        break;
      case PlaceKind::District:
        wishes.push_back({text, at, textcolour::kDistrict, 2, 3, kRowCount - 1, 8,
                          attributes({{"名称", plan.prefectureName + p.ward + p.name}, {"種別", "町名"}}), 0,
                          0, true});
        break;
    }
  }
}

void PlannedArea::facilities() {
  for (const PlanFacility& f : plan.facilities) {
    ServiceFeature s;
    s.layer = serviceLayer(f.kind);
    s.glyph = facilityGlyph(f.kind);
    s.at = discOf(plan, f.at);
    s.info = attributes({{"名称", f.name}, {"住所", plan.prefectureName + f.address}, {"TEL", f.telephone}});
    const bool wide =
        f.kind == FacilityKind::Park || f.kind == FacilityKind::Garden || f.kind == FacilityKind::Station;
    s.fromRow = wide ? 0 : 2;
    out.services.push_back(s);
    icons.push_back({frame.metres(f.at), s.fromRow});
    const std::string text = sj(f.name);
    wishes.push_back(
        {text, frame.metres(f.at), textcolour::kDistrict, 2, 5, kRowCount - 1, 10, {}, 11, 0, false});
  }
}

void PlannedArea::roadsAndStreets() {
  // The plan's own roads enter the network before the streets.
  for (const PlanRoad& r : plan.roads) roads.addRoad(r.kind, r.name, metres(r.line));
  // The streets ask the ground of every corner and edge: once over a grid is quicker.
  Box reach;
  for (const PlanFabric& f : plan.fabrics) {
    const Pt c = frame.metres(f.centre);
    // Each pattern is covered with two spacings to spare: a radius of 500 and a spacing of 60
    // reach 620 metres from the centre.
    reach.add(c - Pt{f.radius + 2 * f.spacing, f.radius + 2 * f.spacing});
    reach.add(c + Pt{f.radius + 2 * f.spacing, f.radius + 2 * f.spacing});
  }
  // The grid is made from what the ground holds now, so water, parks and station yards must have
  // been added before. Without a pattern the box is empty and no grid is needed.
  if (!plan.fabrics.empty()) ground.rasterise(reach, 20);
  for (const PlanFabric& f : plan.fabrics)
    roads.addFabric(f, frame.metres(f.centre), ground, [&](const Ring& b) { blocks.push_back(b); });
  roads.joinCrossings();

  // Rows of the wider levels draw the ways as lines; level 0 draws the network itself.
  const auto& vs = roads.vertices();
  // The ways are read only after joinCrossings, so that lines and network show the joined state.
  for (const MetricWay& w : roads.ways()) {
    Line line;
    for (int v : w.vertices) line.push_back(vs[std::size_t(v)]);
    auto pens = roadPens(w.kind);
    for (int row = 0; row < kRowCount; ++row)
      if (kRows[std::size_t(row)].level == 0) pens[std::size_t(row)] = kNoPen;
    const std::string info = w.name.empty()
                                 ? std::string()
                                 : attributes({{"名称", w.name},
                                               {"種別", w.kind == RoadClass::Expressway ? "高速道路"
                                                        : w.kind == RoadClass::National ? "国道"
                                                                                        : "主要道路"}});
    // Orders from 10 up, by road class, keep the roads between the areas and the rails at 20.
    addLine(line, roadColour(w.kind), pens, 10 + int(w.kind), info);
    if (!w.name.empty()) {
      const int from = w.kind == RoadClass::National ? 2 : 3;
      wishAlong(line, w.name, textcolour::kRoad, from, 9, {}, w.kind == RoadClass::Expressway ? 1300 : 900);
    }
  }
  out.roads.vertices.reserve(vs.size());
  // Vertices are copied in their existing order, because the ways below refer to them by index.
  for (Pt p : vs) out.roads.vertices.push_back(frame.disc(p));
  for (const MetricWay& w : roads.ways()) out.roads.ways.push_back({w.kind, sj(w.name), w.vertices});
}

// Builds a grid of 200 metre cells listing the wider roads that touch each, so that a house is
// tested against nearby segments only. It needs the finished blocks and roads, so it runs after
// roadsAndStreets.
void PlannedArea::buildings() {
  // The roads of the plan, so that no building stands on one.
  std::map<std::pair<int, int>, std::vector<std::tuple<Pt, Pt, double>>> wide;
  constexpr double kCell = 200;
  const auto cellOf = [](Pt p) {
    // floor rather than a plain cast keeps cells west and south of the station apart: x = -10
    // belongs to cell -1, not 0.
    return std::pair{int(std::floor(p.x / kCell)), int(std::floor(p.y / kCell))};
  };
  for (const MetricWay& w : roads.ways()) {
    if (w.kind == RoadClass::Street) continue;
    // The distance in metres that a house corner has to keep from the centre line of the road.
    const double half = w.kind == RoadClass::Expressway ? 14 : w.kind == RoadClass::National ? 12 : 9;
    for (std::size_t k = 1; k < w.vertices.size(); ++k) {
      const Pt a = roads.vertices()[std::size_t(w.vertices[k - 1])],
               b = roads.vertices()[std::size_t(w.vertices[k])];
      const auto [x0, y0] = cellOf({std::min(a.x, b.x), std::min(a.y, b.y)});
      const auto [x1, y1] = cellOf({std::max(a.x, b.x), std::max(a.y, b.y)});
      // A segment is listed in every cell its bounding box touches: one from (150, 50) to (450,
      // 50) goes into columns 0, 1 and 2 of row 0.
      for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) wide[{x, y}].push_back({a, b, half});
    }
  }
  const auto onRoad = [&](const Ring& house) {
    const Box box = boxOf(house);
    const auto [x0, y0] = cellOf({box.west, box.south});
    const auto [x1, y1] = cellOf({box.east, box.north});
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y) {
        auto it = wide.find({x, y});
        if (it == wide.end()) continue;
        for (const auto& [a, b, half] : it->second) {
          const Pt ab = b - a;
          const double l2 = dot(ab, ab);
          for (Pt p : house) {
            // A segment of no length counts as a point, which avoids dividing by zero.
            const double t = l2 > 0 ? std::clamp(dot(p - a, ab) / l2, 0.0, 1.0) : 0.0;
            if (distance(p, a + ab * t) < half) return true;
          }
          if (inside(house, a) || inside(house, b)) return true;
          // Corner distances alone miss a road through the middle. A house 40 metres square with a
          // road along its centre line has its corners 20 metres away, beyond every half width
          // used here, yet the road crosses its edges.
          for (std::size_t k = 0; k < house.size(); ++k)
            if (crossing(a, b, house[k], house[(k + 1) % house.size()])) return true;
        }
      }
    return false;
  };
  std::uint32_t n = 0;
  for (const Ring& block : blocks) {
    // The number is counted before lots are skipped, so a skipped lot does not change the noise
    // arguments of the blocks after it.
    ++n;
    const Ring lot = inset(block, 9);
    // The division into cells below works on four corners, so lots that the inset leaves with
    // another number are passed over.
    if (lot.size() != 4) continue;
    // The nearest district names the block's address.
    std::string address;
    // A district more than 1300 metres away does not count; the address then stays empty and
    // attributes leaves it out.
    double best = 1300;
    Pt mid = (lot[0] + lot[2]) * 0.5;
    for (const PlanPlace& p : plan.places) {
      if (p.kind != PlaceKind::District) continue;
      const double d = distance(mid, frame.metres(p.at));
      if (d < best) best = d, address = plan.prefectureName + p.ward + p.name;
    }
    const std::string info = attributes({{"種別", "建物"}, {"住所", address}});
    // A block holds one to four buildings, and now and then an open lot.
    const double r = noise(n, 1, 2);
    // Below 0.3 the lot stays whole, from 0.3 to 0.55 it is halved, and from 0.55 on it is
    // quartered.
    const int across = r < 0.3 ? 1 : 2, along = r < 0.55 ? 1 : 2;
    // Maps s and t from 0 to 1 onto the lot, so skewed lots divide without gaps. On a lot of 40 by
    // 30 metres with its first corner at (0, 0), s = 0.5 and t = 1 give (20, 30).
    const auto corner = [&](double s, double t) {
      const Pt a = lot[0] + (lot[1] - lot[0]) * s, b = lot[3] + (lot[2] - lot[3]) * s;
      return a + (b - a) * t;
    };
    for (int i = 0; i < across; ++i)
      for (int j = 0; j < along; ++j) {
        // The added 3 and 5 keep these draws apart from the one that chose the division.
        if (noise(n, i + 3, j + 5) < 0.08) continue;
        const Ring cell{corner(double(i) / across, double(j) / along),
                        corner(double(i + 1) / across, double(j) / along),
                        corner(double(i + 1) / across, double(j + 1) / along),
                        corner(double(i) / across, double(j + 1) / along)};
        // Cells that share a lot are drawn in by 2.5 metres each, which leaves 5 between
        // neighbours; a single building fills its lot.
        const Ring house = (across * along == 1) ? cell : inset(cell, 2.5);
        // The cheap tests come first, and a house under 150 square metres is dropped before the
        // road search. The corner count is checked again because inset may change it.
        if (house.size() != 4 || std::abs(area(house)) < 150 || onRoad(house)) continue;
        addArea(house, colour::kBuilding, 3, info, 5, true, colour::kBuildingEdge);
      }
  }
}

void PlannedArea::placeLabels() {
  // The stable sort keeps wishes of equal priority in the order in which they were made, so the
  // same plan gives the same labels.
  std::stable_sort(wishes.begin(), wishes.end(),
                   [](const LabelWish& a, const LabelWish& b) { return a.priority < b.priority; });
  for (int row = 0; row < kRowCount; ++row) {
    // Each row starts with an empty board, since the same text covers a different stretch of
    // ground at each scale.
    LabelBoard board(rowMetresPerPixel(row));
    // The area's own station is named first; then the facility marks keep their place.
    bool iconsTaken = false;
    for (const LabelWish& w : wishes) {
      // The marks are placed when the first wish above priority 0 comes up. This stands before the
      // row test below, so they are placed even if that wish is not meant for this row.
      if (!iconsTaken && w.priority > 0) {
        for (const auto& [at, from] : icons)
          if (row >= from) board.take(board.boxOf(at, -8, 0, 16));
        iconsTaken = true;
      }
      if (row < w.fromRow || row > w.toRow || (w.row >= 0 && w.row != row)) continue;
      const int width = textWidth(w.text, w.size);
      // A centred text of 6 bytes at size 2 is 48 pixels wide and starts 24 to the left of its
      // anchor.
      const int dx = w.centred ? -width / 2 : w.dx;
      const int dy = w.centred ? 0 : w.dy;
      if (!board.take(board.boxOf(w.at, dx, dy, width, w.size == 3 ? 16 : 16))) continue;
      LabelFeature l;
      l.text = w.text;
      l.at = frame.disc(w.at);
      l.colour = w.colour;
      l.size = w.size;
      // The label is valid for this row alone, because the room for it was tested only at this
      // scale.
      l.fromRow = l.toRow = row;
      l.info = w.info;
      l.dx = dx;
      l.dy = dy;
      out.labels.push_back(std::move(l));
    }
  }
}

}  // namespace

// Applies the plan's shift and scales to disc units, with longitude as x and latitude as y: a
// shifted latitude of 35.5 degrees gives 1278000.
Pt discOf(const AreaPlan& plan, Deg d) {
  return {(d.lon + plan.shift.lon) * kDiscPerDegree, (d.lat + plan.shift.lat) * kDiscPerDegree};
}

// The frame is flat, with the station as its origin. A disc unit is about 3.09 metres northwards;
// eastwards it shrinks with the cosine of the latitude, to about 2.53 at 35 degrees. The station's
// latitude serves for the whole plan, so the east scale is exact only there.
LocalFrame::LocalFrame(const AreaPlan& plan) : shift_(plan.shift), origin_(discOf(plan, plan.station)) {
  const double lat = origin_.y / kDiscPerDegree * std::numbers::pi / 180;
  my_ = kRadius * std::numbers::pi / 180 / kDiscPerDegree;
  mx_ = my_ * std::cos(lat);
}

Pt LocalFrame::metres(Deg remembered) const {
  return metresOfDisc(
      {(remembered.lon + shift_.lon) * kDiscPerDegree, (remembered.lat + shift_.lat) * kDiscPerDegree});
}

Pt LocalFrame::metresOfDisc(Pt disc) const {
  return {(disc.x - origin_.x) * mx_, (disc.y - origin_.y) * my_};
}

// Reverses metresOfDisc. The result still contains the plan's shift, as disc positions do.
Pt LocalFrame::disc(Pt metres) const { return {origin_.x + metres.x / mx_, origin_.y + metres.y / my_}; }

Line LocalFrame::disc(const Line& metres) const {
  Line out;
  out.reserve(metres.size());
  for (Pt p : metres) out.push_back(disc(p));
  return out;
}

// The order matters: the ground must be complete before roadsAndStreets, buildings needs its
// blocks and ways, and placeLabels has to see all wishes. The move is written out because a member
// is not moved by a plain return.
FeatureSet buildAreaFeatures(const AreaPlan& plan) {
  PlannedArea a(plan);
  a.water();
  a.parks();
  a.rails();
  a.stations();
  a.places();
  a.facilities();
  a.roadsAndStreets();
  a.buildings();
  a.placeLabels();
  return std::move(a.out);
}

}  // namespace discbuilder::stations
