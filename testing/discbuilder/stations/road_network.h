#pragma once
// The roads of one area as a network in metres: named roads from the plan, the street grids
// laid between them on land, and the crossings where they meet, so that every junction is a
// vertex that the ways through it share. Expressways meet only other expressways, and only
// where the plan lets them end on each other; they pass over everything else.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/discbuilder/stations/area_plan.h"
#include "testing/discbuilder/stations/plane.h"

namespace discbuilder::stations {

struct MetricWay {
  RoadClass kind = RoadClass::Street;
  std::string name;  // UTF-8
  std::vector<int> vertices;
};

// Land that streets may use: not water, not a park.
struct Ground {
  std::vector<Ring> water;
  std::vector<Ring> parks;
  std::vector<Ring> islands;
  std::vector<Box> waterBoxes, parkBoxes, islandBoxes;
  void addWater(Ring r);
  void addIsland(Ring r);
  void addPark(Ring r);
  bool isWater(Pt p) const;
  bool isPark(Pt p) const;
  bool isLand(Pt p) const { return !isWater(p) && !isPark(p); }
  // Answers the three questions from a grid of cells of the given size inside `extent`, filled
  // once from the rings; outside it they are asked of the rings.
  void rasterise(const Box& extent, double cell);

 private:
  enum : std::uint8_t { kWaterBit = 1, kParkBit = 2, kIslandBit = 4 };
  const std::uint8_t* cellAt(Pt p) const;
  Box extent_;
  double cell_ = 0;
  int columns_ = 0, rows_ = 0;
  std::vector<std::uint8_t> grid_;
};

class RoadNetwork {
 public:
  // A road of the plan through the given points (metres).
  void addRoad(RoadClass kind, const std::string& name, const Line& points);
  // A street grid; blocks within its building radius are handed to `block` as their corners.
  void addFabric(const PlanFabric& fabric, Pt centre, const Ground& ground,
                 const std::function<void(const Ring&)>& block);
  // Vertices where roads cross; call once, after every road and grid is in.
  void joinCrossings();

  const std::vector<Pt>& vertices() const { return vertices_; }
  const std::vector<MetricWay>& ways() const { return ways_; }

 private:
  int vertexAt(Pt p);
  std::vector<Pt> vertices_;
  std::vector<MetricWay> ways_;
  std::size_t plannedWays_ = 0;  // the first ways are the plan's roads
};

// A deterministic value in [0, 1) for a seed and two indexes.
double noise(std::uint32_t seed, int i, int j);

}  // namespace discbuilder::stations
