/*
 * Turns the road graph into a road layer for each level-0 unit that has roads, in passes over
 * shared vertex indexes. Vertices are scaled to sheet-normalised units and held off the unit
 * edges, ways are split where they cross an edge, and the runs inside a unit are cut at junctions
 * into pieces. The pieces get link ids and then become the roads, names and nodes of the layer.
 * Both units beside an edge hold the same index for a split point, which lets the last pass join
 * their boundary nodes.
 */
#include "testing/discbuilder/stations/road_units.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace discbuilder::stations {

namespace {

constexpr double kSpan = kUnitSpan0;
constexpr double kMargin = 3;            // normalised units every vertex keeps from a unit's edge
constexpr std::size_t kMostNodes = 200;  // of one road

struct Vertex {
  double x = 0, y = 0;  // normalised units of the map-wide level-0 grid
  bool border = false;
};

// Moves a coordinate at least kMargin inside its unit: 1 past an edge becomes 3 past it, 1 short
// of the next becomes 3 short. An exact edge counts as the start of the unit above. No graph
// vertex then lies on an edge, so each belongs to just one unit.
double offEdge(double v) {
  const double m = v - std::floor(v / kSpan) * kSpan;
  if (m < kMargin) return v + (kMargin - m);
  if (m > kSpan - kMargin) return v - (m - (kSpan - kMargin));
  return v;
}

UnitKey unitOf(double x, double y) { return {int(std::floor(x / kSpan)), int(std::floor(y / kSpan))}; }

struct Piece {
  RoadClass kind;
  std::string name;
  std::vector<int> vertices;
  std::uint32_t linkId = 0;
};

// Working state of one unit. nodeOf and nodeVertex are inverses of each other, filled in order of
// first use, and that order is the node order of the layer.
struct UnitWork {
  std::vector<Piece> pieces;
  std::map<int, int> nodeOf;  // vertex -> node index
  std::vector<int> nodeVertex;
  struct Pending {
    std::size_t info;
    int vertex;
  };
  std::vector<Pending> adjacent;
};

}  // namespace

