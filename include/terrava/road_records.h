#pragma once
// The road network of a unit as the road side reads it: nodes with positions, roads that run
// from node to node, the information of nodes where roads meet or where the unit ends, road
// names, direction names and landmarks. A unit's node table is read when its road data is
// loaded; every other record is read the first time it is asked for and then kept by the unit,
// so a record exists at most once per loaded unit. Records live as long as their unit's road
// data: pointers to them are only good while a road handle holds the unit, or until the next
// road operation through a map handle.

#include <cstdint>
#include <string>
#include <vector>

#include "terrava/terrava_export.h"
#include "terrava/geometry.h"
#include "terrava/link_id.h"
#include "terrava/terrava_object.h"

class NodeInfoRec;
class RoadRec;
namespace terrava::detail {
struct TerravaRoadHandleTable;
class RoadUnitRec;
}  // namespace terrava::detail
using TerravaRoadHandleTable = terrava::detail::TerravaRoadHandleTable;

class TERRAVA_EXPORT InterDirNameRec : public TerravaObject {
 public:
  void streamInFrom(TerravaObjectByteStream& stream) override;
  std::uint32_t byteSize() override { return size; }

  std::string name1, name2;  // empty: none
  std::uint16_t size = 0;    // L1 + L2 + 18
};

class TERRAVA_EXPORT RoadNameRec : public TerravaObject {
 public:
  void streamInFrom(TerravaObjectByteStream& stream) override;
  std::uint32_t byteSize() override { return size; }

  std::uint8_t codeCount = 0;
  std::uint16_t value1 = 0, value2 = 0;
  std::string name1, name2;
  std::uint16_t size = 0;  // L1 + L2 + 26
};

class TERRAVA_EXPORT LandmarkRec : public TerravaObject {
 public:
  void streamInFrom(TerravaObjectByteStream& stream) override;

  std::uint8_t code = 0, subCode = 0;
  std::uint16_t value = 0;
  std::uint8_t attr1 = 0, attr2 = 0;
};

class TERRAVA_EXPORT NodeRec : public TerravaObject {
 public:
  enum NodeType { InfoNode = 0, SimpleNode = 1 };

  void streamInFrom(TerravaObjectByteStream& stream) override;

  NodeType Type() const { return (info & 1) ? InfoNode : SimpleNode; }

  // Through a map handle: the unit holding the node is found in the map's cache.
  NodeInfoRec* nodeInfo(std::int16_t mapHandle);  // 1057 on a simple node
  RoadRec* road(std::int16_t mapHandle);          // 1058 on an information node
  NodeRec* getCounterAdjacentNode(std::int16_t mapHandle);
  RoadRec* getCounterAdjacentRoad(std::int16_t mapHandle);
  // Through a road handle, which keeps the neighbouring unit referenced.
  NodeRec* getCounterAdjacentNodeRef(std::int16_t roadHandle);
  RoadRec* getCounterAdjacentRoadRef(std::int16_t roadHandle);
  NodeRec* getCounterAdjacentNode(TerravaRoadHandleTable& table);
  RoadRec* getCounterAdjacentRoad(TerravaRoadHandleTable& table);
  NodeInfoRec* nodeInfo(TerravaRoadHandleTable& table);
  RoadRec* road(TerravaRoadHandleTable& table);

  std::uint16_t info = 0;
  MapCoord position;
};

struct TERRAVA_EXPORT NodeDataRec {
  NodeRec* node = nullptr;
  std::uint8_t linkLevel : 3 = 0;
  std::uint8_t hasAux : 1 = 0;
  std::uint8_t auxCode : 2 = 0;
  std::uint8_t auxBit : 1 = 0;
  std::uint8_t auxLevel : 3 = 0;
  std::uint8_t auxFlag : 1 = 0;
};

// One road of an information node. In the adjacent form `road` is none and counterRoadWord holds
// the counterpart road's word, resolved in the neighbouring unit.
struct TERRAVA_EXPORT RoadPtrRec {
  RoadRec* road = nullptr;
  std::uint16_t counterRoadWord = 0;
  std::uint8_t oneDirName = 1;
  std::vector<InterDirNameRec> dirNames;  // one or two, or none without a run of names
};

class TERRAVA_EXPORT NodeInfoRec : public TerravaObject {
 public:
  void streamInFrom(TerravaObjectByteStream& stream) override;
  std::uint32_t byteSize() override;

