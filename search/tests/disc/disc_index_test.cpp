// The index readers: where the label points, the tree list, tree headers, cells and records.

#include <cstring>

#include "disc_index_fixture.h"
#include "terrava/units.h"

using namespace disctest;

namespace {

TEST_F(DiscIndexTest, TreeListFillsAddressTelephoneAndFacilityTreesInDiscOrder) {
  const std::int16_t h = openIndexes();
  EXPECT_TRUE(set.loaded);
  EXPECT_FALSE(set.olderFormat);
  EXPECT_EQ(set.addressTree.GetTreeName(), "ADDRESS");
  EXPECT_EQ(set.addressTree.handle, h);
  EXPECT_EQ(set.addressTree.sector.sectorNumber(), layout.address.section.firstSector);
  EXPECT_EQ(set.addressTree.treeSize, layout.address.treeBytes);
  // The 12 bytes of a plain header, as for TEL below, plus 47 prefectures at 8 bytes each: 12 + 47
  // * 8 = 388.
  EXPECT_EQ(set.addressTree.headerSize, 388);
  EXPECT_EQ(set.addressTree.attribute, 0x10);
  EXPECT_EQ(set.addressTree.dataSector.sectorNumber(), layout.address.dataSector);
  EXPECT_EQ(set.addressTree.dataSize, layout.address.dataBytes);
  EXPECT_TRUE(set.addressTree.prefectures[kTokyo].hasData());
  // Offsets count from the end of the header, and 東京都's root is the first one written.
  EXPECT_EQ(set.addressTree.prefectures[kTokyo].offset, 0u);
  EXPECT_FALSE(set.addressTree.prefectures[kHokkaido].hasData());
  // A prefecture that the recipe leaves out has an offset of all ones, unlike 北海道, which is listed
  // with offset and size 0.
  EXPECT_EQ(set.addressTree.prefectures[1].offset, 0xFFFFFFFFu);

  EXPECT_EQ(set.telephoneTree.GetTreeName(), "TEL");
  EXPECT_EQ(set.telephoneTree.headerSize, 12);
  EXPECT_EQ(set.telephoneTree.prefectures[kTokyo].size, 0u);  // no table read

  // Three categories give three entries of one name, each tree named after its category.
  ASSERT_EQ(set.facilities.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ガソリン", "甲"}, {"ガソリン", "乙"}, {"ガソリン", "丙"}, {"BANK", ""}, {"PARK", ""}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(u8(set.facilities[i]->name), expected[i].first);
    EXPECT_EQ(u8(set.facilities[i]->categoryName), expected[i].second);
    EXPECT_EQ(set.facilities[i]->tree.sector.sectorNumber(), layout.facilityTrees[i].section.firstSector);
  }
  EXPECT_EQ(set.facilities[3]->tree.GetTreeName(), "BANK");
  EXPECT_EQ(set.FindFacilityTree(sj("ガソリン"), sj("乙").c_str()), &set.facilities[1]->tree);
  // The second argument is compared with the tree's name. A facility without categories has a tree
  // of its own name, so BANK is found by BANK twice and not by its empty category name.
  EXPECT_EQ(set.FindFacilityTree("BANK", "BANK"), &set.facilities[3]->tree);
  EXPECT_EQ(set.FindFacilityTree("BANK", ""), nullptr);

  std::vector<std::string> categories;
  set.ListFacilityCategories(sj("ガソリン"), categories);
  EXPECT_EQ(categories, (std::vector<std::string>{sj("甲"), sj("乙"), sj("丙")}));
}

TEST_F(DiscIndexTest, SecondDiscReadIntoTheSameSetKeepsNothingOfTheFirst) {
  openIndexes();
  TerravaIndexItems r;
  int flag = 0;
  // These two calls fill the walk's cities and towns, so anything that outlives the second read
  // would show below.
  ListAddressCities(set, nullptr, nullptr, sj("東京都"), r, flag, 0);
  ListAddressTowns(set, nullptr, nullptr, sj("千代田区"), r, flag, 0);
  ASSERT_FALSE(set.walk.cities.cells.empty());

  // The second disc has an address tree only and no prefecture table; the first stays open.
  SearchIndexSpec addressOnly;
  // Attribute 0 writes a single root and no table, so a 東京都 entry with data could come only from
  // the first disc.
  addressOnly.address = facilityTree({encodeFacilityRecord(0, 1, 5, 6, "", "x")});
  // The first handle stays open until TearDown. A tree that still held it would read without an
  // error, which is why the handles themselves are checked.
  const std::int16_t second = openIndexes(addressOnly);

  EXPECT_EQ(set.addressTree.handle, second);
  EXPECT_FALSE(set.addressTree.prefectures[kTokyo].hasData());
  // A handle of -1 marks a tree that the current disc does not have.
  EXPECT_EQ(set.telephoneTree.handle, -1);
  EXPECT_TRUE(set.facilities.empty());
  EXPECT_EQ(set.walk.prefectureIndex, -1);
  EXPECT_TRUE(set.walk.cities.cells.empty());
  EXPECT_TRUE(set.walk.towns.cells.empty());
  // No telephone search reads the first disc's tree through the second disc's set.
  r.clear();
  // With no telephone tree in the set the search throws 1014 instead of returning an empty list.
  const auto e = srchErrorOf([&] { SearchTelephoneIndex(set, nullptr, nullptr, nullptr, "0", r); });
  EXPECT_EQ(e.code, 1014u);
  EXPECT_TRUE(r.empty());
  r.clear();
  // 永田町 was among the towns listed from the first disc; with the walk emptied, the name finds
  // nothing and the call returns 0.
  EXPECT_EQ(ListAddressBlocks(set, nullptr, nullptr, sj("永田町"), r, flag, 0), 0);
  EXPECT_TRUE(r.empty());
}

TEST_F(DiscIndexTest, OlderFormatLabelPointsAtTheTreeListDirectly) {
  SearchIndexSpec recipe = sampleIndexes();
  // Only the way from the label to the tree list differs, so the same recipe must give the same
  // trees and five facility entries.
  recipe.olderFormat = true;
  openIndexes(recipe);
  EXPECT_TRUE(set.olderFormat);
  EXPECT_EQ(set.addressTree.sector.sectorNumber(), layout.address.section.firstSector);
  EXPECT_EQ(set.facilities.size(), 5u);
}

TEST_F(DiscIndexTest, SingleRecordTreeListFillsTheAddressTreeOnly) {
  // Without telephone and facilities the list holds the address record alone, and the other trees
  // must stay as they were before a read.
  SearchIndexSpec recipe;
  recipe.address = sampleAddressTree();
  openIndexes(recipe);
  EXPECT_EQ(set.addressTree.GetTreeName(), "ADDRESS");
  EXPECT_EQ(set.telephoneTree.handle, -1);
  EXPECT_TRUE(set.facilities.empty());
}

TEST_F(DiscIndexTest, LabelsWithoutIndexPointersAreRefused) {
  // No format value at all on the map's label.
  DiscBuilder bare = sampleDisc();
  // The error's place tells which label failed: CircumSrch stands for the map's, SpotSrch for the
  // information disc's, as the cases below show.
  bare.label().extensionTag = 0;
  const std::int16_t h = open(bare);
  auto e = srchErrorOf([&] { set.ReadIndexes(h, h); });
  EXPECT_EQ(e.code, 1008u);
  EXPECT_STREQ(e.where, "CircumSrch");

  // A current-format map with an older-format information disc.
  DiscBuilder current = sampleDisc();
  writeSearchIndexes(current, sampleIndexes());
  SearchIndexSpec olderSpec = sampleIndexes();
  olderSpec.olderFormat = true;
  DiscBuilder older = sampleDisc();
  writeSearchIndexes(older, olderSpec);
  const std::int16_t map = open(current);
  const std::int16_t info = open(older);
  // The information disc is the first argument and the map the second. Each label is valid by
  // itself; the two formats must agree.
  e = srchErrorOf([&] { set.ReadIndexes(info, map); });
  EXPECT_EQ(e.code, 1008u);
  EXPECT_STREQ(e.where, "SpotSrch");
  // A missing information disc, given as -1, is refused with the same code and place as one of the
  // wrong format.
  e = srchErrorOf([&] { set.ReadIndexes(-1, map); });
  EXPECT_EQ(e.code, 1008u);
  EXPECT_STREQ(e.where, "SpotSrch");
  // A refused read leaves the set marked as not loaded.
  EXPECT_FALSE(set.loaded);

  // An empty search area length.
  DiscBuilder empty = sampleDisc();
  writeSearchIndexes(empty, sampleIndexes());
  // The pointers are still on the label, but an area of length 0 is refused like a missing one.
  empty.label().extensionBytes = 0;
  const std::int16_t e2 = open(empty);
  EXPECT_EQ(srchErrorOf([&] { set.ReadIndexes(e2, e2); }).code, 1008u);
}

TEST_F(DiscIndexTest, TreeListThatLinksBackIsRefusedInsteadOfReadForEver) {
  DiscBuilder disc = sampleDisc();
  layout = writeSearchIndexes(disc, sampleIndexes());
  // The BANK record (after the address, telephone and three-category records) links to itself.
  const std::uint32_t bank = (22 + 7) + (22 + 3) + (22 + 8 + 3 * (12 + 2));
  ByteWriter back;
  // A record begins with the 16-bit offset of the next one, counted from the start of the list.
  // Writing 126 at offset 126 makes BANK its own successor.
  back.u16(static_cast<std::uint16_t>(bank));
  disc.writeBytesAt(layout.treeList.byteAddress() + bank, back.data());
  const std::int16_t h = open(disc);
  const auto e = srchErrorOf([&] { set.ReadIndexes(h, h); });
  EXPECT_EQ(e.code, 1008u);
  EXPECT_STREQ(e.where, "SpotSrch");
}

TEST_F(DiscIndexTest, TodoListNamesPrefecturesWithDataOnlyForDividedTrees) {
  openIndexes();
  // The old entry shows that GetTodoList replaces the list's content instead of adding to it.
  std::vector<std::string> todo{"stale"};
  set.addressTree.GetTodoList(todo);
  // Names follow the table's order, 12 before 27. 北海道 is missing because its entry has no data.
  EXPECT_EQ(todo, (std::vector<std::string>{sj("東京都"), sj("大阪府")}));

  // A table without the divided bit lists nothing.
  TerravaTree tree = set.addressTree;
  tree.attribute = 0x01;
  tree.GetTodoList(todo);
  EXPECT_TRUE(todo.empty());

  set.GetFacilityTodoList("PARK", "PARK", todo);
  EXPECT_EQ(todo, (std::vector<std::string>{sj("東京都")}));
  // For an unknown facility the caller's list is left as it was, not emptied.
  todo = {"kept"};
  set.GetFacilityTodoList("NONE", "NONE", todo);
  EXPECT_EQ(todo, (std::vector<std::string>{"kept"}));
}

TEST_F(DiscIndexTest, ListFacilityNamesCollapsesOnlyNeighbouringRepeats) {
  // Each name is compared with the one before it, so the second A is dropped and the A after B is
  // listed again. Entries of one facility with several categories stand side by side and so give
  // one name.
  for (const char* n : {"A", "A", "B", "A"}) {
    auto e = std::make_unique<FacilityTreeEntry>();
    e->name = n;
    set.facilities.push_back(std::move(e));
  }
  std::vector<std::string> out;
  set.ListFacilityNames(out);
  EXPECT_EQ(out, (std::vector<std::string>{"A", "B", "A"}));
  set.Reset();
  EXPECT_TRUE(set.facilities.empty());
}

// Sizes in force: a position cell in a root node switches every later cell of that node.
TEST_F(DiscIndexTest, PositionCellsSwitchKeySizesOfTheRootNodeAndOfARunsFirstCellOnly) {
  SearchIndexSpec recipe;
  recipe.address = sampleAddressTree();
  IndexRootSpec root;
  // The first cell is read with 4 display and 2 compare bytes. The position cell then sets 10 and
  // 3 for the cells after it; with the old sizes 0123456789 would be cut and the later cells would
  // start at the wrong byte.
  root.displaySize = 4;
  root.compareSize = 2;
  root.cells.push_back(IndexCellSpec::key(1, "ab", "wxyz"));
  root.cells.push_back(IndexCellSpec::position(-5, 6, 10, 3));
  root.cells.push_back(IndexCellSpec::key(4, "abc", "0123456789"));
  IndexCellSpec raw;
  // A raw cell has neither key nor position but still counts as a cell, and the cell after it must
  // be found in its right place.
  raw.kind = IndexCellSpec::Kind::Raw;
  raw.type = 6;
  root.cells.push_back(raw);
  root.cells.push_back(IndexCellSpec::key(0, "x", "y"));
  recipe.telephone = IndexTreeSpec{};
  recipe.telephone->root = root;
  const std::int16_t h = openIndexes(recipe);

  std::unique_ptr<TerravaObjectByteStream> s(terrava_newBOBS(h));
  // The root node of an undivided tree starts right behind the header.
  s->seekg(set.telephoneTree.sector, set.telephoneTree.headerSize, 2048);
  TerravaTreeNode node;
  node.Initialize(s.get(), 1);
  ASSERT_EQ(node.cells.size(), 5u);
  EXPECT_EQ(node.GetNodeCellNum(), 5u);
  EXPECT_EQ(node.cells[0]->GetDispString(), "wxyz");
  EXPECT_EQ(node.cells[0]->GetCompString(), "ab");
  EXPECT_TRUE(node.cells[1]->IsPosition());
  EXPECT_EQ(node.cells[1]->GetPos().x, -5);
  EXPECT_EQ(node.cells[1]->GetPos().y, 6);
  EXPECT_EQ(node.cells[2]->GetDispKeySZ(), 10);
  EXPECT_EQ(node.cells[2]->GetCellKeySZ(), 3);
  EXPECT_EQ(node.cells[2]->GetDispString(), "0123456789");
  // The cell's type sits in the upper four bits of the attribute: 6 becomes 0x60, as a position
  // cell has 0x30.
  EXPECT_EQ(node.cells[3]->GetAttribute(), 0x60);
  EXPECT_EQ(node.cells[4]->GetDispString(), "y");

  // A child run: the first cell's sizes switch the rest; without a leading position cell the
  // parent key cell's sizes hold throughout.
  const TerravaNodeCell* city = nullptr;
  // The same position works for the address tree, because 東京都's root has offset 0 behind the
  // header.
  s->seekg(set.addressTree.sector, set.addressTree.headerSize, 2048);
  TerravaTreeNode tokyo;
  tokyo.Initialize(s.get(), 1);
  city = tokyo.cells[0].get();
  TerravaNodeCells towns;
  s->seekg(set.addressTree.sector, 0);
  // A cell's child offset counts from the end of the header, while CreateNodeCells wants it from
  // the start of the tree, so the header size is added. The three cells are the position cell and
  // two towns, which puts 永田町 at index 2.
  EXPECT_EQ(towns.CreateNodeCells(s.get(), set.addressTree.headerSize + city->GetDS(), city->GetSrchNum(),
                                  city->GetDispKeySZ(), city->GetCellKeySZ()),
            3u);
  EXPECT_EQ(u8(towns.cells[2]->GetDispString()), "永田町");
  EXPECT_EQ(towns.cells[0]->GetPos().x, 1000);
}

TEST_F(DiscIndexTest, DamagedCountsAreRefusedWithTheReadersCodes) {
  SearchIndexSpec recipe = sampleIndexes();
  // The root has three cells but claims 1000, more than can be read for the node.
  recipe.telephone->root->cellCount = 1000;
  const std::int16_t h = openIndexes(recipe);
  std::unique_ptr<TerravaObjectByteStream> s(terrava_newBOBS(h));
  s->seekg(set.telephoneTree.sector, set.telephoneTree.headerSize, 64);
  TerravaTreeNode node;
  auto e = srchErrorOf([&] { node.Initialize(s.get(), 1); });
  EXPECT_EQ(e.code, 1011u);
  EXPECT_STREQ(e.where, "CellRead");

  // A run whose count would wrap the 32-bit read length.
  TerravaNodeCells run;
  // The two keys alone take 255 + 255 = 510 bytes a cell. Times 0xFFFFFFFF that is far beyond 32
  // bits, and cut to 32 bits it would look like an ordinary length.
  e = srchErrorOf([&] { run.CreateNodeCells(s.get(), 12, 0xFFFFFFFFul, 255, 255); });
  EXPECT_EQ(e.code, 1012u);
  EXPECT_STREQ(e.where, "CellsRead");
}

TEST_F(DiscIndexTest, IndexObjectTextRunsOverWhole128BytePieces) {
  SearchIndexSpec recipe = sampleIndexes();
  // Exactly 128 bytes leave no room for the end of the text in the first piece, so a second one
  // follows and the text takes 256 bytes. The 200 bytes of the other text fill two pieces as well.
  const std::string exact(128, 'a');
  const std::string longer = std::string(200, 'b');
  IndexRootSpec root;
  root.cells.push_back(keyRecord(1, "1", "1", encodeIndexObject(0x10, 3, -7, 8, "0312345678", exact)));
  root.cells.push_back(keyRecord(1, "2", "2", encodeIndexObject(0x20, 4, 9, -10, "", longer)));
  // The attribute decides what follows the fixed part: 0x10 brings telephone and text, 0x20 a text
  // alone and 0x00 nothing, so this text is not read back.
  root.cells.push_back(keyRecord(1, "3", "3", encodeIndexObject(0x00, 5, 1, 1, "", "unread")));
  recipe.telephone->root = root;
  const std::int16_t h = openIndexes(recipe);
  std::unique_ptr<TerravaObjectByteStream> s(terrava_newBOBS(h));
  s->seekgDiscLabel();
  const std::uint8_t* before = s->cursor;

  TerravaIndexObject o;
  o.Initialize(s.get(), set.telephoneTree.dataSector, 0);
  EXPECT_EQ(o.attribute, 0x10);
  EXPECT_EQ(o.kind, 3);
  EXPECT_EQ(o.longitude, -7);
  EXPECT_EQ(o.latitude, 8);
  EXPECT_EQ(o.telephone, "0312345678");
  EXPECT_EQ(o.text, exact);
  EXPECT_EQ(s->cursor, before);  // the caller's stream is untouched

  // The first record is 10 fixed bytes, 14 for the telephone and 256 of text, so the second starts
  // at 280. It has no telephone field and takes 10 + 256, which puts the third at 546.
  o.Initialize(s.get(), set.telephoneTree.dataSector, 10 + 14 + 256);
  EXPECT_EQ(o.telephone, "");
  EXPECT_EQ(o.text, longer);
  o.Initialize(s.get(), set.telephoneTree.dataSector, 10 + 14 + 256 + 10 + 256);
  EXPECT_EQ(o.text, "");
  EXPECT_EQ(o.kind, 5);

  // An offset far outside the tree's data has to end in the reader's own code 1013.
  const auto e = srchErrorOf([&] { o.Initialize(s.get(), set.telephoneTree.dataSector, 0xFFFFFFF0ul); });
  EXPECT_EQ(e.code, 1013u);
  EXPECT_STREQ(e.where, "IndexObjectRead");
}

TEST(DiscIndexCells, SearchNodeCellExactAndPrefix) {
  TerravaNodeCells cells;
  auto add = [&](std::uint8_t attribute, const std::string& comp, const std::string& disp) {
    auto c = std::make_unique<TerravaNodeCell>();
    c->attribute = attribute;
    c->compString = sj(comp);
    c->dispString = sj(disp);
    cells.cells.push_back(std::move(c));
  };
  add(0x30, "", "");                // position cells are never matched
  add(0x10, "本町", "本所");        // display of the key's length, other bytes: passed over
  add(0x10, "ほんまち", "本町通");  // display of another length: the compare string is tried
  add(0x10, "ほんちょう", "本町一");
  add(0x10, "", "中央区(東京)");
  add(0x10, "港区", "");
  // Turns the returned cell into its index; a null result equals no cell and gives -1.
  const auto find = [&](const std::string& key, int prefix) -> int {
    const TerravaNodeCell* c = cells.SearchNodeCell(sj(key).c_str(), prefix);
    for (std::size_t i = 0; i < cells.cells.size(); ++i) {
      if (cells.cells[i].get() == c) return static_cast<int>(i);
    }
    return -1;
  };
  EXPECT_EQ(find("本町", 0), -1);
  // ほんまち has 8 bytes and the display 本町通 has 6, so the compare string is tried and fits.
  EXPECT_EQ(find("ほんまち", 0), 2);
  // Cell 2 has a display of the same 6 bytes in length but with other content and is passed over;
  // the display of cell 3 fits.
  EXPECT_EQ(find("本町一", 0), 3);
  EXPECT_EQ(find("中央区本町", 1), 4);  // by the stem before the bracket
  EXPECT_EQ(find("中央区(東京)本町", 1), 4);
  EXPECT_EQ(find("港区芝", 1), 5);  // the compare string when the display is empty
  EXPECT_EQ(find("本所二丁目", 1), 1);
  EXPECT_EQ(find("新宿区", 1), -1);

  TerravaIndexItems items;
  // Six cells give five items because the position cell is left out, so item 1 is cell 2.
  EXPECT_EQ(cells.CreateAllList(items), 5u);
  EXPECT_EQ(u8(items[1]->name), "本町通");
}

}  // namespace

