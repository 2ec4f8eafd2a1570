// Decoding of the road layer's records from a unit's block.

#include <mutex>

#include "errors/make_or_throw.h"
#include "maps/map_handle_table.h"
#include "roads/road_handle_table.h"
#include "roads/road_unit.h"
#include "terrava/byte_stream.h"
#include "units/unit_bytes.h"

namespace terrava::detail {

namespace {

constexpr const char* kWhat = "road layer record";

std::string readString(SectionReader& in, std::size_t n) {
  const auto bytes = in.bytes(n);
  return std::string(bytes.begin(), bytes.end());
}

// Texts are padded to an even total: lengths 3 and 4 make 7 bytes, so one more is skipped.
void skipPad(SectionReader& in, std::size_t used) {
  if (used % 2) in.skip(1);
}

// Reads a record at the stream's cursor with a reader bounded by the loaded bytes, then moves the
// cursor behind it.
template <class Read>
void readAtCursor(TerravaObjectByteStream& stream, Read&& read) {
  // Must precede the subtraction below, where a cursor behind the end would turn into a huge
  // unsigned length.
  if (!stream.buffer || stream.cursor < stream.buffer || stream.cursor > stream.bufferEnd) {
    throw TerravaException(TerravaError::InconsistentData, kWhat);
  }
  SectionReader in(std::span<const std::uint8_t>(stream.cursor,
                                                 static_cast<std::size_t>(stream.bufferEnd - stream.cursor)),
                   InconsistentData{kWhat});
  read(in);
  // Reached only when the read succeeded; after an exception the cursor still stands at the
  // record's start.
  stream.cursor += in.position();
}

}  // namespace

void readDirName(SectionReader& in, InterDirNameRec& name) {
  const std::uint8_t l1 = in.u8();
  const std::uint8_t l2 = in.u8();
  name.name1 = readString(in, l1);
  name.name2 = readString(in, l2);
  skipPad(in, std::size_t{l1} + l2);
  // The size counts both texts and a fixed 18, but not the pad byte: lengths 3 and 4 give 25.
  name.size = static_cast<std::uint16_t>(l1 + l2 + 18);
}

void readRoadName(SectionReader& in, RoadNameRec& name) {
  const std::uint8_t l2 = in.u8();
  const std::uint8_t packed = in.u8();
  // One byte packs the first text's length in its upper five bits and the code count less one in
  // the lower three: 0x2A gives length 5 and 3 codes, so 6 bytes are stepped over.
  const std::uint8_t l1 = packed >> 3;
  name.codeCount = static_cast<std::uint8_t>((packed & 7) + 1);
  in.skip(2 * std::size_t{name.codeCount});
  name.value1 = in.u16();
  name.value2 = in.u16();
  name.name1 = readString(in, l1);
  name.name2 = readString(in, l2);
  skipPad(in, std::size_t{l1} + l2);
  name.size = static_cast<std::uint16_t>(l1 + l2 + 26);
}

// Consumes exactly 6 bytes, the stride by which readNodeInfo finds a landmark from its index.
void readLandmark(SectionReader& in, LandmarkRec& l) {
  l.code = in.u8();
  l.subCode = in.u8();
  l.value = in.u16();
  l.attr1 = in.u8();
  l.attr2 = in.u8();
}

// Consumes 6 bytes, the divisor streamInFrom uses to count nodes. The raw x and y become a map
// position through the stream's origin and scale, so these must be the ones of the unit being
// read.
void readNode(SectionReader& in, const TerravaObjectByteStream& s, NodeRec& node) {
  const std::uint16_t x = in.u16();
  const std::uint16_t y = in.u16();
  node.info = in.u16();
  node.position = UnitConversion{s.originX, s.originY, s.scaleX, s.scaleY}.point(x, y);
}

// Offsets in records count from the start of a section, so the reader is cut down to that section
// before it seeks.
SectionReader RoadBlockReader::at(int section, std::uint16_t offset) const {
  const SectionReader block(block_, InconsistentData{kWhat});
  SectionReader s = block.sub(unit_.sectionOffset[section], unit_.sectionSize[section]);
  s.seek(offset);
  return s;
}

// The flags decide which optional fields exist, so they are read first and every field is taken in
// stored order; skipping one that is present would shift all that follow.
void RoadBlockReader::readRoad(SectionReader& in, RoadRec& road) {
  road.flags = in.u8();
  road.nodeCount = in.u8();
  if (road.hasLinkIDs()) {
    road.firstLinkID = in.u32();
    road.lastLinkID = in.u32();
  }
  std::uint16_t nameOffset = 0;
  if (road.hasName()) nameOffset = in.u16();
  if (road.attrB() == 3) road.attrWord = in.u16();
  in.expect(road.nodeCount, 2);
  std::vector<std::uint16_t> words(road.nodeCount);
  for (auto& w : words) w = in.u16();
  road.nodes.assign(road.nodeCount, NodeDataRec{});
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint16_t w = words[i];
    const std::uint16_t index = w & 0x0FFF;
    // The check guards the pointer taken below. Roads point straight into the unit's node array,
    // so that array must not be resized once a road has been read.
    if (index >= unit_.nodes.size())
      throw TerravaException(TerravaError::InconsistentData, "road node index");
    NodeDataRec& d = road.nodes[i];
    d.node = &unit_.nodes[index];
    // A word holds the node index in 12 bits, the link level in three and the aux flag on top:
    // 0xA013 means node 19, level 2, with an aux word.
    d.linkLevel = (w >> 12) & 7;
    d.hasAux = (w >> 15) & 1;
  }
  // The aux words follow behind all node words, one for each flagged node in road order, which is
  // why this needs a second pass.
  for (NodeDataRec& d : road.nodes) {
    if (!d.hasAux) continue;
    const std::uint16_t aux = in.u16();
    d.auxCode = (aux >> 9) & 3;
    d.auxBit = (aux >> 11) & 1;
    d.auxLevel = (aux >> 12) & 7;
    d.auxFlag = (aux >> 15) & 1;
  }
  if (road.hasName()) road.name = roadName(nameOffset & 0xFFFE);
}

