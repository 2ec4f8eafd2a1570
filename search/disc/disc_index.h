#pragma once
// Readers of the search indexes that a Terrava disc carries beside its map: the address tree, the
// telephone tree and one tree per facility category. Every reader takes its own byte stream from
// the map handle and deletes it when done; positions stay in disc angle units (0.1 arc-second).
// Disc data is untrusted: a read outside the loaded sectors becomes a TerravaSrchException.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "search/terrava_srch.h"
#include "terrava/byte_stream.h"
#include "terrava/geometry.h"
#include "terrava/sector_address.h"

namespace discsearch {
class SearchStreams;
}

// The 47 prefectures in the order in which every prefecture table of a disc lists them (CP932).
inline constexpr int kPrefectureCount = 47;
const std::array<std::string, kPrefectureCount>& prefectureNames();

// One prefecture's data in a disc search tree (offset and size of its node area).
struct DiscPrefectureEntry {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  bool hasData() const { return offset != 0xFFFFFFFFu && size != 0; }
};

class TerravaTree {
 public:
  void Initialize(short handle, const SectorAddress& at, unsigned long size, const std::string& name);
  // The prefectures with data, in table order, when the tree is divided by prefecture.
  void GetTodoList(std::vector<std::string>& out) const;
  const std::string& GetTreeName() const { return name; }
  void Finalize() { name.clear(); }
  void trace() const {}

  bool dividedByPrefecture() const { return (attribute & 0x10) != 0; }
  // Offset of the node area from the tree's sector.
  std::uint32_t nodeBase() const { return headerSize; }

  short handle = -1;
  std::string name;
  SectorAddress sector;
  std::uint32_t treeSize = 0;
  std::uint16_t headerSize = 0;
  std::uint8_t attribute = 0;
  SectorAddress dataSector;
  std::uint32_t dataSize = 0;
  std::array<DiscPrefectureEntry, kPrefectureCount> prefectures{};
};

class TerravaNodeCell {
 public:
  // Reads one cell at the cursor with the key sizes in force and leaves the cursor after it.
  void Initialize(TerravaObjectByteStream* s, unsigned char d, unsigned char c);
  bool IsPosition() const { return (attribute & 0x30) == 0x30; }
  std::uint8_t type() const { return attribute >> 4; }
  bool isKey() const { return type() <= 4 && !IsPosition(); }
  std::uint8_t GetAttribute() const { return attribute; }
  std::uint8_t GetDispKeySZ() const { return dispKeySize; }
  std::uint8_t GetCellKeySZ() const { return compKeySize; }
  std::uint8_t GetNextDispKeySZ() const { return nextDispKeySize; }
  std::uint8_t GetNextCellKeySZ() const { return nextCompKeySize; }
  const std::string& GetCompString() const { return compString; }
  const std::string& GetDispString() const { return dispString; }
  std::uint32_t GetDS() const { return ds; }
  std::uint32_t GetSrchNum() const { return searchNumber; }
  MapCoord GetPos() const { return pos; }
  void Finalize() {
    compString.clear();
    dispString.clear();
  }
  void trace() const {}

  std::uint8_t attribute = 0;
  std::uint8_t dispKeySize = 0;
  std::uint8_t compKeySize = 0;
  std::uint32_t ds = 0;
  std::uint32_t searchNumber = 0;
  std::string compString;
  std::string dispString;
  MapCoord pos;
  std::uint8_t nextDispKeySize = 0;
  std::uint8_t nextCompKeySize = 0;
};

class TerravaNodeCells {
 public:
  TerravaNodeCells() = default;
  TerravaNodeCells(const TerravaNodeCells&) = delete;
  TerravaNodeCells& operator=(const TerravaNodeCells&) = delete;
  virtual ~TerravaNodeCells() = default;

  // Root node cells, one after the other from the cursor; a position cell switches the sizes of
  // every later cell.
  unsigned long CreateNodeCells(TerravaObjectByteStream* s, unsigned long count, unsigned char d,
                                unsigned char c);
  // A child run at an offset from the stream's base sector: only its first cell can switch sizes.
  unsigned long CreateNodeCells(TerravaObjectByteStream* s, unsigned long at, unsigned long count,
                                unsigned char d, unsigned char c);
  const TerravaNodeCell* SearchNodeCell(const char* key, int prefix) const;
  unsigned long CreateAllList(TerravaIndexItems& out) const;
  int IsBottom() const { return 1; }
  void Finalize() { cells.clear(); }

