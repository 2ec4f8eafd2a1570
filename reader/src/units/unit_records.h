#pragma once
// The contents of a map unit as the reader keeps them: the sheet's unit index (up to three
// groups of unit entries, one group per family of view sets) and the cached unit with the record
// lists of its layers. Coordinates are converted to MapCoord once, when a unit is read; every
// record knows its byte size, which the unit cache adds up to keep its byte budget.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "terrava/geometry.h"
#include "terrava/image_frame.h"
#include "terrava/sector_address.h"
#include "terrava/unit_code.h"

struct TerravaSymbolRecord {
  std::uint16_t id = 0;  // byte offset of the record from its layer's start
  std::uint8_t sort = 0;
  // sort 0, a plain symbol: the values as read.
  std::array<std::uint16_t, 3> values{};
  std::array<std::uint8_t, 2> bytes{};
  // any other sort, a character symbol.
  MapCoord anchor;
  std::int32_t offsetX = 0;
  std::int32_t offsetY = 0;
  std::string text;  // text.size() is the stored length

  std::uint32_t byteSize() const { return sort == 0 ? 40 : 41 + static_cast<std::uint32_t>(text.size()); }
};

struct TerravaBackgroundRecord {
  std::uint16_t id = 0;
  std::uint8_t a = 0, b = 0, c = 0;
  std::vector<MapCoord> points;

  std::uint32_t byteSize() const { return 24 + 8 * static_cast<std::uint32_t>(points.size()); }
};

// A layer that the unit holds at most once (main or second symbol and background layers).
template <class Record>
struct TerravaRecordLayer {
  bool present = false;
  std::uint8_t layer = 0;
  std::vector<Record> records;
};

// An option layer of kinds 6 and 7 kept in a list: its byte size is 20 + its records.
template <class Record>
struct TerravaOptionLayer {
  std::uint8_t layer = 0;
  std::vector<Record> records;
};

struct TerravaServiceRecord {
  std::uint16_t id = 0;
  std::uint8_t sort = 0;
  MapCoord position;
  std::uint8_t a = 0, b = 0, c = 0;
  std::string name;            // sort 0
  std::uint16_t p = 0, q = 0;  // any other sort

  std::uint32_t byteSize() const { return sort == 0 ? 32 + static_cast<std::uint32_t>(name.size()) : 32; }
};

struct TerravaServiceLayer {
  std::uint8_t layer = 0;
  std::uint16_t count = 0;
  std::vector<TerravaServiceRecord> records;
};

// kind 0: a name; 1: a code pair (a, b); 2: nothing.
struct TerravaInformationRecord {
  std::uint8_t kind = 2;
  std::uint16_t a = 0, b = 0;
  std::string name;

  std::uint32_t byteSize() const { return kind == 0 ? 16 + static_cast<std::uint32_t>(name.size()) : 16; }
};

struct TerravaInformationGroup {
  std::uint8_t value = 0;
  std::vector<TerravaInformationRecord> records;
};

struct TerravaInformationTable {
  std::uint8_t layer = 0;
  std::vector<TerravaInformationGroup> groups;
  std::uint32_t size = 0;  // byte size, counted when read
};

struct TerravaExtInformationTable {
  std::uint8_t layer = 0;
  std::optional<std::vector<TerravaInformationRecord>> first;
  std::optional<std::vector<TerravaInformationRecord>> second;
  std::uint32_t size = 0;
};

struct TerravaRoadLinkElement {
  std::uint32_t firstLinkId = 0;
  std::uint32_t lastLinkId = 0;
  std::uint16_t detailOffset = 0;
  // v = 0xFFFF: only a position.
  std::uint16_t v = 0;
  MapCoord position;
  std::uint16_t w = 0;
  std::uint8_t h = 0;
  // The four variable parts: serial(last) - serial(first), l1, l2 and l3 bytes.
  std::array<std::vector<std::uint8_t>, 4> parts;

  std::uint32_t byteSize() const {
    std::uint32_t n = 52;
    for (const auto& p : parts) n += static_cast<std::uint32_t>(p.size());
    return n;
  }
};

struct TerravaRoadLinkBlock {
  std::uint8_t layer = 0;
  std::uint8_t backgroundLayer = 0;
  std::array<std::uint16_t, 4> entryNumbers{};
  std::vector<TerravaRoadLinkElement> elements;
  std::uint32_t size = 28;
};

