#pragma once
// The station map as features before it is cut into sheets: areas, lines, texts and facility
// marks in disc units (0.1 arc-seconds, as doubles), each with the rows of the scale ladder at
// which it is drawn, and the road network under the drawn roads.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/discbuilder/stations/area_plan.h"
#include "testing/discbuilder/stations/plane.h"

namespace discbuilder::stations {

// The map's scale ladder, widest first: one row for each level and view set.
constexpr int kRowCount = 7;
struct RowSpec {
  int level;
  int viewSet;
  int group;           // unit group of the sheets of the level
  std::uint8_t scale;  // the scale byte of the display tables
  int unitDepth;       // units per sheet side: 2^unitDepth
};
constexpr std::array<RowSpec, kRowCount> kRows{{
    {2, 10, 0, 2, 1},
    {2, 11, 1, 4, 1},
    {1, 10, 0, 4, 3},
    {1, 11, 1, 8, 3},
    {0, 10, 0, 8, 3},
    {0, 11, 1, 16, 3},
    {0, 12, 2, 32, 3},
}};
// Sheet extents of the levels in disc units: level 0 is the second-order mesh (7'30" x 5').
constexpr double kSheetWidth0 = 4500, kSheetHeight0 = 3000;
constexpr double sheetWidth(int level) { return kSheetWidth0 * (1 << level); }
constexpr double sheetHeight(int level) { return kSheetHeight0 * (1 << level); }
// Metres a pixel of a row stands for (the level table's scale of the row).
double rowMetresPerPixel(int row);

constexpr std::uint8_t kNoPen = 0xFF;

// Colour indexes of the map's colour set for lines and areas.
namespace colour {
constexpr std::uint8_t kLand = 0, kWater = 1, kPark = 2, kGreen = 3, kExpressway = 4, kNational = 5,
                       kMain = 6, kBuilding = 7, kBuildingEdge = 8, kRail = 9, kRiverLine = 10, kStation = 11,
                       kRed = 12, kBlue = 13, kStreet = 14, kBlack = 15;
}  // namespace colour
// Colour indexes of the text colour set.
namespace textcolour {
constexpr std::uint8_t kStation = 1, kWard = 2, kDistrict = 3, kWater = 4, kPark = 5, kRoad = 6, kSea = 7,
                       kPrefecture = 8;
}  // namespace textcolour

struct AreaFeature {
  Ring ring;
  std::uint8_t fill = 0;
  std::uint8_t pattern = 1;
  bool outline = false;
  std::uint8_t outlineColour = 0;
  int fromRow = 0, toRow = kRowCount - 1;
  std::string info;  // CP932 attribute text; empty for none
  int order = 0;     // drawn in ascending order within a unit
  // Kept whole in the unit of its middle rather than cut at unit edges, where its outline would
  // draw the cut.
  bool whole = false;
};

struct LineFeature {
  Line line;
  std::uint8_t colour = 0;
  std::array<std::uint8_t, kRowCount> pens{kNoPen, kNoPen, kNoPen, kNoPen, kNoPen, kNoPen, kNoPen};
  std::string info;
  int order = 0;
};

struct LabelFeature {
  std::string text;  // CP932
  Pt at;
  std::uint8_t colour = 0;
  std::uint8_t size = 2;
  int fromRow = 0, toRow = kRowCount - 1;
  std::string info;
  int dx = 0, dy = 0;  // pixels from the anchor to the text's left end and vertical middle
};

struct ServiceFeature {
  std::uint8_t layer = 0;
  std::uint16_t glyph = 0;
  Pt at;
  std::string info;
  int fromRow = 0, toRow = kRowCount - 1;
};

// Roads as a network: shared vertices and ways through them.
struct RoadWay {
  RoadClass kind = RoadClass::Street;
  std::string name;  // CP932
  std::vector<int> vertices;
};
struct RoadGraph {
  std::vector<Pt> vertices;
  std::vector<RoadWay> ways;
};

struct FeatureSet {
  std::vector<AreaFeature> areas;
  std::vector<LineFeature> lines;
  std::vector<LabelFeature> labels;
  std::vector<ServiceFeature> services;
  // Roads at level 0 are drawn from the network; the lines above cover the wider rows.
  RoadGraph roads;
};

// Service layers of the facility kinds and the map's other layers.
namespace layer {
constexpr std::uint8_t kBackground = 1, kText = 2, kInformation = 3, kRoadLinks = 4, kFirstService = 10;
}  // namespace layer
std::uint8_t serviceLayer(FacilityKind kind);
std::uint16_t facilityGlyph(FacilityKind kind);
// The facility kind's category name in the display tables (UTF-8).
const char* facilityCategory(FacilityKind kind);
constexpr int kFacilityKinds = 10;

// The pens of a road class at each row.
std::array<std::uint8_t, kRowCount> roadPens(RoadClass kind);
std::uint8_t roadColour(RoadClass kind);

}  // namespace discbuilder::stations
