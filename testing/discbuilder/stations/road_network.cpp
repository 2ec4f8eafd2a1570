/*
 * Builds a road network whose ways are lists of indexes into one vertex array, so two ways meet
 * where they use the same index. Ground tells water and park from the rest, by a raster inside its
 * extent and by the rings elsewhere. Planned roads go in first, then addFabric lays jittered
 * street lattices on land and away from those roads, and joinCrossings finally gives crossing ways
 * a common vertex. That order matters: the planned roads must form the front of the way list, and
 * crossings are only found among ways already added.
 */
#include "testing/discbuilder/stations/road_network.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <unordered_map>

namespace discbuilder::stations {

// Hashes the seed and a lattice position into a number from 0 up to but not including 1. Nothing
// is stored, so the same arguments give the same value and the map comes out alike on every run.
double noise(std::uint32_t seed, int i, int j) {
  // Going through uint32 stops a negative index from being sign-extended over the seed bits.
  std::uint64_t z = (std::uint64_t{seed} << 40) ^ (std::uint64_t(std::uint32_t(i)) << 20) ^ std::uint32_t(j);
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 53 bits are as many as a double holds exactly, so the quotient cannot round up to 1.
  return double(z >> 11) / double(1ull << 53);
}

void Ground::addWater(Ring r) {
  // Boxes and rings are matched by index, and the box must be taken before the ring is moved away.
  waterBoxes.push_back(boxOf(r));
  water.push_back(std::move(r));
}

void Ground::addIsland(Ring r) {
  islandBoxes.push_back(boxOf(r));
  islands.push_back(std::move(r));
}

void Ground::addPark(Ring r) {
  parkBoxes.push_back(boxOf(r));
  parks.push_back(std::move(r));
}

const std::uint8_t* Ground::cellAt(Pt p) const {
  if (grid_.empty() || !extent_.contains(p)) return nullptr;
  // The extent includes its east and north edges, where the division gives one column or row too
  // many; min puts such points in the last cell. A null result sends the callers to the rings.
  const int c = std::min(columns_ - 1, int((p.x - extent_.west) / cell_));
  const int r = std::min(rows_ - 1, int((p.y - extent_.south) / cell_));
  return &grid_[std::size_t(r) * std::size_t(columns_) + std::size_t(c)];
}

// Fills the rings row by row, judging each cell by its centre, so answers inside the extent are
// only as fine as the cell. Call it after the rings have been added: one added later goes unseen
// within the extent.
void Ground::rasterise(const Box& extent, double cell) {
  extent_ = extent;
  cell_ = cell;
  columns_ = int(std::ceil((extent.east - extent.west) / cell));
  rows_ = int(std::ceil((extent.north - extent.south) / cell));
  grid_.assign(std::size_t(columns_) * std::size_t(rows_), 0);
  const auto fill = [&](const Ring& ring, std::uint8_t bit) {
    const Box b = boxOf(ring);
    const int r0 = std::max(0, int((b.south - extent.south) / cell)),
              r1 = std::min(rows_ - 1, int((b.north - extent.south) / cell));
    std::vector<double> xs;
    for (int r = r0; r <= r1; ++r) {
      const double y = extent.south + (r + 0.5) * cell;
      xs.clear();
      for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Pt a = ring[i], c = ring[j];
        // A closed ring crosses a row's centre line an even number of times under this test, so
        // the sorted crossings pair up into inside spans.
        if ((a.y > y) != (c.y > y)) xs.push_back((c.x - a.x) * (y - a.y) / (c.y - a.y) + a.x);
      }
      std::sort(xs.begin(), xs.end());
      for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
        // Cells whose centre lies between the two crossings.
        const int c0 = std::max(0, int(std::ceil((xs[k] - extent.west) / cell - 0.5)));
        // With west 0, cell 10 and crossings at 12 and 38, c0 is ceil(0.7) = 1 and c1 is
        // floor(3.3) = 3: the cells centred at 15, 25 and 35.
        const int c1 = std::min(columns_ - 1, int(std::floor((xs[k + 1] - extent.west) / cell - 0.5)));
        std::uint8_t* row = &grid_[std::size_t(r) * std::size_t(columns_)];
        // Or-ing keeps the bits of other kinds, so the order of the fills does not matter and
        // isWater can let islands win over water.
        for (int c = c0; c <= c1; ++c) row[c] |= bit;
      }
    }
  };
  for (const Ring& r : water) fill(r, kWaterBit);
  for (const Ring& r : parks) fill(r, kParkBit);
  for (const Ring& r : islands) fill(r, kIslandBit);
}