// The top bit selects between two layouts: an adjacent node has one word for its counterpart road,
// and any other node has a list of roads with optional extras. References resolve from node
// information to roads and on to names, never back, so the nested reads end.
void RoadBlockReader::readNodeInfo(SectionReader& in, NodeInfoRec& info) {
  const std::uint16_t w = in.u16();
  if (w & 0x8000) {
    info.info = w;
    RoadPtrRec r;
    r.counterRoadWord = in.u16();
    r.oneDirName = r.counterRoadWord & 1;
    info.roads.assign(1, std::move(r));
    return;
  }
  const int count = (w & 7) + 1;
  // The stored count is one too low and fits three bits; the real count can be 8, so it gets the
  // low five bits. 0x4007 becomes 0x4008.
  info.info = static_cast<std::uint16_t>((w & ~0x1Fu) | count);
  std::uint16_t roadWords[8];
  for (int i = 0; i < count; ++i) roadWords[i] = in.u16();
  // The optional words come in this fixed order behind the road words, each present only if its
  // bit is set.
  const std::uint16_t dirNameOffset = (w & 0x4000) ? in.u16() : 0;
  const std::uint16_t runOffset = (w & 0x2000) ? in.u16() : 0;
  const std::uint16_t landmarkWord = (w & 0x0080) ? in.u16() : 0;
  info.extra = (w & 0x0200) ? in.u16() : 0;

  info.roads.resize(count);
  for (int i = 0; i < count; ++i) {
    info.roads[i].oneDirName = roadWords[i] & 1;
    info.roads[i].road = road(roadWords[i] & 0xFFFE);
  }
  if (w & 0x4000) info.dirName = nodeDirName(dirNameOffset & 0xFFFE);
  if (w & 0x2000) {
    // These names are packed one after another with no offsets of their own. The number to read
    // for each road depends on oneDirName, so the loop above must have set it.
    SectionReader run = at(5, runOffset & 0xFFFE);
    for (RoadPtrRec& r : info.roads) {
      r.dirNames.resize(r.oneDirName ? 1 : 2);
      for (InterDirNameRec& d : r.dirNames) readDirName(run, d);
    }
  }
  if (w & 0x0080) {
    // The top three bits hold the count less one and the low 13 the index of the first landmark:
    // 0x4005 means 3 landmarks from byte 30 of the section.
    info.landmarkCount = (landmarkWord >> 13) + 1u;
    SectionReader marks = at(3, 0);
    marks.seek(std::size_t{landmarkWord & 0x1FFFu} * 6);
    info.landmarks.resize(info.landmarkCount);
    for (LandmarkRec& l : info.landmarks) readLandmark(marks, l);
  }
}

