/*
 * Checks how a map's sheet table is decoded on opening and how the sheet calls then use it. A test
 * builds a synthetic map, patches bytes of its "sheets" section where it wants odd data, opens it
 * by path and compares results with the builder's records. Without a detail split the default grid
 * gives 21 sheets: the root at index 0, four level-1 quarters at 1 to 4 and sixteen level-0 cells
 * at 5 to 20, and literal indexes below rest on that layout. Listing needs a defined window, while
 * the neighbour search continues from the last point search.
 */
#include <algorithm>
#include <set>
#include <vector>

#include "map_tables_fixture.h"

using namespace discbuilder;

namespace {

// Level-0 cells of the default grid: 4 x 4 sheets of 9000 x 6000 from 139 E, 35 N.
constexpr std::int32_t kWest = 139 * 36000, kSouth = 35 * 36000, kW = 9000, kH = 6000;

// Columns count eastward and rows northward from the south-west corner. The default offsets give
// the middle of the cell: (1, 2) lies 9000 + 4500 = 13500 east and 12000 + 3000 = 15000 north of
// the corner. Passing dx = 0 puts the point exactly on the cell's west edge.
MapCoord pointIn(int column, int row, std::int32_t dx = kW / 2, std::int32_t dy = kH / 2) {
  return {mapCoordOf(kWest + column * kW + dx), mapCoordOf(kSouth + row * kH + dy)};
}

// A window over the disc-angle rectangle [west, east] x [south, north].
MapRectangle windowOver(std::int32_t west, std::int32_t south, std::int32_t east, std::int32_t north) {
  // The midpoint is taken as w + (e - w) / 2 because w + e would overflow 32 bits: with 180
  // degrees at 2^31 units, one longitude near 139 E is already about 1.66e9.
  const std::int32_t w = mapCoordOf(west), s = mapCoordOf(south), e = mapCoordOf(east), n = mapCoordOf(north);
  return {w + (e - w) / 2, s + (n - s) / 2, e - w, n - s};
}
MapRectangle windowOverCell(int column, int row) {
  // The inset of 100 disc units on each side keeps the window off the adjoining sheets even after
  // rounding, so a single cell is listed.
  return windowOver(kWest + column * kW + 100, kSouth + row * kH + 100, kWest + (column + 1) * kW - 100,
                    kSouth + (row + 1) * kH - 100);
}
MapRectangle windowOverAll() {
  return windowOver(kWest - 10, kSouth - 10, kWest + 4 * kW + 10, kSouth + 4 * kH + 10);
}

class MapSheets : public MapTablesFixture {
 protected:
  // The reference leads into the open map's table entry, so read it before closing the map.
  const std::vector<ZuyouRecord>& sheetsOf(std::int16_t h) { return entryOf(h).sheets; }
};

TEST_F(MapSheets, TablesOfEveryFormatDecodeToWhatTheBuilderWrote) {
  for (std::uint8_t minor : {0, 1, 2}) {
    SCOPED_TRACE(int(minor));
    // Format 2.2 also gets a 2 x 2 detail split, so that child links of level-0 sheets are
    // compared as well.
    MapDiscSpec s = recipe(minor, minor == 2 ? 2 : 0);
    s.grid.emptyCells = {{3, 0}};
    for (LabelIdentifier id : {LabelIdentifier::Standard, LabelIdentifier::SupplierDvd}) {
      s.label.identifier = id;
      MapDisc map = buildMapDisc(s);
      const std::int16_t h = open(map);
      const auto& got = sheetsOf(h);
      ASSERT_EQ(got.size(), map.sheets.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const SheetSpec& want = map.sheets[i];
        EXPECT_EQ(got[i].level, want.level);
        EXPECT_EQ(got[i].childCount, want.childCount);
        EXPECT_EQ(got[i].firstChild, want.firstChild);
        EXPECT_EQ(got[i].next, want.next);
        EXPECT_TRUE(
            std::equal(std::begin(got[i].neighbours), std::end(got[i].neighbours), want.neighbours.begin()));
        EXPECT_EQ(got[i].dataSize, want.dataSize);
        EXPECT_EQ(got[i].dataAddress, SectorAddress(want.dataSector));
        EXPECT_EQ(got[i].rect.west, mapCoordOf(want.west));
        EXPECT_EQ(got[i].rect.east, mapCoordOf(want.east));
        EXPECT_EQ(got[i].rect.north, mapCoordOf(want.north));
        EXPECT_EQ(got[i].rect.south, mapCoordOf(want.south));
        // The last four fields are working state of the sheet calls, compared with fixed values
        // and not with the builder's record. They must start cleared, or a first search or state
        // call would see leftovers.
        EXPECT_EQ(got[i].state, 0);
        EXPECT_EQ(got[i].state2, nullptr);
        EXPECT_EQ(got[i].extra, nullptr);
        EXPECT_EQ(got[i].searchMark, 0);
      }
      terrava_close(h);
    }
  }
}

TEST_F(MapSheets, Format22TakesTheChildCountByLevelAndNoChildrenBehind0xFFFF) {
  MapDisc map = buildMapDisc(recipe(2, 2));
  const std::uint16_t ordinary = gridSheetIndex(map.sheets, {}, 1, 1);
  // A record is 48 bytes, so sheet n starts at 48 * n. In format 2.2 byte 1 counts the children of
  // upper sheets and byte 46 those of level-0 sheets. Each patch spoils the byte that does not
  // apply to its level, and both counts must stay 4.
  patch(map, "sheets", 48 * ordinary + 1, {9});  // not the count of a level-0 sheet
  patch(map, "sheets", 48 * 1 + 46, {7});        // not the count of a level-1 sheet
  const std::int16_t h = open(map);
  EXPECT_EQ(sheetsOf(h)[ordinary].childCount, 4);
  EXPECT_EQ(sheetsOf(h)[1].childCount, 4);

  MapDisc flat = buildMapDisc(recipe(2));
  const std::uint16_t leaf = gridSheetIndex(flat.sheets, {}, 2, 2);
  patch(flat, "sheets", 48 * leaf + 46, {5});  // a detail count behind first child 0xFFFF
  const std::int16_t f = open(flat);
  EXPECT_EQ(sheetsOf(f)[leaf].firstChild, kNoZuyou);
  EXPECT_EQ(sheetsOf(f)[leaf].childCount, 0);
}

TEST_F(MapSheets, IndexesOutsideTheTableAreInconsistentDataAndOpenNothing) {
  struct Case {
    const char* what;
    std::uint8_t minor;
    std::size_t offset;  // within sheet 5's record
    std::initializer_list<std::uint8_t> bytes;
  };
  // With 21 sheets the last valid index is 20, and indexes are stored high byte first. So {0x00,
  // 0x15} is 21, the first one past the table, and {0x12, 0x34} is 4660.
  const Case cases[] = {
      {"next beyond the table", 0, 4, {0x00, 0x15}},
      {"neighbour beyond the table", 1, 6 + 2 * kEast, {0x12, 0x34}},
      {"children beyond the table", 0, 1, {0x02}},  // with first child below
      {"child not below its parent", 0, 1, {0x01}},
      {"2.2 children beyond the table", 2, 44, {0x00, 0x15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MapDisc map = buildMapDisc(recipe(c.minor));
    patch(map, "sheets", 48 * 5 + c.offset, c.bytes);
    // A count alone proves nothing, so the first child in bytes 22 and 23 is set with it. Count 2
    // from sheet 20 reaches 21, past the table; count 1 from sheet 1 stays inside it but names a
    // level-1 sheet as child of the level-0 sheet 5.
    if (c.offset == 1)
      patch(map, "sheets", 48 * 5 + 22, {0x00, std::uint8_t(c.bytes.begin()[0] == 2 ? 20 : 1)});
    // An unchanged high-water mark shows that the refused open left no handle behind.
    const std::int16_t before = terrava::detail::MapHandleTable::instance().highWater();
    EXPECT_EQ(codeOf([&] { open(map); }), 1049u);
    EXPECT_EQ(terrava::detail::MapHandleTable::instance().highWater(), before);
  }
}

TEST_F(MapSheets, ListingWalksTheTreeUnderTheWindow) {
  MapDiscSpec s = recipe(2, 2);
  s.grid.emptyCells = {{0, 0}};
  MapDisc map = buildMapDisc(s);
  const std::int16_t h = open(map);

  TerravaMesh2 out[64];
  const std::int16_t all = terrava_defineWindow(h, windowOverAll());
  const std::uint16_t n = terrava_readMesh2(all, 64, out);
  ASSERT_EQ(n, 15);  // 16 cells, one without data
  for (std::uint16_t i = 0; i < n; ++i) {
    // Level-0 sheets start at index 5. The cell without data keeps its record but is not listed,
    // so from its index on the expected number is one higher: if it were sheet 17, i = 12 would
    // give 18.
    const std::uint16_t expect =
        static_cast<std::uint16_t>(5 + i + (5 + i >= gridSheetIndex(map.sheets, s.grid, 0, 0)));
    EXPECT_EQ(out[i].zuyou, expect);
    const auto r = sheetsOf(h)[expect].mapRectangle();
    EXPECT_EQ(out[i].rect.centerX, r.centerX);
    EXPECT_EQ(out[i].rect.width, r.width);
  }
  EXPECT_EQ(terrava_readMesh2(all, 3, out), 3);  // at most max
  EXPECT_EQ(out[2].zuyou, 7);

  const std::int16_t one = terrava_defineWindow(h, windowOverCell(2, 1));
  ASSERT_EQ(terrava_readMesh2(one, 64, out), 1);
  EXPECT_EQ(out[0].zuyou, gridSheetIndex(map.sheets, s.grid, 2, 1));
  int tag = 0;
  // States belong to the sheet, not to the window. The listing is read again below because the
  // earlier output was filled before the states were set.
  terrava_setMeshState2(h, out[0].zuyou, &tag);
  terrava_setMeshState(h, out[0].zuyou, 7);
  terrava_readMesh2(one, 64, out);
  EXPECT_EQ(out[0].state2, &tag);
  TerravaMesh plain[4];
  ASSERT_EQ(terrava_readMesh(one, 4, plain), 1);
  EXPECT_EQ(plain[0].state, 7);

  // Detail sheets: the four quarters of the cell.
  ASSERT_EQ(terrava_readDetailMesh2(one, 64, out), 4);
  const ZuyouRecord& cell = sheetsOf(h)[gridSheetIndex(map.sheets, s.grid, 2, 1)];
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].zuyou, cell.firstChild + i);
  // The whole grid has far more than four detail sheets, so the limit decides the result, and it
  // matches the size of plain.
  EXPECT_EQ(terrava_readDetailMesh(all, 4, plain), 4);

  const std::int16_t away =
      terrava_defineWindow(h, windowOver(kWest - 9000, kSouth - 9000, kWest - 100, kSouth - 100));
  EXPECT_EQ(terrava_readMesh2(away, 64, out), 0);
  EXPECT_EQ(terrava_readDetailMesh2(away, 64, out), 0);
  // A window that only touches a sheet's edge does not list it.
  const std::int16_t edge =
      terrava_defineWindow(h, windowOver(kWest - 900, kSouth + 100, kWest, kSouth + 200));
  EXPECT_EQ(terrava_readMesh2(edge, 64, out), 0);
  EXPECT_EQ(codeOf([&] { terrava_readMesh2(99, 1, out); }), 1026u);
}

TEST_F(MapSheets, UpperSheetsWithoutDataPruneTheirSubtree) {
  MapDisc map = buildMapDisc(recipe(0));
  // Sheets 5 to 8 below this quarter still have data of their own, yet the walk does not descend
  // to them. That leaves 16 - 4 = 12 cells, starting with sheet 9.
  patch(map, "sheets", 48 * 1 + 29, {0, 0});  // the north-west quarter has no data
  const std::int16_t h = open(map);
  TerravaMesh2 out[32];
  const std::uint16_t n = terrava_readMesh2(terrava_defineWindow(h, windowOverAll()), 32, out);
  ASSERT_EQ(n, 12);
  EXPECT_EQ(out[0].zuyou, 9);
}

TEST_F(MapSheets, StatesAreKeptPerSheetAndCleared) {
  const std::int16_t h = open(buildMapDisc(recipe(1)));
  // The call returns the state it replaces, which is how the test reads back both the stored value
  // and, further down, the cleared one.
  EXPECT_EQ(terrava_setMeshState(h, 5, 3), 0);
  EXPECT_EQ(terrava_setMeshState(h, 5, 4), 3);
  std::string detail;
  // A sheet index past the table gives 1073 and a map handle that is not open gives 1025, with the
  // same detail text for both.
  EXPECT_EQ(codeOf([&] { terrava_setMeshState(h, 21, 1); }, &detail), 1073u);
  EXPECT_EQ(detail, "setMeshState");
  EXPECT_EQ(codeOf([&] { terrava_setMeshState(5, 0, 1); }, &detail), 1025u);
  EXPECT_EQ(detail, "setMeshState");
  terrava_clearAllMeshState(h);
  EXPECT_EQ(terrava_setMeshState(h, 5, 0), 0);

  // Static because a lambda without captures, as needed for a plain function pointer, can still
  // reach it. It is reset by hand since it outlives one run of the test.
  static int released;
  released = 0;
  int a = 0, b = 0;
  EXPECT_EQ(terrava_setMeshState2(h, 6, &a), nullptr);
  EXPECT_EQ(terrava_setMeshState2(h, 6, &b), &a);
  terrava_setMeshState2(h, 9, &a);
  EXPECT_EQ(codeOf([&] { terrava_setMeshState2(h, 0xFFFF, &a); }), 1073u);
  // Sheet 6 holds &b and sheet 9 holds &a, so the release function runs twice. It skips sheets
  // holding null, and the &a replaced on sheet 6 was handed back to the caller instead.
  terrava_clearAllMeshState2(h, [](void*) { ++released; });
  EXPECT_EQ(released, 2);
  EXPECT_EQ(terrava_setMeshState2(h, 6, nullptr), nullptr);
  terrava_clearAllMeshState2(h, nullptr);
  EXPECT_EQ(codeOf([&] { terrava_clearAllMeshState(-1); }, &detail), 1025u);
  EXPECT_EQ(detail, "clearAllMeshState");
}

// Accept functions of the neighbour search.
int acceptAll(TerravaRect&) { return 1; }
std::int32_t refusedWest = 0;
// Sheets in one grid column share their west edge, so this refuses a whole column. The start is
// cell (1, 2) and its north-west neighbour lies in column 0, so of the 15 other cells four drop
// out and 11 remain, the lower bound checked below.
int refuseOne(TerravaRect& r) { return r.west != refusedWest; }

TEST_F(MapSheets, PointSearchFindsTheSheetAndTheNeighbourSearchFloodsOnce) {
  MapDisc map = buildMapDisc(recipe(2));
  const std::int16_t h = open(map);
  SectorAddress address;
  std::uint16_t size = 0;
  // A junk value, so that the null checked after the search must have been written by it.
  void* extra = reinterpret_cast<void*>(1);

  EXPECT_EQ(terrava_setMeshExtra(h, &size), nullptr);  // no search yet
  const std::uint16_t start = gridSheetIndex(map.sheets, {}, 1, 2);
  ASSERT_EQ(terrava_searchMeshFirst(h, pointIn(1, 2), address, size, extra), 1);
  EXPECT_EQ(address, SectorAddress(map.sheets[start].dataSector));
  EXPECT_EQ(size, map.sheets[start].dataSize);
  EXPECT_EQ(extra, nullptr);
  int mark = 0;
  // The pointer goes to the sheet found by the last search, with no index passed.
  EXPECT_EQ(terrava_setMeshExtra(h, &mark), nullptr);
  EXPECT_EQ(sheetsOf(h)[start].extra, &mark);

  // The start sheet is entered beforehand, so a flood that came back to it would fail the insert
  // below just like any other repeat. Sixteen entries at the end mean every cell was reached.
  std::set<std::uint16_t> seen{start};
  while (terrava_searchMeshNext(h, acceptAll, address, size, extra)) {
    // The search reports a data address and no index, so the sheet is looked up by its address
    // among the level-0 records.
    const auto it = std::find_if(map.sheets.begin(), map.sheets.end(), [&](const SheetSpec& sh) {
      return sh.level == 0 && SectorAddress(sh.dataSector) == address;
    });
    ASSERT_NE(it, map.sheets.end());
    EXPECT_TRUE(seen.insert(static_cast<std::uint16_t>(it - map.sheets.begin())).second);
  }
  EXPECT_EQ(seen.size(), 16u);

  // The first neighbour offered is the north-west one; one that accept refuses is not offered again.
  ASSERT_EQ(terrava_searchMeshFirst(h, pointIn(1, 2), address, size, extra), 1);
  EXPECT_EQ(extra, &mark);
  terrava_clearAllMeshExtra(h);
  // Must be set before the loop, and taken from the decoded record: accept receives rectangles in
  // MapCoord units, while the builder's values are disc angles.
  refusedWest = sheetsOf(h)[sheetsOf(h)[start].neighbours[kNorthWest]].rect.west;
  int offered = 0;
  while (terrava_searchMeshNext(h, refuseOne, address, size, extra)) {
    EXPECT_NE(address, SectorAddress(map.sheets[map.sheets[start].neighbours[kNorthWest]].dataSector));
    ++offered;
  }
  EXPECT_GE(offered, 11);  // refusing one sheet may cut others off the flood, never repeat one
  EXPECT_LE(offered, 14);
  // Once the flood has ended, a more generous accept function does not bring refused sheets back.
  EXPECT_EQ(terrava_searchMeshNext(h, acceptAll, address, size, extra), 0);

  EXPECT_EQ(terrava_searchMeshFirst(h, {mapCoordOf(kWest - 5000), pointIn(0, 0).y}, address, size, extra), 0);
}

TEST_F(MapSheets, ALoopingChainIsInconsistentDataNotAHang) {
  MapDisc map = buildMapDisc(recipe(0));
  // Index 0 is within the table, so opening accepts it and the loop shows up during the walk. The
  // point {0, 0} lies outside the root, which makes the search follow the chain.
  patch(map, "sheets", 4, {0x00, 0x00});  // the root chains to itself
  const std::int16_t h = open(map);
  SectorAddress address;
  std::uint16_t size;
  void* extra;
  EXPECT_EQ(codeOf([&] { terrava_searchMeshFirst(h, {0, 0}, address, size, extra); }), 1049u);
}

TEST_F(MapSheets, PointOnASharedEdgeIsFoundInTheFirstSheetOfTheChain) {
  MapDisc map = buildMapDisc(recipe(0));
  const std::int16_t h = open(map);
  SectorAddress address;
  std::uint16_t size;
  void* extra;
  // The edge between cells (0, 0) and (1, 0), inside the south-west quarter.
  ASSERT_EQ(terrava_searchMeshFirst(h, pointIn(1, 0, 0), address, size, extra), 1);
  EXPECT_EQ(address, SectorAddress(map.sheets[gridSheetIndex(map.sheets, {}, 0, 0)].dataSector));
}

TEST_F(MapSheets, NormalisedPositionsMapOntoTheSheet) {
  MapDiscSpec s = recipe(2);
  s.grid.emptyCells = {{0, 3}};
  MapDisc map = buildMapDisc(s);
  const std::int16_t h = open(map);
  const std::uint16_t z = gridSheetIndex(map.sheets, s.grid, 2, 1);
  const TerravaRect r = sheetsOf(h)[z].rect;
  char level = 9;
  MapCoord q;
  terrava_normalizedToMapCoord(h, z, {0, 0}, level, q);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(q.x, r.west);
  EXPECT_EQ(q.y, r.south);
  // 32768 stands for the full extent, so the two calls check opposite corners of the sheet.
  terrava_normalizedToMapCoord(h, z, {32768, 32768}, level, q);
  EXPECT_EQ(q.x, r.east);
  EXPECT_EQ(q.y, r.north);
  terrava_normalizedToMapCoord(h, 0, {16384, 0}, level, q);
  EXPECT_EQ(level, 2);
  std::string detail;
  // A sheet without data is refused with the same code as index 21, which is past the table.
  EXPECT_EQ(codeOf(
                [&] {
                  terrava_normalizedToMapCoord(h, gridSheetIndex(map.sheets, s.grid, 0, 3), {0, 0}, level, q);
                },
                &detail),
            1073u);
  EXPECT_EQ(detail, "normalizedToMapCoord");
  EXPECT_EQ(codeOf([&] { terrava_normalizedToMapCoord(h, 21, {0, 0}, level, q); }), 1073u);
}

TEST_F(MapSheets, WalkStackHolds32Runs) {
  ZuyouLevelSearchAgenda agenda;
  for (std::uint16_t i = 0; i < 32; ++i) agenda.push(i, 1);
  std::string detail;
  EXPECT_EQ(codeOf([&] { agenda.push(32, 1); }, &detail), 1056u);
  EXPECT_EQ(detail, "ZuyouLevelSearchAgenda");
  // The refused 33rd push leaves the stack intact: the last run accepted, 31, comes off first.
  EXPECT_EQ(agenda.pop().zuyou, 31);
}

TEST_F(MapSheets, MapWithoutSheetTableHasNoSheets) {
  MapDiscSpec s = recipe(2);
  s.writeSheets = false;
  // Opening still succeeds here, and searches and listings report nothing found instead of
  // throwing.
  const std::int16_t h = open(buildMapDisc(s));
  EXPECT_TRUE(sheetsOf(h).empty());
  SectorAddress address;
  std::uint16_t size;
  void* extra;
  EXPECT_EQ(terrava_searchMeshFirst(h, pointIn(0, 0), address, size, extra), 0);
  TerravaMesh2 out[2];
  EXPECT_EQ(terrava_readMesh2(terrava_defineWindow(h, windowOverAll()), 2, out), 0);
}

}  // namespace