namespace {

// Records the calls and keeps the addresses of the trees, so a test can tell the set's own tree
// from a copy. The count of 7 is a value no tree here would give, since they hold at most two
// records.
class FakeExport : public FacilityExportSink {
 public:
  void beginFacilityRecord(const std::string& name, std::uint32_t kind) override {
    names.push_back(name);
    kinds.push_back(kind);
  }
  void extract(TerravaTree& tree) override { extracted.push_back(&tree); }
  unsigned long count(TerravaTree& tree) override {
    counted.push_back(&tree);
    return 7;
  }
  std::vector<std::string> names;
  std::vector<std::uint32_t> kinds;
  std::vector<TerravaTree*> extracted, counted;
};

TEST_F(DiscIndexTest, ExportHooksGetTheTreeOfNameAndCategory) {
  openIndexes();
  FakeExport sink;
  set.ExtractFacilityData(sj("ガソリン"), sj("乙"), sink);
  // The record is begun under the category's name, not the facility's.
  EXPECT_EQ(sink.names, (std::vector<std::string>{sj("乙")}));
  EXPECT_EQ(sink.kinds, (std::vector<std::uint32_t>{272}));
  EXPECT_EQ(sink.extracted, (std::vector<TerravaTree*>{&set.facilities[1]->tree}));
  EXPECT_EQ(set.CountFacilityData("BANK", "BANK", sink), 7ul);
  // An unknown facility counts as 0 without asking the sink, so the list of counted trees keeps
  // its single entry.
  EXPECT_EQ(set.CountFacilityData("NONE", "NONE", sink), 0ul);
  set.ExtractFacilityData("NONE", "NONE", sink);
  EXPECT_EQ(sink.extracted.size(), 1u);
  EXPECT_EQ(sink.counted.size(), 1u);
}

}  // namespace