bool Ground::isWater(Pt p) const {
  if (const std::uint8_t* c = cellAt(p)) return (*c & kWaterBit) && !(*c & kIslandBit);
  // Islands are asked first because land inside a lake lies within the water ring as well.
  for (std::size_t i = 0; i < islands.size(); ++i)
    if (islandBoxes[i].contains(p) && inside(islands[i], p)) return false;
  for (std::size_t i = 0; i < water.size(); ++i)
    if (waterBoxes[i].contains(p) && inside(water[i], p)) return true;
  return false;
}

bool Ground::isPark(Pt p) const {
  if (const std::uint8_t* c = cellAt(p)) return (*c & kParkBit) != 0;
  for (std::size_t i = 0; i < parks.size(); ++i)
    if (parkBoxes[i].contains(p) && inside(parks[i], p)) return true;
  return false;
}

namespace {

// Segments of the network by the cells of a coarse grid they pass.
class SegmentGrid {
 public:
  explicit SegmentGrid(double cell) : cell_(cell) {}
  // Segment k joins vertices k and k + 1 of its way. Entries are indexes, so they survive growth
  // of the way list but not insertions into a way.
  struct Entry {
    int way;
    int segment;
  };
  // The segment goes into every cell of its bounding box, which may be more than it passes
  // through. Lookups therefore yield candidates that still need an exact test, and an entry turns
  // up once for each cell shared with the query.
  void add(Pt a, Pt b, Entry e) {
    forCells(a, b, [&](long key) { cells_[key].push_back(e); });
  }
  template <class Visit>
  void near(Pt a, Pt b, Visit visit) const {
    forCells(a, b, [&](long key) {
      if (auto it = cells_.find(key); it != cells_.end())
        for (const Entry& e : it->second) visit(e);
    });
  }

 private:
  template <class F>
  void forCells(Pt a, Pt b, F f) const {
    // Floor, unlike a plain cast, keeps the cells on both sides of zero apart: -0.5 goes to -1 and
    // 0.5 to 0.
    const long x0 = long(std::floor(std::min(a.x, b.x) / cell_)),
               x1 = long(std::floor(std::max(a.x, b.x) / cell_));
    const long y0 = long(std::floor(std::min(a.y, b.y) / cell_)),
               y1 = long(std::floor(std::max(a.y, b.y) / cell_));
    // The offsets make both indexes positive, and the key is unique while the y index stays
    // between -100000 and 99999.
    for (long x = x0; x <= x1; ++x)
      for (long y = y0; y <= y1; ++y) f((x + 100000) * 200000 + (y + 100000));
  }
  double cell_;
  std::unordered_map<long, std::vector<Entry>> cells_;
};

double pointSegment(Pt p, Pt a, Pt b) {
  const Pt ab = b - a;
  const double l2 = dot(ab, ab);
  if (l2 == 0) return distance(p, a);
  const double t = std::clamp(dot(p - a, ab) / l2, 0.0, 1.0);
  return distance(p, a + ab * t);
}

}  // namespace

// Compares against every vertex so far, with a tolerance of 1 cm on each axis; the first match
// wins.
int RoadNetwork::vertexAt(Pt p) {
  // Roads of the plan that name the same point share its vertex.
  for (std::size_t i = 0; i < vertices_.size(); ++i)
    if (std::abs(vertices_[i].x - p.x) < 0.01 && std::abs(vertices_[i].y - p.y) < 0.01) return int(i);
  vertices_.push_back(p);
  return int(vertices_.size() - 1);
}

void RoadNetwork::addRoad(RoadClass kind, const std::string& name, const Line& points) {
  MetricWay way{kind, name, {}};
  for (Pt p : points) {
    const int v = vertexAt(p);
    // Repeated points would make zero-length segments, so they are dropped. A road left with a
    // single vertex is not stored.
    if (way.vertices.empty() || way.vertices.back() != v) way.vertices.push_back(v);
  }
  if (way.vertices.size() >= 2) ways_.push_back(std::move(way));
  // Counts every way present so far as planned, so all roads must be added before the first
  // fabric; otherwise its streets would be treated as planned too.
  plannedWays_ = ways_.size();
}