  bool isAdjacent() const { return (info & 0x8000) != 0; }
  int roadCount() const { return isAdjacent() ? 1 : info & 15; }

  std::uint16_t info = 0;  // regular form: bits 0-3 the road count, bit 4 clear
  std::vector<RoadPtrRec> roads;
  InterDirNameRec* dirName = nullptr;  // belongs to the unit
  std::uint32_t landmarkCount = 0;
  std::vector<LandmarkRec> landmarks;
  std::uint16_t extra = 0;
};

class TERRAVA_EXPORT RoadRec : public TerravaObject {
 public:
  enum RoadLinkDirection { LinkBackward = -1, LinkNone = 0, LinkForward = 1 };

  void streamInFrom(TerravaObjectByteStream& stream) override;
  std::uint32_t byteSize() override;

  std::uint8_t attrA() const { return flags & 3; }
  std::uint8_t attrB() const { return (flags >> 2) & 3; }
  std::uint8_t attrC() const { return (flags >> 4) & 3; }
  bool hasName() const { return (flags & 0x40) != 0; }
  bool hasLinkIDs() const { return (flags & 0x80) != 0; }
  bool isOneWay() const { return attrB() == 2; }

  // Link ids (1052 for a direction other than forward and backward).
  std::uint32_t getLinkID(std::uint8_t nodeIndex, RoadLinkDirection direction);
  std::uint32_t getLinkID(NodeDataRec* nodeData, RoadLinkDirection direction);
  TerravaUniqueLinkID3 getLinkID(std::int16_t roadHandle, std::uint8_t nodeIndex,
                                 RoadLinkDirection direction);
  TerravaUniqueLinkID3 getLinkID(std::int16_t roadHandle, NodeDataRec* nodeData, RoadLinkDirection direction);
  std::uint32_t getLinkIDprivate(std::uint8_t nodeIndex, RoadLinkDirection direction);
  // The node range [from, to] of the links that agree with linkID: 1 found, 0 not.
  std::int16_t getLinkPosition(std::uint32_t linkID, std::uint8_t& from, std::uint8_t& to);
  std::int16_t getLinkPosition(std::int16_t roadHandle, TerravaUniqueLinkID3& id, std::uint8_t& from,
                               std::uint8_t& to);
  std::int16_t getLinkPosition(TerravaRoadHandleTable& table, TerravaUniqueLinkID3& id, std::uint8_t& from,
                               std::uint8_t& to);
  int isZuyouMatched(TerravaRoadHandleTable& table, TerravaUniqueLinkID3& id);
  RoadLinkDirection containsNode(NodeRec* node, std::uint8_t from, std::uint8_t to);
  std::uint8_t getNodeIndex(NodeRec* node);
  std::int16_t getLinkedRoad(std::int16_t mapHandle, NodeDataRec* start, NodeRec* unused,
                             RoadLinkDirection direction, std::uint32_t linkID, RoadRec*& road,
                             std::uint8_t& from, std::uint8_t& to, RoadLinkDirection& found);
  std::int16_t getLinkedRoadRef(std::int16_t roadHandle, NodeDataRec* start, RoadLinkDirection direction,
                                std::uint32_t linkID, RoadRec*& road, std::uint8_t& from, std::uint8_t& to,
                                RoadLinkDirection& found);
  std::int16_t getLinkedRoadRef(std::int16_t roadHandle, NodeDataRec* start, RoadLinkDirection direction,
                                TerravaUniqueLinkID3& id, RoadRec*& road, std::uint8_t& from,
                                std::uint8_t& to, RoadLinkDirection& found);

  std::uint8_t flags = 0;
  std::uint8_t nodeCount = 0;
  std::uint32_t firstLinkID = 0, lastLinkID = 0;
  RoadNameRec* name = nullptr;  // belongs to the unit
  std::uint16_t attrWord = 0;
  std::vector<NodeDataRec> nodes;
};

// Walks a road's links node by node.
class TERRAVA_EXPORT RoadLinkIDScanner : public LinkScanner {
 public:
  explicit RoadLinkIDScanner(const RoadRec& road);

 protected:
  int step() override;
  void markPosition() override {}
  void restorePosition() override {}

 private:
  const RoadRec& road_;
};