namespace {

TEST_F(DiscIndexTest, ChildRunWithoutLeadingPositionCellKeepsTheParentsSizes) {
  SearchIndexSpec recipe;
  recipe.address = sampleAddressTree();
  IndexRootSpec root;
  // These sizes, 3 and 1, belong to the parent key cell and must be handed down to its run.
  root.displaySize = 3;
  root.compareSize = 1;
  IndexRun run;
  // The run starts with a key, so nothing in it sets new sizes. The display de is shorter than its
  // 3 bytes and must come back without filling.
  run.cells = {IndexCellSpec::key(1, "p", "abc"), IndexCellSpec::key(2, "q", "de")};
  root.cells.push_back(keyTo(1, "x", run));
  recipe.telephone = IndexTreeSpec{};
  recipe.telephone->root = root;
  const std::int16_t h = openIndexes(recipe);

  std::unique_ptr<TerravaObjectByteStream> s(terrava_newBOBS(h));
  s->seekg(set.telephoneTree.sector, set.telephoneTree.headerSize, 64);
  TerravaTreeNode node;
  node.Initialize(s.get(), 1);
  const TerravaNodeCell& parent = *node.cells[0];
  EXPECT_EQ(parent.GetSrchNum(), 2u);
  TerravaNodeCells cells;
  // CreateNodeCells gets an offset from the start of the tree, so the stream is put back there
  // first.
  s->seekg(set.telephoneTree.sector, 0);
  cells.CreateNodeCells(s.get(), set.telephoneTree.headerSize + parent.GetDS(), parent.GetSrchNum(),
                        parent.GetDispKeySZ(), parent.GetCellKeySZ());
  ASSERT_EQ(cells.cells.size(), 2u);
  EXPECT_EQ(cells.cells[1]->GetDispString(), "de");
  EXPECT_EQ(cells.cells[1]->GetCompString(), "q");
  EXPECT_EQ(cells.cells[1]->GetDispKeySZ(), 3);
  EXPECT_EQ(cells.cells[1]->GetAttribute(), 0x20);
}

}  // namespace