struct UnitIndexEntry;
struct TerravaUnitListNode;
namespace terrava::detail {
class RoadUnitRec;
}  // namespace terrava::detail

// Destroys a unit's road data (defined with the road side).
struct TERRAVA_EXPORT RoadUnitRecDeleter {
  void operator()(terrava::detail::RoadUnitRec* unit) const noexcept;
};

class CachedUnit {
 public:
  static constexpr std::uint32_t kFixedBytes = 92;

  CachedUnit(UnitIndexEntry* entry, std::uint16_t sheet) : indexEntry(entry), sheet(sheet) {}
  CachedUnit(const CachedUnit&) = delete;
  CachedUnit& operator=(const CachedUnit&) = delete;
  // Clears the index entry's pointer to the unit.
  ~CachedUnit();

  // Window pins and road-handle references together: the unit waits in the least-recently-used
  // list exactly when this is 0. Wide enough that repeated holds never wrap.
  std::uint32_t pinCount = 0;
  std::uint64_t byteCount = kFixedBytes;
  TerravaUnitListNode* lruNode = nullptr;
  UnitIndexEntry* indexEntry;
  std::uint16_t sheet;

  TerravaRecordLayer<TerravaSymbolRecord> mainSymbols;
  TerravaRecordLayer<TerravaSymbolRecord> secondSymbols;
  std::vector<TerravaOptionLayer<TerravaSymbolRecord>> optionSymbols;
  TerravaRecordLayer<TerravaBackgroundRecord> mainBackgrounds;
  TerravaRecordLayer<TerravaBackgroundRecord> secondBackgrounds;
  std::array<std::vector<TerravaOptionLayer<TerravaBackgroundRecord>>, 2> optionBackgrounds;
  std::vector<TerravaServiceLayer> services;
  std::unique_ptr<TerravaRoadLinkBlock> roadLinks;
  std::vector<TerravaRoadLinkBlock> furtherRoadLinks;
  std::vector<ImageFrame> frames;
  std::unique_ptr<TerravaInformationTable> informationTable;
  std::unique_ptr<TerravaExtInformationTable> extInformationTable;
  // The road layer of the unit, attached by the road side; dies only with the unit.
  std::unique_ptr<terrava::detail::RoadUnitRec, RoadUnitRecDeleter> roadUnit;
  // One byte per layer number: low nibble the ordinary directory, high nibble the detail
  // directory; 7 not yet examined, F listed and not loaded, 0 loaded or not listed.
  std::vector<std::uint8_t> pending;
  // Held shared by a layer read while it writes the unit's records, and exclusively while the
  // unit is read again to add layers, so that a reload on one window's search never changes
  // records that another window's thread is writing out.
  mutable std::shared_mutex contentLock;
};

struct UnitIndexEntry {
  UnitIndexEntry() = default;
  UnitIndexEntry(const UnitIndexEntry&) = delete;
  UnitIndexEntry& operator=(const UnitIndexEntry&) = delete;
  ~UnitIndexEntry() { delete unit; }

  UnitCode code;
  std::uint32_t offset = 0;  // from the first byte of the group's sector
  std::uint16_t size = 0;
  CachedUnit* unit = nullptr;  // owning while cached
};

struct UnitIndexGroup {
  SectorAddress address;
  std::vector<std::unique_ptr<UnitIndexEntry>> entries;
};

// The unit index of one sheet, read from the sheet's data block.
struct SheetUnitIndex {
  std::uint8_t scaleFrictionFlag = 0;
  std::uint8_t scaleFriction = 0;
  std::uint16_t groupCount = 0;  // at most 3
  std::array<UnitIndexGroup, 3> groups;
  // Working fields of the window search: 0xFF until the route library has been asked.
  std::uint8_t routeUnitCount = 0xFF;
  SectorAddress routeUnitTable;
  std::uint32_t routeUnitOffset = 0;
  SectorAddress firstUnitSector;
  // The route units of the sheet as the route library names them: one group each, holding the
  // unit's single entry (offset 0 from the unit's own address).
  std::vector<UnitIndexGroup> routeUnits;
};

// A node of the unit cache's least-recently-used list and of a map window's unit lists.
struct TerravaUnitListNode {
  std::int32_t type = 0;
  TerravaUnitListNode* next = nullptr;
  TerravaUnitListNode* prev = nullptr;
  CachedUnit* unit = nullptr;
};