void RoadNetwork::addFabric(const PlanFabric& fabric, Pt centre, const Ground& ground,
                            const std::function<void(const Ring&)>& block) {
  // The angle is in degrees, counter-clockwise from east; u and v are the lattice axes turned by
  // it.
  const double a = fabric.angle * std::numbers::pi / 180;
  const Pt u{std::cos(a), std::sin(a)}, v{-std::sin(a), std::cos(a)};
  const double s = fabric.spacing;
  // One step more than the radius needs leaves room for the jitter. Radius 500 and spacing 120
  // give ceil(4.17) + 1 = 6, a lattice of 13 by 13 points.
  const int n = int(std::ceil(fabric.radius / s)) + 1;

  // The plan's roads, so that no street runs along one of them.
  SegmentGrid planned(200);
  for (std::size_t w = 0; w < plannedWays_; ++w) {
    const auto& vs = ways_[w].vertices;
    for (std::size_t k = 1; k < vs.size(); ++k)
      planned.add(vertices_[vs[k - 1]], vertices_[vs[k]], {int(w), int(k - 1)});
  }

  const int side = 2 * n + 1;
  std::vector<Pt> at(std::size_t(side) * side);
  std::vector<char> valid(at.size(), 0);
  // -1 marks a lattice point without a network vertex; only points that a street uses get one.
  std::vector<int> vertex(at.size(), -1);
  const auto index = [&](int i, int j) { return std::size_t(i + n) * side + std::size_t(j + n); };
  for (int i = -n; i <= n; ++i)
    for (int j = -n; j <= n; ++j) {
      // The shift is at most 0.14 of the spacing each way, 14 m for 100 m, so neighbours cannot
      // swap places.
      const double jx = (noise(fabric.seed, i, j) - 0.5) * 0.28 * s;
      const double jy = (noise(fabric.seed + 7, i, j) - 0.5) * 0.28 * s;
      const Pt p = centre + u * (i * s + jx) + v * (j * s + jy);
      const double r = distance(p, centre);
      at[index(i, j)] = p;
      valid[index(i, j)] = r <= fabric.radius && r >= fabric.hole && ground.isLand(p);
    }

  const auto edgeOk = [&](int i0, int j0, int i1, int j1) {
    // The range test must come first, since index() is only valid from -n to n.
    if (i1 > n || j1 > n) return false;
    if (!valid[index(i0, j0)] || !valid[index(i1, j1)]) return false;
    const Pt p = at[index(i0, j0)], q = at[index(i1, j1)];
    // Both ends may be on land with water between them, so seven points along the edge are tested
    // as well.
    for (int k = 1; k < 8; ++k)
      if (!ground.isLand(p + (q - p) * (k / 8.0))) return false;
    // A dropped street now and then, so that the grid does not look drawn with a ruler.
    if (noise(fabric.seed + 31, i0 * 2 + (i1 - i0), j0 * 2 + (j1 - j0)) < 0.06) return false;
    const Pt mid = (p + q) * 0.5, dir = (q - p) * (1 / std::max(1e-9, distance(p, q)));
    bool alongRoad = false;
    // The search square reaches 40 m each way, enough to find every road within the 35 m tested
    // below.
    planned.near(mid - Pt{40, 40}, mid + Pt{40, 40}, [&](const SegmentGrid::Entry& e) {
      const auto& vs = ways_[std::size_t(e.way)].vertices;
      const Pt a0 = vertices_[std::size_t(vs[std::size_t(e.segment)])];
      const Pt a1 = vertices_[std::size_t(vs[std::size_t(e.segment) + 1])];
      const double len = distance(a0, a1);
      if (len == 0) return;
      const double c = std::abs(dot(dir, (a1 - a0) * (1 / len)));
      // A cosine above 0.85 means less than about 32 degrees between street and road, in either
      // sense. Streets meeting the road more steeply stay, so they can join it.
      if (pointSegment(mid, a0, a1) < 35 && c > 0.85) alongRoad = true;
    });
    return !alongRoad;
  };
  const auto vertexOf = [&](int i, int j) {
    // The reference points into the local `vertex` table, so growing vertices_ does not invalidate
    // it. Reusing the stored index is what makes rows and columns meet.
    int& id = vertex[index(i, j)];
    if (id < 0) {
      vertices_.push_back(at[index(i, j)]);
      id = int(vertices_.size() - 1);
    }
    return id;
  };

  // Rows and columns of the lattice become streets, one way for every unbroken run.
  for (int dir = 0; dir < 2; ++dir)
    for (int line = -n; line <= n; ++line) {
      MetricWay way{RoadClass::Street, "", {}};
      // Stores a copy and empties only the vertex list, so the way keeps its class for the next
      // run. A break in the line thus starts a new way.
      const auto flush = [&] {
        if (way.vertices.size() >= 2) ways_.push_back(way);
        way.vertices.clear();
      };
      for (int k = -n; k < n; ++k) {
        // The first pass varies i and follows u, the second varies j and follows v.
        const int i0 = dir == 0 ? k : line, j0 = dir == 0 ? line : k;
        const int i1 = dir == 0 ? k + 1 : line, j1 = dir == 0 ? line : k + 1;
        if (!edgeOk(i0, j0, i1, j1)) {
          flush();
          continue;
        }
        // Only the start of a run needs its first vertex; after that each edge adds its far end,
        // so three edges give four vertices.
        if (way.vertices.empty()) way.vertices.push_back(vertexOf(i0, j0));
        way.vertices.push_back(vertexOf(i1, j1));
      }
      flush();
    }

  if (fabric.buildings <= 0) return;
  for (int i = -n; i < n; ++i)
    for (int j = -n; j < n; ++j) {
      // A block needs its four corners, not its four streets, so one beside a dropped street is
      // still reported.
      if (!valid[index(i, j)] || !valid[index(i + 1, j)] || !valid[index(i + 1, j + 1)] ||
          !valid[index(i, j + 1)])
        continue;
      const Ring corners{at[index(i, j)], at[index(i + 1, j)], at[index(i + 1, j + 1)], at[index(i, j + 1)]};
      const Pt mid = (corners[0] + corners[2]) * 0.5;
      if (distance(mid, centre) > fabric.buildings || !ground.isLand(mid)) continue;
      block(corners);
    }
}