std::map<UnitKey, RoadUnit> buildRoadUnits(const RoadGraph& graph) {
  std::vector<Vertex> vs;
  vs.reserve(graph.vertices.size() * 2);
  // Graph vertices keep their indexes here, so the ways can be read unchanged; split points are
  // appended behind them. Scaling makes a level-0 sheet 32768 wide and high.
  for (Pt p : graph.vertices) {
    const double x = std::round(offEdge(p.x * 32768 / kSheetWidth0));
    const double y = std::round(offEdge(p.y * 32768 / kSheetHeight0));
    vs.push_back({x, y, false});
  }

  // Ways split at every unit edge they cross; the split points are shared by both sides.
  struct Segment {
    int a, b;
    std::size_t way;
  };
  std::map<UnitKey, std::vector<std::vector<Segment>>> byUnit;  // runs of one way in a unit
  for (std::size_t w = 0; w < graph.ways.size(); ++w) {
    const auto& src = graph.ways[w].vertices;
    std::vector<int> path;
    for (std::size_t k = 0; k < src.size(); ++k) {
      const int b = src[k];
      if (!path.empty()) {
        // Copies, because pushing the cuts into vs can move its storage.
        const Vertex A = vs[std::size_t(path.back())], B = vs[std::size_t(b)];
        std::vector<std::pair<double, Vertex>> cuts;
        const auto lines = [&](double from, double to, bool vertical) {
          const double lo = std::min(from, to), hi = std::max(from, to);
          // Edges strictly between the ends. From 0.5 to 2.5 spans the cuts lie at 1 and 2 spans
          // with t 0.25 and 0.75; run backwards, they are found in the same order but with t 0.75
          // and 0.25, so they need the sort below.
          for (double e = std::ceil(lo / kSpan) * kSpan; e < hi; e += kSpan) {
            if (e <= lo) continue;
            const double t = (e - from) / (to - from);
            Vertex c;
            c.border = true;
            if (vertical) {
              c.x = e;
              // The free coordinate is kept off the edges too, so that a cut never falls on a
              // corner where four units meet.
              c.y = std::round(offEdge(A.y + (B.y - A.y) * t));
            } else {
              c.y = e;
              c.x = std::round(offEdge(A.x + (B.x - A.x) * t));
            }
            cuts.push_back({t, c});
          }
        };
        lines(A.x, B.x, true);
        lines(A.y, B.y, false);
        std::sort(cuts.begin(), cuts.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
        for (const auto& [t, c] : cuts) {
          // Each crossing is a new vertex of this way alone, even where another way crosses at the
          // same spot, so at most two units use it.
          vs.push_back(c);
          path.push_back(int(vs.size() - 1));
        }
      }
      if (path.empty() || vs[std::size_t(path.back())].x != vs[std::size_t(b)].x ||
          vs[std::size_t(path.back())].y != vs[std::size_t(b)].y)
        path.push_back(b);
    }
    // Runs of consecutive segments in one unit.
    UnitKey current{INT32_MIN, INT32_MIN};
    for (std::size_t k = 1; k < path.size(); ++k) {
      const Vertex A = vs[std::size_t(path[k - 1])], B = vs[std::size_t(path[k])];
      // The middle decides the unit, since an end that is a cut lies on the edge between two.
      const UnitKey u = unitOf((A.x + B.x) / 2, (A.y + B.y) / 2);
      if (u != current) {
        byUnit[u].push_back({});
        current = u;
      }
      byUnit[u].back().push_back({path[k - 1], path[k], w});
    }
  }

  // Roads of each unit: the runs cut at every vertex where anything but one way's two segments
  // meet.
  std::map<UnitKey, UnitWork> work;
  for (auto& [key, runs] : byUnit) {
    // Segment ends met at each vertex, counted inside this unit only: 2 where a way passes
    // through, 4 where two ways cross, 1 at a dead end.
    std::map<int, int> degree;
    for (const auto& run : runs)
      for (const Segment& s : run) ++degree[s.a], ++degree[s.b];
    UnitWork& u = work[key];
    for (const auto& run : runs) {
      const RoadWay& way = graph.ways[run.front().way];
      Piece piece{way.kind, way.name, {run.front().a}};
      for (std::size_t k = 0; k < run.size(); ++k) {
        piece.vertices.push_back(run[k].b);
        const bool last = k + 1 == run.size();
        // A road over the limit goes on as another piece from the same vertex, which then counts
        // as a junction of the two.
        if (last || degree[run[k].b] != 2 || piece.vertices.size() >= kMostNodes) {
          u.pieces.push_back(piece);
          piece.vertices = {run[k].b};
        }
      }
    }
  }
  byUnit.clear();  // the runs are pieces now

  // Link ids, numbered sheet by sheet in unit order.
  std::map<UnitKey, std::uint32_t> nextNumber;
  for (auto& [key, u] : work) {
    std::uint32_t& n = nextNumber[{key.first / kUnitsPerSheet0, key.second / kUnitsPerSheet0}];
    for (Piece& p : u.pieces) {
      // The number has 17 bits, from bit 12 up to the rank at bit 29 in linkIdOf; a larger one
      // would change the rank. Counting starts at 1 in each sheet, and number 1 gives 0x40001000.
      if (++n >= (1u << 17)) throw std::length_error("too many roads in a sheet");
      p.linkId = linkIdOf(n);
    }
  }

  // Where each vertex is used: unit and piece, for the counterparts across unit edges.
  std::map<int, std::vector<std::pair<UnitKey, std::size_t>>> users;
  for (auto& [key, u] : work)
    for (std::size_t i = 0; i < u.pieces.size(); ++i)
      for (int v : u.pieces[i].vertices) {
        auto& list = users[v];
        if (list.empty() || list.back() != std::pair{key, i}) list.push_back({key, i});
      }

  std::map<UnitKey, RoadUnit> out;
  for (auto& [key, u] : work) {
    RoadUnit& ru = out[key];
    RoadLayerPlan& plan = ru.layer;
    const double sheetX = std::floor(double(key.first) / kUnitsPerSheet0) * 32768;
    const double sheetY = std::floor(double(key.second) / kUnitsPerSheet0) * 32768;
    // Relative to this unit's sheet, so a cut on the edge between two sheets is 32768 in the
    // western one and 0 in the eastern.
    const auto local = [&](int v) {
      return NormalPoint{std::int32_t(vs[std::size_t(v)].x - sheetX),
                         std::int32_t(vs[std::size_t(v)].y - sheetY)};
    };
    std::map<std::string, int> names;
    // Every unit's lists are kept until its sheet is written: sized exactly, not by doubling.
    ru.pieces.reserve(u.pieces.size());
    plan.roads.reserve(u.pieces.size());
    for (const Piece& p : u.pieces) {
      RoadPiece rp{p.linkId, p.kind, p.name, {}};
      rp.points.reserve(p.vertices.size());
      for (int v : p.vertices) rp.points.push_back(local(v));
      ru.pieces.push_back(std::move(rp));
      RoadSpec road;
      road.attrA = std::uint8_t(p.kind);
      road.linkIDs = std::pair{p.linkId, p.linkId};
      road.nodes.reserve(p.vertices.size());
      if (!p.name.empty()) {
        auto [it, added] = names.try_emplace(p.name, int(plan.names.size()));
        if (added) {
          RoadNameSpec n;
          n.name1 = p.name.substr(0, 31);
          plan.names.push_back(n);
        }
        road.name = it->second;
      }
      for (int v : p.vertices) {
        auto [it, added] = u.nodeOf.try_emplace(v, int(u.nodeVertex.size()));
        if (added) u.nodeVertex.push_back(v);
        road.nodes.push_back({std::uint16_t(it->second), 0, std::nullopt});
      }
      plan.roads.push_back(std::move(road));
    }
    // Pieces that end at each vertex.
    std::map<int, std::vector<int>> ends;
    for (std::size_t i = 0; i < u.pieces.size(); ++i) {
      ends[u.pieces[i].vertices.front()].push_back(int(i));
      ends[u.pieces[i].vertices.back()].push_back(int(i));
    }
    plan.nodes.reserve(u.nodeVertex.size());
    std::map<int, int> simpleRoad;
    for (std::size_t i = 0; i < u.pieces.size(); ++i)
      for (int v : u.pieces[i].vertices) simpleRoad.try_emplace(v, int(i));
    for (int v : u.nodeVertex) {
      const NormalPoint p = local(v);
      RoadNodeSpec node;
      node.x = std::uint16_t(p.x);
      node.y = std::uint16_t(p.y);
      std::vector<int> roads = ends.count(v) ? ends[v] : std::vector<int>{};
      std::sort(roads.begin(), roads.end());
      roads.erase(std::unique(roads.begin(), roads.end()), roads.end());
      // Tested before the junction case: a cut may end just a single road in this unit, but it
      // needs an info to carry its counterpart.
      if (vs[std::size_t(v)].border) {
        NodeInfoSpec info;
        info.adjacent = true;
        u.adjacent.push_back({plan.infos.size(), v});
        node.info = int(plan.infos.size());
        plan.infos.push_back(std::move(info));
      } else if (roads.size() >= 2) {
        NodeInfoSpec info;
        info.roads.reserve(std::min<std::size_t>(roads.size(), 8));
        for (std::size_t k = 0; k < roads.size() && k < 8; ++k) info.roads.push_back({roads[k], {}});
        node.info = int(plan.infos.size());
        plan.infos.push_back(std::move(info));
      } else {
        node.road = simpleRoad[v];
      }
      plan.nodes.push_back(node);
    }
  }

  // Boundary nodes name the node and the road that continue them in the neighbouring unit.
  std::map<UnitKey, RoadLayerLayout> layouts;
  // All layers are encoded once before the counterparts are filled in, because a boundary node
  // needs the place of its neighbour's road. Filling them in must leave those places unchanged, as
  // the layers are encoded again for output.
  for (auto& [key, ru] : out) layouts[key] = encodeRoadLayer(ru.layer).layout;
  for (auto& [key, u] : work) {
    RoadLayerPlan& plan = out[key].layer;
    for (const auto& pending : u.adjacent) {
      NodeInfoSpec& info = plan.infos[pending.info];
      // The first user in another unit is the continuation. Pieces and the layer's roads share one
      // order, so the piece index finds the road's offset.
      for (const auto& [otherKey, piece] : users[pending.vertex]) {
        if (otherKey == key) continue;
        const UnitWork& other = work[otherKey];
        info.counterNode = std::uint16_t(other.nodeOf.at(pending.vertex));
        info.counterRoadWord = layouts[otherKey].roadOffsets.at(piece);
        break;
      }
    }
  }
  return out;
}

}  // namespace discbuilder::stations
