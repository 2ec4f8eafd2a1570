#pragma once
// What the generator knows of one station area, written by hand from general knowledge: the sea
// and the rivers, parks, railway lines and stations, named roads, the names of wards and
// districts, a few facilities, and where the street grid and the blocks of buildings lie.
// Positions are degrees of longitude and latitude as one remembers them; the plan's shift moves
// them onto the map's own datum, in which the map's station lies where a map opened for the
// first time looks.

#include <cstdint>
#include <string>
#include <vector>

namespace discbuilder::stations {

struct Deg {
  double lon = 0, lat = 0;
};
using DegLine = std::vector<Deg>;

enum class RoadClass : std::uint8_t { Street = 0, Main = 1, National = 2, Expressway = 3 };

struct PlanRoad {
  RoadClass kind;
  std::string name;  // UTF-8; empty for none
  DegLine line;
};

struct PlanRail {
  std::string name;
  DegLine line;
  bool loop = false;  // the last point joins the first
};

struct PlanStation {
  std::string name;  // without "駅"; the station lies along the nearest track
  Deg at;
  int rank = 1;      // 0 the area's own station, 1 a main station, 2 others
  std::string ward;  // the ward (or city) it lies in
  std::string district;
};

// Wide rivers and the sea are areas; narrow rivers and canals are lines.
struct PlanRiver {
  std::string name;
  DegLine line;
  double width = 0;  // metres
};

struct PlanWater {
  std::string name;  // empty for none
  DegLine ring;
};

struct PlanPark {
  std::string name;
  std::string kind;  // "公園", "庭園", "緑地", "城址", "神社"
  DegLine ring;
};

enum class PlaceKind : std::uint8_t { Prefecture, City, Ward, District, Sea };

struct PlanPlace {
  PlaceKind kind;
  std::string name;
  Deg at;
  std::string ward;  // districts: the ward or city they belong to
};

// Facility kinds of the sample, each drawn in a service layer of its own.
enum class FacilityKind : std::uint8_t {
  Bank,
  PostOffice,
  Hospital,
  Hotel,
  Store,
  Park,
  Garden,
  Museum,
  Station,
  CarShop
};

struct PlanFacility {
  FacilityKind kind;
  std::string name;
  Deg at;
  std::string address;  // without the prefecture
  std::string telephone;
};

// A street grid: a lattice of the given spacing turned by `angle` degrees, inside `radius`
// metres of `centre` and outside `hole` metres of it; blocks within `buildings` metres get
// buildings.
struct PlanFabric {
  Deg centre;
  double angle = 0;
  double spacing = 120;
  double radius = 3000;
  double hole = 0;
  double buildings = 0;
  std::uint32_t seed = 1;
};

struct AreaPlan {
  std::string name;                   // "tokyo"
  int prefecture = 0;                 // index in the prefecture name table of the search data
  std::string prefectureName;         // "東京都"
  std::string wardPrefix;             // the city whose wards the ward names are: "名古屋市"
  Deg station;                        // as remembered
  Deg shift;                          // added to every remembered position
  int sheetColumn = 0, sheetRow = 0;  // the south-west one of the area's 2 x 2 widest sheets
  std::vector<PlanWater> waters;
  std::vector<PlanWater> islands;  // land inside the water: reclaimed islands, airports
  std::vector<PlanRiver> rivers;
  std::vector<PlanPark> parks;
  std::vector<PlanRoad> roads;
  std::vector<PlanRail> rails;
  std::vector<PlanStation> stations;
  std::vector<PlanPlace> places;
  std::vector<PlanFacility> facilities;
  std::vector<PlanFabric> fabrics;
};

AreaPlan tokyoPlan();
AreaPlan nagoyaPlan();
AreaPlan osakaPlan();

}  // namespace discbuilder::stations
