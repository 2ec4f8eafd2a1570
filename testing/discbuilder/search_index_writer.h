#pragma once
// The search indexes a disc carries beside its map: the address tree, the telephone tree and the
// facility trees, each a tree header, a node area of root nodes and child runs, and a data area of
// records; the tree list that names them; and the search area that the label points at.
//
//   SearchIndexSpec recipe;
//   recipe.address.attribute = 0x10;
//   recipe.address.prefectureRoots[12] = IndexRootSpec{.cells = {IndexCellSpec::keyWithChild(...)}};
//   const SearchIndexLayout layout = writeSearchIndexes(disc, recipe);

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/discbuilder/disc_builder.h"

namespace discbuilder {

struct IndexRun;

// One cell. A key cell's DS points at its child run (in the node area) or its record (in the data
// area); its search number is the child run's cell count unless given.
struct IndexCellSpec {
  enum class Kind { Key, Position, Raw };
  Kind kind = Kind::Key;
  std::uint8_t type = 1;  // high nibble of the attribute (keys 0, 1, 2, 4; raw cells above 4)
  std::uint8_t lowBits = 0;
  std::string compare;
  std::string display;
  std::shared_ptr<IndexRun> child;
  std::optional<std::vector<std::uint8_t>> record;
  std::optional<std::uint32_t> ds;
  std::optional<std::uint32_t> searchNumber;
  // Position cells: the place and the key sizes of the cells after it.
  std::int32_t longitude = 0;
  std::int32_t latitude = 0;
  std::uint8_t nextDisplaySize = 0;
  std::uint8_t nextCompareSize = 0;

  static IndexCellSpec key(std::uint8_t type, std::string compare, std::string display);
  static IndexCellSpec position(std::int32_t longitude, std::int32_t latitude, std::uint8_t nextDisplay,
                                std::uint8_t nextCompare);
};

// A child run: the cells a key cell points at, usually led by a position cell with the child's
// place. Written with the key sizes of the key cell that points at it.
struct IndexRun {
  std::vector<IndexCellSpec> cells;
};

struct IndexRootSpec {
  std::uint8_t attribute = 0;
  std::int32_t longitude = 0;
  std::int32_t latitude = 0;
  std::uint8_t displaySize = 8;
  std::uint8_t compareSize = 8;
  std::vector<IndexCellSpec> cells;
  std::optional<std::uint32_t> cellCount;  // the header's count, when not the number of cells
};

struct IndexTreeSpec {
  std::uint8_t attribute = 0;         // 0x10: divided by prefecture; a table is written when & 0x11
  std::optional<IndexRootSpec> root;  // at node offset 0
  std::map<int, IndexRootSpec> prefectureRoots;  // by index in the prefecture name table
  // Table entries written as given in place of the written roots' (tests of missing data).
  std::map<int, std::pair<std::uint32_t, std::uint32_t>> prefectureOverrides;
};

struct FacilityIndexSpec {
  std::string name;
  IndexTreeSpec tree;  // used when there are no categories
  std::vector<std::pair<std::string, IndexTreeSpec>> categories;
};

struct SearchIndexSpec {
  IndexTreeSpec address;
  std::optional<IndexTreeSpec> telephone;
  std::vector<FacilityIndexSpec> facilities;
  std::string addressName = "ADDRESS";
  std::string telephoneName = "TEL";
  // The label points at the tree list directly (older format) instead of a search area.
  bool olderFormat = false;
  // The first 12 bytes of the search area, which the vendor record shares.
  std::array<std::uint8_t, 12> vendorRecord{};
};

struct WrittenTree {
  SectionInfo section;
  std::uint16_t headerSize = 0;
  std::uint32_t dataSector = 0;
  std::uint32_t dataBytes = 0;
  std::uint32_t treeBytes = 0;
  std::uint32_t nodeBytes = 0;  // node area, padded to the data area's sector
};

struct SearchIndexLayout {
  WrittenTree address;
  std::optional<WrittenTree> telephone;
  std::vector<WrittenTree> facilityTrees;  // in tree-list order
  SectionInfo treeList;
  std::optional<SectionInfo> searchArea;
};

// Records of the data areas.
// A place record: attribute, a byte, the two angles.
std::vector<std::uint8_t> encodePlaceRecord(std::int32_t longitude, std::int32_t latitude,
                                            std::uint8_t attribute = 0);
std::vector<std::uint8_t> encodeFacilityRecord(std::uint8_t attribute, std::uint8_t kind,
                                               std::int32_t longitude, std::int32_t latitude,
                                               const std::string& telephone, const std::string& text);
// Text in 128-byte pieces, ending with a piece that holds a NUL.
std::vector<std::uint8_t> encodeIndexObject(std::uint8_t attribute, std::uint8_t kind, std::int32_t longitude,
                                            std::int32_t latitude, const std::string& telephone,
                                            const std::string& text);

// Writes the trees, the tree list and (current format) the search area, and points the label at
// them.
SearchIndexLayout writeSearchIndexes(DiscBuilder& disc, const SearchIndexSpec& recipe);

}  // namespace discbuilder