namespace {

// Each record is decoded once per unit and found again by its section offset. It joins the list
// only after a complete read, so a failing one leaves no half-filled entry. The unit owns the
// record; since the list holds pointers, its growth doesn't move records already handed out.
template <class Record, class Read>
Record* findOrRead(RoadUnitRec& unit, RoadRecordList<Record>& list, std::uint16_t offset, Read&& read) {
  if (Record* r = list.find(offset)) return r;
  auto record = makeOrThrow<Record>();
  read(*record);
  Record* p = record.get();
  try {
    list.entries.emplace_back(offset, std::move(record));
  } catch (const std::bad_alloc&) {
    throw TerravaException(TerravaError::NoMoreMemory);
  }
  // Charged only once the list owns the record, so a failed insertion leaves the totals unchanged.
  unit.count(p->byteSize());
  return p;
}

}  // namespace

RoadRec* RoadBlockReader::road(std::uint16_t offset) {
  return findOrRead(unit_, unit_.roads, offset, [&](RoadRec& r) {
    SectionReader in = at(2, offset);
    readRoad(in, r);
  });
}

NodeInfoRec* RoadBlockReader::nodeInfo(std::uint16_t offset) {
  return findOrRead(unit_, unit_.infos, offset, [&](NodeInfoRec& r) {
    SectionReader in = at(1, offset);
    readNodeInfo(in, r);
  });
}

InterDirNameRec* RoadBlockReader::nodeDirName(std::uint16_t offset) {
  return findOrRead(unit_, unit_.dirNames, offset, [&](InterDirNameRec& r) {
    SectionReader in = at(4, offset);
    readDirName(in, r);
  });
}

RoadNameRec* RoadBlockReader::roadName(std::uint16_t offset) {
  return findOrRead(unit_, unit_.names, offset, [&](RoadNameRec& r) {
    SectionReader in = at(6, offset);
    readRoadName(in, r);
  });
}

// Expects the cursor at the block's start and decodes just the section table and the nodes; roads,
// names and node information are read when first asked for.
void RoadUnitRec::streamInFrom(TerravaObjectByteStream& stream) {
  if (!stream.buffer || stream.cursor < stream.buffer || blockSize > stream.bufferEnd - stream.cursor) {
    throw TerravaException(TerravaError::InconsistentData, "road layer block beyond the loaded sectors");
  }
  SectionReader in(std::span<const std::uint8_t>(stream.cursor, blockSize),
                   InconsistentData{"road layer block"});
  for (int i = 0; i < kSections; ++i) {
    sectionOffset[i] = in.u16();
    sectionSize[i] = in.u16();
  }
  // Every section must lie in the block, so that a record read later never leaves it.
  for (int i = 0; i < kSections; ++i) in.sub(sectionOffset[i], sectionSize[i]);
  // The nodes are read straight on from the table: a section of 600 bytes gives 100 nodes, booked
  // as 1600 bytes.
  const std::size_t count = sectionSize[0] / 6;
  in.expect(count, 6);
  nodes.resize(count);
  for (NodeRec& n : nodes) readNode(in, stream, n);
  size = static_cast<std::uint32_t>(count * 16);
}

// The span points into the map stream's buffer, so it must be used up before the stream is moved
// again.
std::span<const std::uint8_t> RoadUnitRec::loadBlock() {
  TerravaObjectByteStream& s = *map->stream;
  s.seekg(sector, blockOffset, blockSize);
  if (!s.buffer || s.cursor < s.buffer || blockSize > s.bufferEnd - s.cursor) {
    throw TerravaException(TerravaError::InconsistentData, "road layer block beyond the loaded sectors");
  }
  return {s.cursor, blockSize};
}