// Works in two phases, because the grid refers to segments by position: first all crossings are
// collected, then the vertices are inserted. Expressways are left out of both sides, so they pass
// over other ways without a junction.
void RoadNetwork::joinCrossings() {
  // Every way that meets others: the plan's roads other than expressways against each other and
  // against the streets; streets of one grid already share their corners.
  SegmentGrid grid(250);
  for (std::size_t w = 0; w < ways_.size(); ++w) {
    if (ways_[w].kind == RoadClass::Expressway) continue;
    const auto& vs = ways_[w].vertices;
    for (std::size_t k = 1; k < vs.size(); ++k)
      grid.add(vertices_[vs[k - 1]], vertices_[vs[k]], {int(w), int(k - 1)});
  }
  // Vertices to insert into each segment, with their fraction along it.
  std::map<std::pair<int, int>, std::vector<std::pair<double, int>>> inserts;
  // A crossing closer than 8 m to a segment end uses that end, which avoids tiny leftover
  // segments.
  constexpr double kSnap = 8;
  for (std::size_t w = 0; w < plannedWays_; ++w) {
    if (ways_[w].kind == RoadClass::Expressway) continue;
    const auto& vs = ways_[w].vertices;
    for (std::size_t k = 1; k < vs.size(); ++k) {
      const int a0 = vs[k - 1], a1 = vs[k];
      grid.near(vertices_[a0], vertices_[a1], [&](const SegmentGrid::Entry& e) {
        // Two planned roads are handled once, when w is the lower index. Streets come after the
        // planned ways, so they pass this test and are met only here.
        if (e.way < int(w) && std::size_t(e.way) < plannedWays_) return;  // pair seen from the other side
        // Neighbouring segments of one way already share a vertex.
        if (e.way == int(w) && std::abs(e.segment - int(k - 1)) <= 1) return;
        const auto& ws = ways_[std::size_t(e.way)].vertices;
        const int b0 = ws[std::size_t(e.segment)], b1 = ws[std::size_t(e.segment) + 1];
        if (b0 == a0 || b0 == a1 || b1 == a0 || b1 == a1) return;
        const auto c = crossing(vertices_[a0], vertices_[a1], vertices_[b0], vertices_[b1]);
        if (!c) return;
        int v = -1;
        // The first end within reach is taken, those of the other way before those of this one.
        for (int cand : {b0, b1, a0, a1})
          if (distance(vertices_[std::size_t(cand)], c->at) < kSnap) {
            v = cand;
            break;
          }
        if (v < 0) {
          vertices_.push_back(c->at);
          v = int(vertices_.size() - 1);
        }
        // A segment that already ends at v needs no insertion. If the road crosses a street 5 m
        // from the street's end, that end goes into the road alone.
        if (v != a0 && v != a1) inserts[{int(w), int(k - 1)}].push_back({c->t, v});
        if (v != b0 && v != b1) inserts[{e.way, e.segment}].push_back({c->u, v});
      });
    }
  }
  // Insert from the last segment backwards so that the indexes stay right.
  for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) {
    auto [key, list] = *it;
    // Sorting by fraction puts the new vertices in travel order, so the way does not double back.
    std::sort(list.begin(), list.end());
    auto& vs = ways_[std::size_t(key.first)].vertices;
    std::vector<int> add;
    for (const auto& [t, v] : list)
      if (add.empty() || add.back() != v) add.push_back(v);
    // The new vertices go between the segment's two ends: for segment 2 that is just before
    // position 3.
    vs.insert(vs.begin() + key.second + 1, add.begin(), add.end());
  }
  // Snapping can put the same vertex next to itself across adjoining segments, so repeats are
  // removed once all insertions are done.
  for (MetricWay& w : ways_) {
    std::vector<int> clean;
    for (int v : w.vertices)
      if (clean.empty() || clean.back() != v) clean.push_back(v);
    w.vertices = std::move(clean);
  }
  std::erase_if(ways_, [](const MetricWay& w) { return w.vertices.size() < 2; });
}

}  // namespace discbuilder::stations
