#pragma once
// The road layer block of one unit in memory: its node table, the lists of the records read
// from it so far (each record at most once, found again by its offset), and where the block lies
// on the disc so that later records can be read from it.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "disc/section_reader.h"
#include "terrava/road_records.h"
#include "terrava/sector_address.h"

class CachedUnit;

namespace terrava::detail {

struct MapHandleEntry;
struct ServiceImageList;

template <class Record>
struct RoadRecordList {
  std::vector<std::pair<std::uint16_t, std::unique_ptr<Record>>> entries;

  Record* find(std::uint16_t offset) const {
    for (const auto& [at, record] : entries) {
      if (at == offset) return record.get();
    }
    return nullptr;
  }
};

class RoadUnitRec : public TerravaObject {
 public:
  static constexpr int kSections = 7;

  // Reads the block header and the node records behind it (the stream's cursor on the block,
  // whose size is blockSize); positions are converted by the stream's unit conversion.
  void streamInFrom(TerravaObjectByteStream& stream) override;
  std::uint32_t byteSize() override { return size; }

  bool contains(const MapCoord& p) const { return rect.contains(p); }
  // Loads the block into the map's stream (stream lock held) and returns its bytes.
  std::span<const std::uint8_t> loadBlock();
  // Adds bytes read into the lists to the unit's, the cached unit's and the map's counts.
  void count(std::uint32_t bytes);

  CachedUnit* owner = nullptr;
  MapHandleEntry* map = nullptr;
  std::int16_t mapHandle = -1;
  std::uint16_t sheet = 0;
  SectorAddress sector;  // of the unit group the block is addressed from
  std::uint32_t blockOffset = 0;
  std::uint16_t blockSize = 0;
  TerravaRect rect;
  std::vector<NodeRec> nodes;
  RoadRecordList<NodeInfoRec> infos;
  RoadRecordList<RoadRec> roads;
  RoadRecordList<InterDirNameRec> dirNames;
  RoadRecordList<RoadNameRec> names;
  std::uint16_t sectionOffset[kSections] = {};
  std::uint16_t sectionSize[kSections] = {};
  std::uint32_t size = 0;
  // The unit's service images, when it has any; they die with the road data.
  std::unique_ptr<ServiceImageList> serviceImages;

  RoadUnitRec();
  ~RoadUnitRec() override;
};

// Resolves records of one unit from its block's bytes. Every record is read inside its section;
// an offset or a count that leaves it is 1049, never a read outside the block.
class RoadBlockReader {
 public:
  RoadBlockReader(RoadUnitRec& unit, std::span<const std::uint8_t> block) : unit_(unit), block_(block) {}

  NodeInfoRec* nodeInfo(std::uint16_t offset);
  RoadRec* road(std::uint16_t offset);
  InterDirNameRec* nodeDirName(std::uint16_t offset);
  RoadNameRec* roadName(std::uint16_t offset);

  // The section's bytes from offset on.
  SectionReader at(int section, std::uint16_t offset) const;

  void readRoad(SectionReader& in, RoadRec& road);
  void readNodeInfo(SectionReader& in, NodeInfoRec& info);

 private:
  RoadUnitRec& unit_;
  std::span<const std::uint8_t> block_;
};

void readDirName(SectionReader& in, InterDirNameRec& name);
void readRoadName(SectionReader& in, RoadNameRec& name);
void readLandmark(SectionReader& in, LandmarkRec& landmark);

// The node record at the reader's position, converted by the stream's unit conversion.
void readNode(SectionReader& in, const TerravaObjectByteStream& conversion, NodeRec& node);

}  // namespace terrava::detail