// Records decoded later make a cached unit grow, so the unit, its owning list node if it has one,
// and the map's total are raised together; the last two need the cache lock.
void RoadUnitRec::count(std::uint32_t bytes) {
  size += bytes;
  std::lock_guard lock(map->cacheLock);
  if (owner) owner->byteCount += bytes;
  map->cacheBytes += bytes;
}

}  // namespace terrava::detail

using terrava::detail::SectionReader;

void InterDirNameRec::streamInFrom(TerravaObjectByteStream& stream) {
  terrava::detail::readAtCursor(stream, [&](SectionReader& in) { terrava::detail::readDirName(in, *this); });
}

void RoadNameRec::streamInFrom(TerravaObjectByteStream& stream) {
  terrava::detail::readAtCursor(stream, [&](SectionReader& in) { terrava::detail::readRoadName(in, *this); });
}

void LandmarkRec::streamInFrom(TerravaObjectByteStream& stream) {
  terrava::detail::readAtCursor(stream, [&](SectionReader& in) { terrava::detail::readLandmark(in, *this); });
}

void NodeRec::streamInFrom(TerravaObjectByteStream& stream) {
  terrava::detail::readAtCursor(stream,
                                [&](SectionReader& in) { terrava::detail::readNode(in, stream, *this); });
}

namespace {

// Records that resolve references read from the current road unit's block, which the stream
// holds: the cursor's offset from the block's start names the record.
template <class Read>
void readInCurrentUnit(TerravaObjectByteStream& stream, int section, Read&& read) {
  using namespace terrava::detail;
  RoadUnitRec* unit = currentRoadUnit();
  if (!unit) throw TerravaException(TerravaError::ProgrammingError, "no current road unit");
  // The record is named by its distance from the section's start. If the buffer starts at 2048,
  // the cursor is 100 bytes in, the block lies at 2000 and the section at 40, the result is 108.
  const std::int64_t at = stream.bufferOffset + (stream.cursor - stream.buffer) - unit->blockOffset;
  const std::int64_t inSection = at - unit->sectionOffset[section];
  // Guards the narrowing to 16 bits below and refuses a stream that stands at another unit's
  // sector.
  if (!(stream.tellgSA() == unit->sector) || inSection < 0 || inSection > 0xFFFF) {
    throw TerravaException(TerravaError::InconsistentData, "road record outside its section");
  }
  // The offset had to be worked out before this call, which seeks the stream and may change its
  // buffer and cursor.
  const std::span<const std::uint8_t> block = unit->loadBlock();
  RoadBlockReader reader(*unit, block);
  SectionReader in = reader.at(section, static_cast<std::uint16_t>(inSection));
  read(reader, in);
  stream.cursor =
      const_cast<std::uint8_t*>(block.data()) + unit->sectionOffset[section] + inSection + in.position();
}

}  // namespace

// Fills the caller's own record without entering it in the unit's list, but the name it points to
// belongs to the unit and lasts no longer than that.
void RoadRec::streamInFrom(TerravaObjectByteStream& stream) {
  readInCurrentUnit(stream, 2,
                    [&](terrava::detail::RoadBlockReader& r, SectionReader& in) { r.readRoad(in, *this); });
}

void NodeInfoRec::streamInFrom(TerravaObjectByteStream& stream) {
  readInCurrentUnit(
      stream, 1, [&](terrava::detail::RoadBlockReader& r, SectionReader& in) { r.readNodeInfo(in, *this); });
}

std::uint32_t RoadRec::byteSize() { return 32 + 8u * nodeCount + (name ? name->byteSize() : 0); }

// An estimate for the cache's accounting: two roads without names and one landmark give 28 + 24 +
// 12 = 64.
std::uint32_t NodeInfoRec::byteSize() {
  if (isAdjacent()) return 40;
  std::uint32_t n = 28 + 12u * static_cast<std::uint32_t>(roads.size());
  if (info & 0x2000) {
    for (RoadPtrRec& r : roads) {
      for (InterDirNameRec& d : r.dirNames) n += d.byteSize();
    }
  }
  if (dirName) n += dirName->byteSize();
  return n + 12 * landmarkCount;
}

// Defined here, where RoadUnitRec is a complete type, so that code holding such a pointer can do
// with a forward declaration.
void RoadUnitRecDeleter::operator()(terrava::detail::RoadUnitRec* unit) const noexcept { delete unit; }
