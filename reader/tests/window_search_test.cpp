// The window search: which units a window pins for its rectangle, level and view set, the walk
// over neighbouring sheets, and the out-of-coverage and overflow refusals.

#include "layer_read_fixture.h"

using namespace discbuilder;

namespace {

class WindowSearch : public LayerReadFixture {
 protected:
  // A rectangle of the sheet from fractions of its extent (west, south, east, north).
  MapRectangle part(std::int16_t h, std::uint16_t sheet, double w0, double s0, double e0, double n0) {
    const TerravaRect r = entryOf(h).sheets[sheet].rect;
    const double width = r.east - r.west, height = r.north - r.south;
    const auto west = static_cast<std::int32_t>(r.west + w0 * width);
    const auto east = static_cast<std::int32_t>(r.west + e0 * width);
    const auto south = static_cast<std::int32_t>(r.south + s0 * height);
    const auto north = static_cast<std::int32_t>(r.south + n0 * height);
    return {west + (east - west) / 2, south + (north - south) / 2, east - west, north - south};
  }
  // Runs a symbol read so that the window is searched; returns the bytes of its first call.
  long read(std::int16_t w) {
    std::vector<std::uint8_t> buffer(kBuffer);
    TerravaReadState state;
    return terrava_readSymbolLayer(w, kBuffer, reinterpret_cast<TerravaSymbol*>(buffer.data()), &state);
  }
  static std::vector<std::uint16_t> codes(const std::vector<const CachedUnit*>& units) {
    std::vector<std::uint16_t> out;
    for (const CachedUnit* u : units) out.push_back(u->indexEntry->code.code);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(WindowSearch, PinsTheUnitsUnderTheRectangleOfTheViewSetsGroup) {
  const MapDisc map = unitMap({{{0, 0}, sampleSheetBlock(1)}});
  const std::int16_t h = open(map);
  const std::uint16_t sheet = sheetAt(map, 0, 0);
  const std::int16_t w = sheetWindow(h, sheet, 10);
  terrava_setDCForCLUTImage(w, &paletteDc, 0);
  EXPECT_GT(read(w), 0);
  EXPECT_EQ(codes(unitsOf(h, w)), (std::vector<std::uint16_t>{0x1000, 0x2000, 0x3000, 0x4000}));
  EXPECT_TRUE(unitsOf(h, w, 1).empty());
  EXPECT_EQ(windowOf(w).searchNeeded, 0);

  // The south-west quarter alone (digit 4), then the north-east one (digit 2).
  terrava_redefineWindow(w, part(h, sheet, 0.1, 0.1, 0.3, 0.3));
  read(w);
  EXPECT_EQ(codes(unitsOf(h, w)), (std::vector<std::uint16_t>{0x4000}));
  terrava_redefineWindow(w, part(h, sheet, 0.6, 0.6, 0.9, 0.9));
  read(w);
  EXPECT_EQ(codes(unitsOf(h, w)), (std::vector<std::uint16_t>{0x2000}));
  // The released units wait in the least-recently-used list.
  EXPECT_EQ(entryOf(h).unitIndexes[sheet]->groups[0].entries[3]->unit->pinCount, 0);

  struct Case {
    TerravaViewSet viewSet;
    std::vector<std::uint16_t> codes;
  } cases[] = {
      {11, {0}}, {12, {0}}, {4, {0x1000, 0x2000, 0x3000, 0x4000}}, {1, {0x1000, 0x2000, 0x3000, 0x4000}}};
  terrava_redefineWindow(w, part(h, sheet, 0, 0, 1, 1));
  for (const Case& c : cases) {
    terrava_selectLevel(w, 0, c.viewSet);
    read(w);
    EXPECT_EQ(codes(unitsOf(h, w)), c.codes) << c.viewSet;
  }
  // Each unit pinned enters at the head of the list.
  EXPECT_EQ(unitsOf(h, w)[0]->indexEntry, entryOf(h).unitIndexes[sheet]->groups[0].entries.back().get());
}

TEST_F(WindowSearch, ViewSetsWithoutAGroupPinNothingAndReadNothing) {
  const MapDisc map = unitMap({{{0, 0}, sampleSheetBlock(1)}});
  const std::int16_t h = open(map);
  const std::int16_t w = sheetWindow(h, sheetAt(map, 0, 0), 10);
  terrava_setDCForCLUTImage(w, &paletteDc, 0);
  for (TerravaViewSet v : {5, 6, 7, 8, 9}) {
    windowOf(w).viewSet = v;  // no level-table row names these
    windowOf(w).searchNeeded = 1;
    EXPECT_EQ(read(w), 0) << v;
    EXPECT_TRUE(unitsOf(h, w).empty());
  }
}

TEST_F(WindowSearch, WalksIntoNeighbouringSheetsAndClearsItsMarks) {
  const MapDisc map =
      unitMap({{{0, 0}, sampleSheetBlock(1)}, {{1, 0}, sampleSheetBlock(2)}, {{3, 3}, sampleSheetBlock(3)}});
  const std::int16_t h = open(map);
  const std::uint16_t a = sheetAt(map, 0, 0), b = sheetAt(map, 1, 0), far = sheetAt(map, 3, 3);
  const std::int16_t w = sheetWindow(h, a, 10);
  terrava_setDCForCLUTImage(w, &paletteDc, 0);
  // Straddling the border of (0, 0) and (1, 0): the eastern quarters of one and the western of the other.
  terrava_redefineWindow(w, part(h, a, 0.8, 0.3, 1.2, 0.7));
  read(w);
  std::vector<std::pair<std::uint16_t, std::uint16_t>> got;
  for (const CachedUnit* u : unitsOf(h, w)) got.emplace_back(u->sheet, u->indexEntry->code.code);
  std::sort(got.begin(), got.end());
  std::vector<std::pair<std::uint16_t, std::uint16_t>> want = {
      {a, 0x2000}, {a, 0x3000}, {b, 0x1000}, {b, 0x4000}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  for (const ZuyouRecord& s : entryOf(h).sheets) EXPECT_EQ(s.engineMark, 0);

  // A window under another upper sheet: the search climbs its agenda and descends again.
  terrava_redefineWindow(w, part(h, far, 0.2, 0.2, 0.8, 0.8));
  read(w);
  ASSERT_EQ(unitsOf(h, w).size(), 4u);
  for (const CachedUnit* u : unitsOf(h, w)) EXPECT_EQ(u->sheet, far);
  EXPECT_EQ(windowOf(w).agenda.entries[windowOf(w).agenda.count - 1].zuyou, far);
}

// Each run the search keeps for climbing back counts the sheets from its own to the end of its
// sibling run: the walk goes on with the siblings after it, and no further.
TEST_F(WindowSearch, TheAgendaCountsEachRunToTheEndOfItsSiblings) {
  const MapDisc map = unitMap({{{1, 0}, sampleSheetBlock(1)}, {{2, 3}, sampleSheetBlock(2)}});
  const std::int16_t h = open(map);
  const std::vector<ZuyouRecord>& sheets = entryOf(h).sheets;
  // The end of the sibling run a sheet belongs to (the root run is sheet 0 alone).
  const auto runEnd = [&](std::uint16_t k) -> std::uint32_t {
    for (const ZuyouRecord& s : sheets) {
      if (s.firstChild != 0xFFFF && s.firstChild <= k && k < s.firstChild + s.childCount)
        return s.firstChild + s.childCount;
    }
    return 1;
  };
  for (const auto& [sheet, cell] : {std::pair{sheetAt(map, 1, 0), 1}, std::pair{sheetAt(map, 2, 3), 2}}) {
    SCOPED_TRACE(cell);
    const std::int16_t w = sheetWindow(h, sheet, 10);
    terrava_setDCForCLUTImage(w, &paletteDc, 0);
    read(w);
    const ZuyouLevelSearchAgenda& agenda = windowOf(w).agenda;
    ASSERT_GE(agenda.count, 2);
    EXPECT_EQ(agenda.entries[agenda.count - 1].zuyou, sheet);
    for (std::uint16_t k = 0; k < agenda.count; ++k) {
      const auto& e = agenda.entries[k];
      EXPECT_EQ(e.remaining, runEnd(e.zuyou) - e.zuyou) << "entry " << k;
    }
    terrava_undefineWindow(w);
  }
}

TEST_F(WindowSearch, OutsideTheMapThrowsOnlyWithTheFlagAndSearchesAgain) {
  const MapDisc map = unitMap({{{0, 0}, sampleSheetBlock(1)}});
  const std::int16_t h = open(map);
  const std::uint16_t sheet = sheetAt(map, 0, 0);
  const std::int16_t w = sheetWindow(h, sheet, 10);
  terrava_setDCForCLUTImage(w, &paletteDc, 0);
  const MapRectangle outside = part(h, sheet, -3, -3, -2, -2);
  terrava_redefineWindow(w, outside);
  EXPECT_EQ(read(w), 0);
  EXPECT_TRUE(unitsOf(h, w).empty());

  terrava_setThrowOnOutOfMapCoverage(w, 1);
  windowOf(w).searchNeeded = 1;
  EXPECT_EQ(codeOf([&] { read(w); }), 1081u);
  EXPECT_EQ(windowOf(w).searchNeeded, 1);
  // Overlapping the map while the centre lies west of every sheet loaded.
  terrava_redefineWindow(w, part(h, sheet, -0.5, 0.2, 0.1, 0.4));
  EXPECT_EQ(codeOf([&] { read(w); }), 1081u);
  EXPECT_EQ(windowOf(w).searchNeeded, 1);
  terrava_redefineWindow(w, part(h, sheet, 0.1, 0.1, 0.4, 0.4));
  EXPECT_GT(read(w), 0);
}

TEST_F(WindowSearch, RefusesAWindowWithoutLevelAndAWalkBeyondItsLists) {
  const MapDisc map = unitMap({{{0, 0}, sampleSheetBlock(1)}});
  const std::int16_t h = open(map);
  const std::int16_t w = terrava_defineWindow(h, windowOf(sheetWindow(h, sheetAt(map, 0, 0), 10)).rect);
  std::string detail = "x";
  EXPECT_EQ(codeOf([&] { read(w); }, &detail), 1041u);
  EXPECT_EQ(detail, "");

  // 64 x 64 level-0 sheets: a window over all of them visits more than 1024.
  MapDiscSpec big = recipe(2);
  big.grid.topLevel = 6;
  big.grid.sheetWidth = 900;
  big.grid.sheetHeight = 600;
  const MapDisc wide = buildMapDisc(big);
  const std::int16_t h2 = open(wide);
  const TerravaRect root = entryOf(h2).sheets[0].rect;
  const std::int16_t w2 = terrava_defineWindow(
      h2, {root.west + (root.east - root.west) / 2, root.south + (root.north - root.south) / 2,
           root.east - root.west, root.north - root.south});
  terrava_selectLevel(w2, 0, 10);
  EXPECT_EQ(codeOf([&] { read(w2); }, &detail), 1056u);
  EXPECT_EQ(detail, "zuyou scanList overflow");
  EXPECT_EQ(windowOf(w2).searchNeeded, 1);
  for (const ZuyouRecord& s : entryOf(h2).sheets) ASSERT_EQ(s.engineMark, 0);
}

}  // namespace
