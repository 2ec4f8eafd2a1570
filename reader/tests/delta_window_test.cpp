// Delta windows: the strips a move uncovers, and delta reads that deliver only the records of
// those strips, strip 1 before strip 2, over a sheet covered by a grid of service records.

#include "windows/delta_window.h"

#include <algorithm>
#include <set>
#include <utility>

#include "layer_read_fixture.h"
#include "terrava/delta_window.h"
#include "terrava/users_data_binding.h"
#include "testing/discbuilder/sample_units.h"

using namespace discbuilder;

namespace {

enum : std::uint8_t { kServices = 2, kLayers = 3 };
constexpr int kGrid = 16;              // services per row and column of the sheet
constexpr std::uint16_t kStep = 2048;  // their spacing in normalised sheet units

// A grid of services at the centres of the sheet's 16 x 16 cells; the first two letters of the
// name give the cell, and `group` is added to the first so that the unit groups of the view
// sets tell apart. Long names make a strip's output large against a small buffer.
UnitSpec gridUnit(int group) {
  std::vector<ServiceSpec> services;
  for (int i = 0; i < kGrid; ++i) {
    for (int j = 0; j < kGrid; ++j) {
      ServiceSpec s;
      s.sort = 0;
      s.x = static_cast<std::uint16_t>(kStep / 2 + i * kStep);
      s.y = static_cast<std::uint16_t>(kStep / 2 + j * kStep);
      s.name =
          std::string{static_cast<char>('A' + group + i), static_cast<char>('A' + j)} + std::string(198, 'n');
      services.push_back(s);
    }
  }
  UnitSpec u;
  u.layers.push_back({kServices, kServiceLayer, services});
  return u;
}

using Cell = std::pair<int, int>;

class DeltaWindow : public LayerReadFixture {
 protected:
  void SetUp() override {
    SheetBlockSpec block;
    block.groups.push_back({{0, gridUnit(0)}});
    block.groups.push_back({{0, gridUnit(20)}});
    map = unitMap({{{0, 0}, block}});
    h = open(map);
    conv = conversion(entryOf(h), sheetAt(map, 0, 0));
    selection.assign(kLayers, 0);
    selection[kServices] = 1;
    // The middle half of the sheet: 8 x 8 services, its edges half a step from the nearest ones.
    const MapCoord low = conv.point(4 * kStep, 4 * kStep), high = conv.point(12 * kStep, 12 * kStep);
    const MapCoord step = conv.point(kStep, kStep), origin = conv.point(0, 0);
    stepX = step.x - origin.x;
    stepY = step.y - origin.y;
    rect = {low.x + (high.x - low.x) / 2, low.y + (high.y - low.y) / 2, (high.x - low.x) & ~1,
            (high.y - low.y) & ~1};
    w = terrava_defineDeltaWindow(h, rect);
    terrava_selectLevel(w, 0, 10);
    terrava_selectLayer(w, kLayers, selection.data());
  }

  // The cells of the services of one whole delta read (first call, then readWithState until 0).
  std::multiset<Cell> readCells(std::size_t bytes = kBuffer) {
    std::multiset<Cell> cells;
    std::vector<std::uint8_t> buffer(bytes);
    long n = terrava_readServiceLayer(w, bytes, reinterpret_cast<TerravaService*>(buffer.data()), &state);
    for (int guard = 0; n > 0 && guard < 100; ++guard) {
      addCells(cells, buffer, n);
      n = terrava_readWithState(&state, bytes, buffer.data());
    }
    EXPECT_EQ(n, 0);
    return cells;
  }
  static void addCells(std::multiset<Cell>& cells, const std::vector<std::uint8_t>& buffer, long n) {
    for (const ReadItem& it : decodeServices({buffer.begin(), buffer.begin() + n})) {
      if (it.kind == ReadItem::Service) cells.insert({it.text.at(0) - 'A', it.text.at(1) - 'A'});
    }
  }
  // The grid cells whose service lies in `inside` and not in `outside`.
  std::multiset<Cell> cellsOf(const MapRectangle& inside, const MapRectangle* outside = nullptr,
                              int group = 0) const {
    TerravaRect in, out;
    in.setFrom(inside);
    if (outside) out.setFrom(*outside);
    std::multiset<Cell> cells;
    for (int i = 0; i < kGrid; ++i) {
      for (int j = 0; j < kGrid; ++j) {
        const MapCoord p = conv.point(static_cast<std::uint16_t>(kStep / 2 + i * kStep),
                                      static_cast<std::uint16_t>(kStep / 2 + j * kStep));
        if (in.contains(p) && !(outside && out.contains(p))) cells.insert({group + i, j});
      }
    }
    return cells;
  }
  MapRectangle movedBy(const MapRectangle& r, std::int32_t dx, std::int32_t dy) const {
    return {r.centerX + dx, r.centerY + dy, r.width, r.height};
  }
  void move(std::int32_t dx, std::int32_t dy) {
    MapCoord d{dx, dy};
    terrava_moveDeltaWindow(w, d);
  }

