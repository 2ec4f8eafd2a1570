#pragma once
// The road layer of a unit: the block of seven section entries {offset, size} followed by the
// node records (section 0), node information (1), roads (2), landmarks (3), direction names of
// nodes (4), runs of direction names of a node's roads (5) and road names (6). Records refer to
// each other by index here; the writer turns the indexes into the byte offsets the disc holds.
// Every variable record is padded to an even length.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace discbuilder {

struct RoadNameSpec {
  std::vector<std::uint16_t> codes{0};  // 1..8 words the reader passes over
  std::uint16_t value1 = 0, value2 = 0;
  std::string name1, name2;  // name1 at most 31 bytes
};

struct DirNameSpec {
  std::string name1, name2;
};

struct LandmarkSpec {
  std::uint8_t code = 0, subCode = 0;
  std::uint16_t value = 0;
  std::uint8_t attr1 = 0, attr2 = 0;
};

struct RoadNodeUseSpec {
  std::uint16_t node = 0;  // index in the node table (12 bits)
  std::uint8_t linkLevel = 0;
  // With an auxiliary word: its bits 9-15 (auxCode 9-10, auxBit 11, auxLevel 12-14, auxFlag 15).
  std::optional<std::uint16_t> aux;
};

struct RoadSpec {
  std::uint8_t attrA = 0, attrB = 0, attrC = 0;                    // attrB 2: one-way; 3: with attrWord
  std::optional<std::pair<std::uint32_t, std::uint32_t>> linkIDs;  // first, last
  int name = -1;                                                   // index in names
  std::uint16_t attrWord = 0;
  std::vector<RoadNodeUseSpec> nodes;
};

struct NodeInfoRoadSpec {
  int road = 0;  // index in roads
  // Direction names of the road at this node (section 5): one or two, or none when the node has
  // no run at all (every road of a node names some or none).
  std::vector<DirNameSpec> dirNames;
};

struct NodeInfoSpec {
  // Adjacent form: the node continues as node counterNode of the neighbouring unit, whose road
  // lies at byte counterRoadWord & ~1 of that unit's road section.
  bool adjacent = false;
  std::uint16_t counterNode = 0;
  std::uint16_t counterRoadWord = 0;
  // Regular form.
  std::vector<NodeInfoRoadSpec> roads;  // 1..8
  int dirName = -1;                     // index in nodeDirNames (section 4)
  bool roadDirNames = false;            // a run in section 5
  int firstLandmark = -1;               // index in landmarks (section 3)
  int landmarkCount = 0;                // 1..8
  std::optional<std::uint16_t> extra;
  std::uint16_t otherBits = 0;  // bits 5, 6, 8, 10-12 of the info word, carried as they are
};

struct RoadNodeSpec {
  std::uint16_t x = 0, y = 0;  // normalised inside the sheet
  int info = -1;               // index in infos: an information node
  int road = -1;               // otherwise index in roads: a simple node
};

struct RoadLayerPlan {
  std::vector<RoadNodeSpec> nodes;
  std::vector<NodeInfoSpec> infos;
  std::vector<RoadSpec> roads;
  std::vector<LandmarkSpec> landmarks;
  std::vector<DirNameSpec> nodeDirNames;
  std::vector<RoadNameSpec> names;
};

struct RoadLayerLayout {
  std::uint16_t sectionOffset[7] = {};
  std::uint16_t sectionSize[7] = {};
  std::vector<std::uint16_t> infoOffsets;  // in section 1
  std::vector<std::uint16_t> roadOffsets;  // in section 2
  std::vector<std::uint16_t> nameOffsets;  // in section 6
};

struct EncodedRoadLayer {
  std::vector<std::uint8_t> bytes;
  RoadLayerLayout layout;
};

// Throws std::invalid_argument for an index out of range or a layer beyond 16-bit offsets.
EncodedRoadLayer encodeRoadLayer(const RoadLayerPlan& layer);

// A square grid of side x side junctions, `step` normalised units apart from (origin, origin):
// roads 0..side-1 are the rows (south to north, each running west to east, row j with link id
// linkIdStep * (j + 1) both ways), roads side..2*side-1 the columns; junction (i, j) is node and
// node information j * side + i.
RoadLayerPlan junctionGrid(int side, std::uint16_t step, std::uint16_t origin, std::uint32_t linkIdStep);

constexpr std::uint8_t kRoadDataBase = 254;    // its offset: the base of the unit's road data
constexpr std::uint8_t kRoadLayerBlock = 255;  // the road layer block
constexpr std::uint8_t kServiceImageList = 15;

}  // namespace discbuilder

#include "testing/discbuilder/sheet_block_writer.h"

namespace discbuilder {

// A unit whose road data is the layer: an extension entry (the road data base) and behind it the
// road layer block, as a unit of a sheet's road group carries them.
UnitEntrySpec roadUnitEntry(std::uint16_t code, const RoadLayerPlan& layer);
// The same with a service-image list (its bytes, see service_image_writer.h) behind the block.
UnitEntrySpec roadUnitEntry(std::uint16_t code, const RoadLayerPlan& layer, std::vector<std::uint8_t> serviceImages);
// A sheet block whose third group (the road group) holds the units.
SheetBlockSpec roadSheetBlock(std::vector<UnitEntrySpec> roadUnits);

}  // namespace discbuilder