  std::vector<std::unique_ptr<TerravaNodeCell>> cells;
};

class TerravaTreeNode : public TerravaNodeCells {
 public:
  void Initialize(TerravaObjectByteStream* s, int withCells);
  std::uint8_t GetAttribute() const { return attribute; }
  MapCoord GetPos() const { return pos; }
  std::uint8_t GetDispKeySZ() const { return dispKeySize; }
  std::uint8_t GetCellKeySZ() const { return compKeySize; }
  const TerravaNodeCells& GetNodeCells() const { return *this; }
  std::uint32_t GetNodeCellNum() const { return cellCount; }

  std::uint8_t attribute = 0;
  MapCoord pos;
  std::uint32_t cellCount = 0;
  std::uint8_t dispKeySize = 0;
  std::uint8_t compKeySize = 0;
};

class TerravaIndexObject {
 public:
  // Reads the object at offset `at` from sector `base` through a clone of s; s is left untouched.
  void Initialize(TerravaObjectByteStream* s, SectorAddress base, unsigned long at);

  std::uint8_t attribute = 0;
  std::uint8_t kind = 0;
  std::int32_t longitude = 0;
  std::int32_t latitude = 0;
  std::string telephone;
  std::string text;
};

struct FacilityTreeEntry {
  std::string name;
  std::string categoryName;
  TerravaTree tree;
  TerravaTreeNode node;
};

// Between the steps of the address combos: the chosen prefecture with its cities, the chosen city
// with its towns.
struct AddressWalkState {
  DiscPrefectureEntry prefecture;
  std::string prefectureName;
  int prefectureIndex = -1;
  TerravaTreeNode cities;
  std::string cityName;
  TerravaNodeCells towns;
};

// Hooks of the card export's extraction over a facility tree (built with the card export).
class FacilityExportSink {
 public:
  virtual ~FacilityExportSink() = default;
  // The export record's name field gets the category name, its kind field 272.
  virtual void beginFacilityRecord(const std::string& name, std::uint32_t kind) = 0;
  virtual void extract(TerravaTree& tree) = 0;
  virtual unsigned long count(TerravaTree& tree) = 0;
};

class DiscIndexSet {
 public:
  DiscIndexSet() = default;
  DiscIndexSet(const DiscIndexSet&) = delete;
  DiscIndexSet& operator=(const DiscIndexSet&) = delete;
  ~DiscIndexSet();

  static DiscIndexSet& instance();

  void ReadIndexes(short infoHandle, short mapHandle);
  void ReadTreeList(short handle, TerravaObjectByteStream* s);
  void ReadFacilityTrees(short handle, TerravaObjectByteStream* s);

  TerravaTree* FindFacilityTree(const std::string& name, const char* category);
  void ListFacilityNames(std::vector<std::string>& out) const;
  void ListFacilityCategories(const std::string& name, std::vector<std::string>& out) const;
  void GetFacilityTodoList(const std::string& name, const std::string& category,
                           std::vector<std::string>& out);
  void SearchFacility(const std::string& name, const std::string& category, const std::string& prefecture,
                      TerravaIndexItems& out);
  void ExtractFacilityData(const std::string& name, const std::string& category, FacilityExportSink& sink);
  unsigned long CountFacilityData(const std::string& name, const std::string& category,
                                  FacilityExportSink& sink);
  void ClearFacilityTrees() { facilities.clear(); }
  // Takes the address and telephone trees of `other` (where they lie and their prefecture tables)
  // and streams of their disc of its own, for a search that must share nothing with it, not even
  // the disc's map handle; the walk state stays this set's own. Called where the disc is open.
  void CopySearchTrees(const DiscIndexSet& other);
  // Closes the streams taken by CopySearchTrees: every read of this set fails from then on.
  void CloseStreams();
  // A stream of `handle` for this set's readers: of the streams it took, else of the map handle.
  std::unique_ptr<TerravaObjectByteStream> NewStream(short handle) const;
  // Forgets every tree and the address walk, so nothing of a disc read before can be searched
  // through the next one's set.
  void Reset();

  TerravaTree addressTree;
  AddressWalkState walk;
  TerravaTree telephoneTree;
  std::vector<std::unique_ptr<FacilityTreeEntry>> facilities;
  std::uint8_t engineState = 0;
  bool loaded = false;
  // Set while the disc is of the older format (tree list straight from the label).
  bool olderFormat = false;
  std::shared_ptr<discsearch::SearchStreams> ownStreams;
};