  MapDisc map;
  std::int16_t h = -1, w = -1;
  terrava::detail::UnitConversion conv;
  std::vector<std::uint8_t> selection;
  MapRectangle rect;
  std::int32_t stepX = 0, stepY = 0;
  TerravaDeltaReadState state;
};

TEST_F(DeltaWindow, ADefinitionReadsTheWholeWindowOnceAndAMoveOnlyTheUncoveredStrips) {
  EXPECT_EQ(readCells(), cellsOf(rect));
  EXPECT_EQ(readCells().size(), 64u);  // nothing moved: the whole window again
  terrava_setDeltaThresholdForDeltaWindow(w, 0);
  // Steps of the grid in x and y, each move from the window where the last one left it.
  const std::pair<int, int> moves[] = {{1, 0}, {-2, 0}, {0, 1}, {0, -3}, {2, -1}, {-1, 2}, {3, 3}, {-6, -6}};
  MapRectangle at = rect;
  for (const auto& [sx, sy] : moves) {
    SCOPED_TRACE(testing::Message() << "move " << sx << ", " << sy);
    const MapRectangle next = movedBy(at, sx * stepX, sy * stepY);
    move(sx * stepX, sy * stepY);
    const auto cells = readCells();
    EXPECT_EQ(cells, cellsOf(next, &at));
    EXPECT_EQ(cells.size(), static_cast<std::size_t>(8 * 8 - (8 - std::abs(sx)) * (8 - std::abs(sy))));
    at = next;
  }
  // No move with threshold 0: both strips are empty.
  move(0, 0);
  EXPECT_TRUE(readCells().empty());
}

TEST_F(DeltaWindow, AMoveOfTheWholeWidthEastReadsTheMovedWindowOnly) {
  readCells();
  move(rect.width, 0);
  const auto& e = windowOf(w);
  EXPECT_EQ(e.strip1.centerX, rect.centerX + rect.width);
  EXPECT_EQ(e.strip1.width, rect.width);
  EXPECT_EQ(e.strip2.width | e.strip2.height | e.strip2.centerX | e.strip2.centerY, 0);
  EXPECT_EQ(readCells(), cellsOf(movedBy(rect, rect.width, 0)));
}

TEST_F(DeltaWindow, AMoveFurtherThanTheWidthWestReadsTheBandUpToTheOldEdge) {
  terrava_setDeltaThresholdForDeltaWindow(w, 0);
  readCells();
  // A step short of the sheet's edge beyond: the band runs from the new west edge to the old one.
  move(-rect.width - stepX, 0);
  const auto& e = windowOf(w);
  EXPECT_EQ(e.strip1.width, rect.width + stepX);
  EXPECT_EQ(e.strip1.centerX + e.strip1.width / 2, rect.centerX - rect.width / 2);
  EXPECT_EQ(e.strip2.height, 0);
  EXPECT_EQ(readCells(), cellsOf(e.strip1));
  EXPECT_EQ(cellsOf(e.strip1).size(), 4u * 8);  // the sheet's first four columns
}

TEST_F(DeltaWindow, AMoveWestAndNorthBeyondTheWindowLeavesNoNegativeSecondStrip) {
  readCells();
  move(-rect.width - 10, rect.height / 4);
  EXPECT_EQ(windowOf(w).strip2.width, 0);
  EXPECT_EQ(windowOf(w).strip2.height, 0);
  const auto cells = readCells();
  EXPECT_EQ(cells, cellsOf(windowOf(w).strip1));
}

// The edge cases of the strip computation on a window of 800 x 600.
TEST_F(DeltaWindow, StripsOfSmallMovesWidenToAnEighthWithTheThreshold) {
  struct Case {
    MapCoord offset;
    int threshold;
    MapRectangle strip1, strip2;
  };
  const Case cases[] = {
      {{10, 0}, 1, {1405, 2000, 100, 600}, {1005, 2300, 790, 75}},
      {{10, 0}, 0, {1405, 2000, 10, 600}, {}},
      {{0, 0}, 1, {1400, 2000, 100, 600}, {1000, 2300, 800, 75}},
      {{-20, -30}, 0, {590, 1970, 20, 600}, {990, 1685, 780, 30}},
      {{800, 5}, 1, {1800, 2005, 800, 600}, {}},
      {{5, 600}, 1, {1005, 2600, 800, 600}, {}},
      {{-810, 0}, 0, {195, 2000, 810, 600}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset.x << ", " << c.offset.y << " threshold "
                                    << c.threshold);
    MapRectangle s1, s2;
    const MapRectangle moved =
        terrava::detail::stripsOfMove({1000, 2000, 800, 600}, c.offset, c.threshold, s1, s2);
    EXPECT_EQ(moved.centerX, 1000 + c.offset.x);
    EXPECT_EQ(moved.centerY, 2000 + c.offset.y);
    EXPECT_EQ(std::make_tuple(s1.centerX, s1.centerY, s1.width, s1.height),
              std::make_tuple(c.strip1.centerX, c.strip1.centerY, c.strip1.width, c.strip1.height));
    EXPECT_EQ(std::make_tuple(s2.centerX, s2.centerY, s2.width, s2.height),
              std::make_tuple(c.strip2.centerX, c.strip2.centerY, c.strip2.width, c.strip2.height));
  }
}

TEST_F(DeltaWindow, TheThresholdComesFromTheMapAndReadsStripsAgainOnAMoveOfNothing) {
  EXPECT_EQ(terrava_setDeltaThresholdForDeltaWindow(w, 5), 1);
  EXPECT_EQ(terrava_setDeltaThresholdForDeltaWindow(w, 1), 5);
  // A quarter step wider on each side, so that an eighth of the window, centred on an edge,
  // takes in the row or column of services just beyond it.
  MapRectangle wider{rect.centerX, rect.centerY, rect.width + stepX / 2, rect.height + stepY / 2};
  terrava_redefineDeltaWindow(w, wider);
  readCells();
  move(0, 0);
  const auto& e = windowOf(w);
  EXPECT_EQ(e.strip1.width, wider.width / 8);
  EXPECT_EQ(e.strip2.height, wider.height / 8);
  std::multiset<Cell> expected;
  for (int k = 4; k < 12; ++k) {
    expected.insert({12, k});
    expected.insert({k, 12});
  }
  EXPECT_EQ(readCells(), expected);
}

TEST_F(DeltaWindow, AFullFirstStripReturnsAtOnceAndTheSecondFollowsInTheNextCall) {
  readCells();
  terrava_setDeltaThresholdForDeltaWindow(w, 0);
  move(3 * stepX, stepY);
  // Strip 1 holds 24 services of 217 bytes: more than a quarter of the buffer.
  const std::size_t bytes = kTerravaReadReserve + 16;
  std::vector<std::uint8_t> buffer(bytes);
  std::multiset<Cell> cells;
  long n = terrava_readServiceLayer(w, bytes, reinterpret_cast<TerravaService*>(buffer.data()), &state);
  EXPECT_GT(static_cast<std::size_t>(n), bytes / 4);
  EXPECT_EQ(state.stripState, 0);
  addCells(cells, buffer, n);
  EXPECT_EQ(cells.size(), 24u);
  n = terrava_readWithState(&state, bytes, buffer.data());
  EXPECT_EQ(state.stripState, 2);
  addCells(cells, buffer, n);
  EXPECT_EQ(cells.size(), 24u + 5);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(terrava_readWithState(&state, bytes, buffer.data()), 0);
  EXPECT_EQ(state.stripState, 4);
  EXPECT_EQ(cells, cellsOf(windowOf(w).rect, &rect));
}

TEST_F(DeltaWindow, ASmallFirstStripSharesItsCallWithTheSecond) {
  readCells();
  terrava_setDeltaThresholdForDeltaWindow(w, 0);
  move(stepX, stepY);
  std::vector<std::uint8_t> buffer(kBuffer);
  const long n =
      terrava_readServiceLayer(w, kBuffer, reinterpret_cast<TerravaService*>(buffer.data()), &state);
  EXPECT_EQ(state.stripState, 2);
  std::multiset<Cell> cells;
  addCells(cells, buffer, n);
  EXPECT_EQ(cells, cellsOf(windowOf(w).rect, &rect));
  EXPECT_EQ(terrava_readWithState(&state, kBuffer, buffer.data()), 0);
}

TEST_F(DeltaWindow, ABufferTooSmallForTheRestGoesOnInTheNextCallInsteadOfFailing) {
  readCells();
  terrava_setDeltaThresholdForDeltaWindow(w, 0);
  move(stepX, stepY);
  // 8 + 7 services of 217 bytes: strip 1 fills less than a quarter, and what is left after it
  // is no larger than the reserve.
  const std::size_t bytes = kTerravaReadReserve + 8 * 217;
  std::vector<std::uint8_t> buffer(bytes);
  std::multiset<Cell> cells;
  long n = terrava_readServiceLayer(w, bytes, reinterpret_cast<TerravaService*>(buffer.data()), &state);
  for (int guard = 0; n > 0 && guard < 10; ++guard) {
    addCells(cells, buffer, n);
    n = terrava_readWithState(&state, bytes, buffer.data());
  }
  EXPECT_EQ(cells, cellsOf(windowOf(w).rect, &rect));
}

TEST_F(DeltaWindow, ALevelChangeReadsTheStripsAtTheNewLevelAndARedefinitionTheWholeWindow) {
  readCells();
  terrava_setDeltaThresholdForDeltaWindow(w, 0);
  move(stepX, 0);
  terrava_selectLevel(w, 0, 11);
  const MapRectangle moved = movedBy(rect, stepX, 0);
  EXPECT_EQ(readCells(), cellsOf(moved, &rect, 20));
  terrava_redefineDeltaWindow(w, rect);
  EXPECT_EQ(readCells(), cellsOf(rect, nullptr, 20));
}

TEST_F(DeltaWindow, RoadLinksAreReadOverTheWholeWindowAndEndWithTheirOnlyStrip) {
  readCells();
  move(stepX, 0);
  std::vector<std::uint8_t> buffer(kBuffer);
  TerravaUniqueLinkID3 link;
  EXPECT_EQ(terrava_readBackgroundLayer(w, 1, &link, 1, kBuffer,
                                        reinterpret_cast<TerravaBackground*>(buffer.data()), &state),
            0);  // the grid map has no road links
  EXPECT_EQ(state.layerKind, 10);
  EXPECT_EQ(state.stripState, 2);
  EXPECT_EQ(state.deltaLinks, &link);
  EXPECT_EQ(terrava_readWithState(&state, kBuffer, buffer.data()), 0);
  EXPECT_EQ(state.stripState, 4);
}

TEST_F(DeltaWindow, BadHandlesAndStatesAreRefusedWithTheDeltaCodes) {
  std::vector<std::uint8_t> buffer(kBuffer);
  auto code = [](auto&& f) {
    try {
      f();
    } catch (const TerravaException& e) {
      return e.code;
    }
    return 0u;
  };
  MapCoord d{1, 1};
  EXPECT_EQ(code([&] { terrava_moveDeltaWindow(40, d); }), 1053u);
  EXPECT_EQ(code([&] { terrava_setDeltaThresholdForDeltaWindow(-1, 0); }), 1053u);
  EXPECT_EQ(code([&] {
              terrava_readSymbolLayer(40, kBuffer, reinterpret_cast<TerravaSymbol*>(buffer.data()), &state);
            }),
            1053u);
  EXPECT_EQ(code([&] {
              terrava_readBackgroundLayer(w, kBuffer, reinterpret_cast<TerravaBackground*>(buffer.data()),
                                          static_cast<TerravaDeltaReadState*>(nullptr));
            }),
            1054u);
  EXPECT_EQ(
      code([&] { terrava_readWithState(static_cast<TerravaDeltaReadState*>(nullptr), kBuffer, nullptr); }),
      1054u);
  state.stripState = 3;
  EXPECT_EQ(code([&] { terrava_readWithState(&state, kBuffer, buffer.data()); }), 1055u);
  state.stripState = 0;
  state.currentUnit = nullptr;
  state.layerKind = 7;
  EXPECT_EQ(code([&] { terrava_readWithState(&state, kBuffer, buffer.data()); }), 1055u);
  state.layerKind = 13;
  state.variant = 2;
  EXPECT_EQ(terrava_readWithState(&state, kBuffer, buffer.data()), 0);
  // A plain window's definition fails as the delta window's would.
  MapRectangle tooWide{0, 0, -5, 10};
  EXPECT_EQ(code([&] { terrava_defineDeltaWindow(h, tooWide); }), 1090u);
  terrava_undefineDeltaWindow(w);
  EXPECT_EQ(code([&] { terrava_undefineDeltaWindow(w); }), 1026u);
}

int gFrames = 0;
int countFrame(MapRectangle&, const ImageFrame*, std::uint16_t, std::uint16_t) {
  ++gFrames;
  return 1;
}

TEST_F(DeltaWindow, ColourTableImagesComeFromTheStripsOnly) {
  const MapDisc images = unitMap({{{0, 0}, sampleSheetBlock(1)}});
  const std::int16_t hi = open(images);
  const TerravaRect sheet = entryOf(hi).sheets[sheetAt(images, 0, 0)].rect;
  MapRectangle whole{sheet.west + (sheet.east - sheet.west) / 2,
                     sheet.south + (sheet.north - sheet.south) / 2, (sheet.east - sheet.west) & ~1,
                     (sheet.north - sheet.south) & ~1};
  const std::int16_t wi = terrava_defineDeltaWindow(hi, whole);
  terrava_selectLevel(wi, 0, 10);
  terrava_setDCForCLUTImage(wi, &paletteDc, 0);
  terrava_setDeltaThresholdForDeltaWindow(wi, 0);
  EXPECT_EQ(terrava_readCLUTImageLayer(wi, countFrame), 8);  // strip 1 is the whole window
  MapCoord none{0, 0};
  terrava_moveDeltaWindow(wi, none);
  EXPECT_EQ(terrava_readCLUTImageLayer(wi, countFrame), 0);  // a plain window would report all 8
  // Half a sheet west and back: strip 1 is the sheet's east half, which holds the small frames.
  MapCoord west{-whole.width / 2, 0}, back{whole.width / 2, 0};
  terrava_moveDeltaWindow(wi, west);
  terrava_moveDeltaWindow(wi, back);
  TerravaRect band;
  band.setFrom(windowOf(wi).strip1);
  int expected = 0;
  for (const CachedUnit* unit : unitsOf(hi, wi)) {
    for (const ImageFrame& f : unit->frames) expected += f.rect.intersect(band);
  }
  gFrames = 0;
  EXPECT_EQ(terrava_readCLUTImageLayer(wi, countFrame), expected);
  EXPECT_EQ(gFrames, expected);
  EXPECT_EQ(expected, 4);
  terrava_redefineDeltaWindow(wi, whole);
  EXPECT_EQ(terrava_readCLUTImageLayer(wi, countFrame), 8);
}

}  // namespace

namespace {

// This test program does not load the common library, so nothing defines users-data windows.
TEST(UsersDataBinding, WithoutTheCommonLibraryNoWindowIsDefined) {
  MapRectangle r{0, 0, 10, 10};
  EXPECT_EQ(terrava_defineUsersDataWindow(r), nullptr);
}

}  // namespace
