/*
 * Writes search indexes to a disc in memory and follows their pointers as a reader would: from the
 * label to the search area, on to the tree list, and from a tree's header to its nodes and
 * records. Values are big-endian. Links in the tree list count from the list's start, while
 * offsets in a tree count from its node area or its data area.
 */
#include "testing/discbuilder/search_index_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace discbuilder {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t u32At(const Bytes& b, std::size_t at) {
  // Widened before the shift, since a top byte of 0x80 or more would not fit in a signed int.
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}
std::uint16_t u16At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

TEST(SearchIndexWriter, LabelSearchAreaAndTreeListPointAtEachOther) {
  LabelSpec dvd;
  dvd.identifier = LabelIdentifier::SupplierDvd;
  DiscBuilder disc(dvd);
  SearchIndexSpec recipe;
  recipe.vendorRecord = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  recipe.telephone = IndexTreeSpec{};
  recipe.facilities.push_back({"F", {}, {{"C1", {}}, {"C2", {}}}});
  const SearchIndexLayout layout = writeSearchIndexes(disc, recipe);

  const Bytes label = disc.labelSector();
  EXPECT_EQ(u32At(label, 988), 0x01000004u);
  EXPECT_EQ(u32At(label, 1008), layout.searchArea->byteCount);
  const Bytes area = disc.imageBytes(layout.searchArea->byteAddress(), 24);
  EXPECT_EQ(area[0], 1);
  // The twelve vendor bytes open the search area, so the tree list's address and size come after
  // them.
  EXPECT_EQ(area[11], 12);
  EXPECT_EQ(u16At(area, 20), layout.treeList.byteCount);
  // Binary addresses on this disc: sector + 150.
  EXPECT_EQ((std::uint32_t{area[16]} << 16 | area[17] << 8 | area[18]) - 150, layout.treeList.firstSector);

  const Bytes list = disc.imageBytes(layout.treeList.byteAddress(), layout.treeList.byteCount);
  // An entry is 22 bytes plus its name, and its first two bytes give the offset of the next entry:
  // 29 here, then 54.
  EXPECT_EQ(u16At(list, 0), 22 + 7);  // "ADDRESS"
  EXPECT_EQ(u16At(list, 29), 29 + 22 + 3);
  const std::size_t f = 29 + 25;
  // 0xFFFF in place of a link marks the last entry.
  EXPECT_EQ(u16At(list, f), 0xFFFF);
  EXPECT_EQ(list[f + 20], 2);                   // categories
  // The one-letter name "F" puts the first category at f + 23 = 77, and its link says 91, again
  // counted from the list's start.
  EXPECT_EQ(u16At(list, f + 23), f + 23 + 14);  // first category links to the second
  EXPECT_EQ(list[f + 23 + 10], 2);
  EXPECT_EQ(u32At(list, f + 23 + 6), layout.facilityTrees[0].treeBytes);
}

TEST(SearchIndexWriter, TreesPutDataAfterTheNodeAreaAndPointCellsAtChildrenAndRecords) {
  DiscBuilder disc;
  SearchIndexSpec recipe;
  recipe.address.attribute = 0x10;
  IndexRootSpec root;
  root.displaySize = 2;
  root.compareSize = 2;
  IndexCellSpec withChild = IndexCellSpec::key(1, "ab", "cd");
  withChild.child = std::make_shared<IndexRun>(IndexRun{{IndexCellSpec::position(5, -6, 1, 1)}});
  IndexCellSpec withRecord = IndexCellSpec::key(1, "ef", "gh");
  withRecord.record = encodePlaceRecord(7, 8);
  // The list takes copies of the cells, so their child and record must be set before this line.
  root.cells = {withChild, withRecord};
  recipe.address.prefectureRoots[3] = root;
  const SearchIndexLayout layout = writeSearchIndexes(disc, recipe);

  const WrittenTree& t = layout.address;
  const Bytes tree = disc.imageBytes(t.section.byteAddress(), t.treeBytes);
  // 12 bytes and then 8 for each of 47 prefectures: 12 + 376 = 388, where the node area begins.
  EXPECT_EQ(u16At(tree, 0), 388);
  EXPECT_EQ(tree[2], 0x10);
  EXPECT_EQ(u32At(tree, 8), t.dataBytes);
  // The nodes fit in one sector, so the data starts in the next, at byte 2048 of the tree.
  EXPECT_EQ(t.dataSector, t.section.firstSector + 1);
  // Offset 0 is a real place, the first node, so a prefecture without data needs another value.
  EXPECT_EQ(u32At(tree, 12), 0xFFFFFFFFu);               // prefecture 0 has no data
  EXPECT_EQ(u32At(tree, 12 + 3 * 8), 0u);                // prefecture 3 at node offset 0
  EXPECT_EQ(u32At(tree, 12 + 3 * 8 + 4), 16u + 2 * 14);  // header and two cells
  const std::size_t cells = 388 + 16;
  // 16 bytes of header and two cells of 14 make 44, so the child starts at tree byte 388 + 44.
  EXPECT_EQ(u32At(tree, cells + 2), 44u);  // the child run follows the root node
  EXPECT_EQ(u32At(tree, cells + 6), 1u);
  EXPECT_EQ(tree[cells + 10], 'a');
  EXPECT_EQ(tree[cells + 12], 'c');
  // The second cell lies 14 bytes on: 10 fixed bytes, then 2 of display text and 2 of compare
  // text.
  EXPECT_EQ(u32At(tree, cells + 14 + 2), 0u);  // the record is the data area's first
  EXPECT_EQ(tree[388 + 44], 0x30);
  EXPECT_EQ(tree[2048 + 2 + 2], 7);  // the place record's longitude, low byte
}

}  // namespace
}  // namespace discbuilder
