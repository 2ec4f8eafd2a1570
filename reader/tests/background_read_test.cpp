// Background reads: records cut to the read rectangle, whole records, information records, the
// second background layer of the detail view sets, and the shapes of requested road links.

#include "layer_read_fixture.h"
#include "testing/discbuilder/route_unit_writer.h"

using namespace discbuilder;

namespace {

// Layer numbers used in the units below. kLayers is no layer but the length of the selection
// array, one more than the highest number.
enum : std::uint8_t { kMain = 1, kSecond = 5, kInfo = 6, kRoadLinks = 7, kLayers = 8 };

// Points in steps of 256 normalised units; below 64 steps they lie in the read rectangle.
BackgroundSpec shape(std::uint8_t a, std::vector<std::pair<int, int>> points) {
  BackgroundSpec b;
  b.a = a;
  b.b = 0x22;
  b.c = 0x33;
  b.shift = 8;
  // The start is absolute and the rest are signed 8-bit steps from point to point, so neighbouring
  // points may differ by at most 127. The longest jump used here, from 8 to 100, is 92.
  b.x0 = static_cast<std::uint16_t>(points[0].first * 256);
  b.y0 = static_cast<std::uint16_t>(points[0].second * 256);
  for (std::size_t k = 1; k < points.size(); ++k) {
    b.steps.emplace_back(static_cast<std::int8_t>(points[k].first - points[k - 1].first),
                         static_cast<std::int8_t>(points[k].second - points[k - 1].second));
  }
  return b;
}

// The road-link line runs along row lineY.
std::vector<BackgroundSpec> mainRecords(int lineY = 40) {
  // The tests name these records by index, and idOf adds up their sizes, so a change of order or
  // of a number of points moves both.
  return {
      shape(0, {{4, 4}, {8, 8}, {12, 4}}),                                 // inside
      shape(0x10, {{4, 4}, {100, 100}, {110, 100}}),                       // whole
      shape(0x10, {{100, 100}, {110, 110}}),                               // whole, outside
      shape(0, {{4, 4}, {8, 8}, {100, 8}, {110, 8}, {12, 12}, {16, 16}}),  // out and back in
      shape(0x40, {{20, 20}}),                                             // with information
      shape(0, {{30, lineY}, {31, lineY}, {32, lineY}, {33, lineY}, {34, lineY}, {35, lineY}, {36, lineY}}),
  };
}

// Byte offset of record k in the main layer: 8 bytes plus 2 for each point. The first five records
// hold 3, 3, 2, 6 and 1 points, so idOf(5) is 14 + 14 + 12 + 20 + 10 = 70.
std::uint16_t idOf(std::size_t k) {
  std::uint16_t id = 0;
  for (std::size_t i = 0; i < k; ++i)
    id = static_cast<std::uint16_t>(id + 8 + 2 * mainRecords()[i].points().size());
  return id;
}

// One unit with main, second, information and road-link layers. The order matters: a later test
// reaches the road links as layers[3]. lineY moves only record 5, which tells two otherwise equal
// units apart.
UnitSpec backgroundUnit(int lineY = 40) {
  UnitSpec u;
  u.layers.push_back({kMain, kBackgroundLayer, mainRecords(lineY)});
  u.layers.push_back(
      {kSecond, kOptionBackgroundLayer, std::vector<BackgroundSpec>{shape(0, {{30, 30}, {31, 31}})}});
  u.layers.push_back({kInfo, kInformationLayer, InformationTableSpec{{{kMain, {{0, 0, 0, "bg4"}}}}}});
  RoadLinkBlockSpec links;
  links.subTables = {10, 0xFFFF, 0xFFFF, 0xFFFF};
  RoadLinkElementSpec line;
  line.firstLinkId = 0x111;
  line.lastLinkId = 0x113;
  // The element names its shape by the byte offset of record 5, the straight line of seven points.
  line.v = idOf(5);
  line.w = 0;
  line.h = 6;
  // The two boundaries cut the line into three links: 0x111 covers points 0 to 2, 0x112 points 2
  // to 4, and 0x113 points 4 to 6.
  line.parts = {std::vector<std::uint8_t>{}, {}, {}, {2, 4}};  // level-1 boundaries at nodes 2 and 4
  RoadLinkElementSpec point;
  point.firstLinkId = point.lastLinkId = 0x220;
  point.positionOnly = true;
  point.x = point.y = 40 * 256;
  links.elements = {line, point};
  u.layers.push_back({kRoadLinks, kRoadLinkLayer, links});
  return u;
}

class BackgroundRead : public LayerReadFixture {
 protected:
  void SetUp() override {
    map = oneSheetMap({{0, backgroundUnit()}});
    h = open(map);
    sheet = sheetAt(map, 0, 0);
    conv = conversion(entryOf(h), sheet);
    selection.assign(kLayers, 0);
    selection[kSecond] = 2;
    selection[kInfo] = 1;
    const MapCoord low = conv.point(0, 0), high = conv.point(64 * 256, 64 * 256);
    // Clearing the lowest bit makes both sizes even, so halving them for the centre loses nothing:
    // 1001 becomes 1000 with a half of 500.
    const std::int32_t width = (high.x - low.x) & ~1, height = (high.y - low.y) & ~1;
    w = terrava_defineWindow(h, {low.x + width / 2, low.y + height / 2, width, height});
    terrava_selectLevel(w, 0, 10);
    terrava_selectLayer(w, kLayers, selection.data());
  }
  // Builds the expected item from the same specification the disc was written from. lineY must be
  // the value given to the unit that is expected to answer.
  ReadItem item(std::size_t record, std::vector<int> indexes, int lineY = 40) {
    const BackgroundSpec s = mainRecords(lineY)[record];
    ReadItem i = ReadItem::of(ReadItem::Background);
    i.a = s.a, i.b = s.b, i.c = s.c;
    const auto points = s.points();
    for (int k : indexes) i.points.push_back(conv.point(points[k].first, points[k].second));
    return i;
  }
  // The only record of the second layer; its a is 0, so just b and c are set.
  ReadItem second() {
    ReadItem i = ReadItem::of(ReadItem::Background);
    i.b = 0x22, i.c = 0x33;
    i.points = {conv.point(30 * 256, 30 * 256), conv.point(31 * 256, 31 * 256)};
    return i;
  }
  std::vector<ReadItem> backgrounds() {
    return decodeBackgrounds(joined(readAll(
        [&](void* b, unsigned long n) {
          return terrava_readBackgroundLayer(w, n, static_cast<TerravaBackground*>(b), &state);
        },
        state)));
  }
  std::vector<ReadItem> withInformation(int only) {
    return decodeBackgrounds(joined(readAll(
                                 [&](void* b, unsigned long n) {
                                   return terrava_readBackgroundLayer(
                                       w, only, n, static_cast<TerravaBackgroundAndInformation2*>(b), &state);
                                 },
                                 state)),
                             true);
  }
  std::vector<ReadItem> roadLinks(std::vector<TerravaUniqueLinkID3> links, int mode = 1) {
    return decodeBackgrounds(joined(readAll(
        [&](void* b, unsigned long n) {
          return terrava_readBackgroundLayer(w, static_cast<std::uint16_t>(links.size()), links.data(), mode,
                                             n, static_cast<TerravaBackground*>(b), &state);
        },
        state)));
  }
  // Names a link on the fixture's sheet; tests then change the level, the sheet or the position to
  // reach the other cases.
  TerravaUniqueLinkID3 link(std::uint32_t id, std::int8_t level = 0) const {
    TerravaUniqueLinkID3 l;
    l.level = level;
    l.sheetIndex = sheet;
    l.linkID = id;
    return l;
  }

  MapDisc map;
  std::int16_t h = -1, w = -1;
  std::uint16_t sheet = 0;
  terrava::detail::UnitConversion conv;
  std::vector<std::uint8_t> selection;
  TerravaReadState state;
};

// Record 2 is expected to be missing: it is marked whole, but no point of it lies in the
// rectangle. Record 1 has a single point inside and still comes back complete.
TEST_F(BackgroundRead, RecordsAreCutToTheRectangleUnlessWhole) {
  const std::vector<ReadItem> want = {
      item(0, {0, 1, 2}),
      item(1, {0, 1, 2}),
      // The first run with the point after it, that point again, then the second run with the
      // point before it.
      item(3, {0, 1, 2, 2, 3, 4, 5}),
      item(4, {0}),
      item(5, {0, 1, 2, 3, 4, 5, 6}),
  };
  EXPECT_EQ(backgrounds(), want);
}

TEST_F(BackgroundRead, OnlyTheDetailViewSetsReadTheSecondLayer) {
  // The second layer stays selected throughout, so the view set alone decides. Sets 10, 1 and 4
  // all read the sheet's first group, yet only 1 gives the second layer.
  struct Case {
    TerravaViewSet viewSet;
    bool second;
  } cases[] = {{10, false}, {1, true}, {4, false}};
  for (const Case& c : cases) {
    terrava_selectLevel(w, 0, c.viewSet);
    const auto got = backgrounds();
    const bool found = std::find(got.begin(), got.end(), second()) != got.end();
    EXPECT_EQ(found, c.second) << c.viewSet;
  }
}

TEST_F(BackgroundRead, InformationFollowsFlaggedRecords) {
  ReadItem info = ReadItem::of(ReadItem::Information);
  info.text = "bg4";
  const auto all = withInformation(0);
  // Five records pass the rectangle and one information record is added. Record 2 is left out, so
  // record 4 stands at index 3 with its information right behind it.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[3], item(4, {0}));
  EXPECT_EQ(all[4], info);
  EXPECT_EQ(withInformation(1), (std::vector<ReadItem>{item(4, {0}), info}));
  // The window was given a pointer to this vector's data, so the change takes effect without
  // another terrava_selectLayer call.
  selection[kInfo] = 0;
  EXPECT_TRUE(withInformation(0).empty());
}

TEST_F(BackgroundRead, RoadLinksGiveTheirSpanForwardOrBackward) {
  const ReadItem forward = item(5, {2, 3, 4});
  const ReadItem backward = item(5, {4, 3, 2});
  ReadItem position = item(0, {});
  position.points = {conv.point(40 * 256, 40 * 256)};
  EXPECT_EQ(roadLinks({link(0x112)}), std::vector<ReadItem>{forward});
  // The top bit of the link number asks for the same link in the opposite direction, so the points
  // come back reversed.
  EXPECT_EQ(roadLinks({link(0x80000112)}), std::vector<ReadItem>{backward});
  // Link number 0 gives no item and no error, and the others follow in the order asked for, not in
  // the order of the elements.
  EXPECT_EQ(roadLinks({link(0), link(0x220), link(0x111)}),
            (std::vector<ReadItem>{position, item(5, {0, 1, 2})}));
  // A link of another sheet, and one named by its position.
  TerravaUniqueLinkID3 elsewhere = link(0x112);
  elsewhere.sheetIndex = static_cast<std::uint16_t>(sheet + 1);
  EXPECT_TRUE(roadLinks({elsewhere}).empty());
  TerravaUniqueLinkID3 byPosition = link(0x113, -1);
  const MapCoord inside = conv.point(100, 100);
  byPosition.x = inside.x, byPosition.y = inside.y;
  EXPECT_EQ(roadLinks({byPosition}), std::vector<ReadItem>{item(5, {4, 5, 6})});

  std::vector<std::uint8_t> buffer(kBuffer);
  auto* out = reinterpret_cast<TerravaBackground*>(buffer.data());
  // A level of -2 is refused only when a link is really looked at: with a count of 0 the same call
  // returns 0.
  const TerravaUniqueLinkID3 lower = link(0x112, -2);
  EXPECT_EQ(terrava_readBackgroundLayer(w, 0, &lower, 1, kBuffer, out, &state), 0);
  EXPECT_EQ(codeOf([&] { terrava_readBackgroundLayer(w, 1, &lower, 1, kBuffer, out, &state); }), 1088u);
  // A higher level is looked for along the sheet's chain, which stays on level 0 here.
  const TerravaUniqueLinkID3 higher = link(0x112, 1);
  EXPECT_EQ(codeOf([&] { terrava_readBackgroundLayer(w, 1, &higher, 1, kBuffer, out, &state); }), 1089u);
}

TEST_F(BackgroundRead, TheDetailLevelReadsLevelZeroAndIsPutBackAfterwards) {
  // The entry is set by hand because this disc has sheets on level 0 only.
  terrava::detail::MapWindowEntry& e = windowOf(w);
  e.level = -1;  // as selected on a map with detail sheets
  e.viewSet = 1;
  e.scaleFriction = 3;
  // Starts at 0, so the 1 expected afterwards can only come from the road-link read, which must
  // leave the window due for a fresh search.
  e.searchNeeded = 0;
  // Level 0 with view set 12 reads the third group, which this sheet lacks.
  EXPECT_EQ(roadLinks({link(0x112)}), std::vector<ReadItem>{});
  EXPECT_EQ(e.level, -1);
  EXPECT_EQ(e.viewSet, 1);
  EXPECT_EQ(e.scaleFriction, 3);
  EXPECT_EQ(e.searchNeeded, 1);
  EXPECT_EQ(e.roadLinksRequested, 0);
  EXPECT_EQ(e.roadLinkSearchDone[1], 0);
}

// Offset 999 lies beyond the last record, which ends at 70 + 22 = 92. In the second case the base
// of 5 moves the span 2 to 4 up to 7 to 9, past the shape's last point, 6.
TEST_F(BackgroundRead, RoadLinksThatNameNoShapeOrPointsOutsideItAreRefused) {
  struct Case {
    std::uint16_t v, base;
    const char* detail;
  } cases[] = {{999, 0, "no associated background record for the LinkID"},
               {idOf(5), 5, "road link beyond its shape"}};
  for (const Case& c : cases) {
    UnitSpec u = backgroundUnit();
    auto& element = std::get<RoadLinkBlockSpec>(u.layers[3].content).elements[0];
    element.v = c.v;
    element.w = c.base;
    const MapDisc damaged = oneSheetMap({{0, u}});
    // Taken before the handle is closed, because the new window on the damaged disc is to cover
    // the same area.
    const MapRectangle rect = windowOf(w).rect;
    terrava_close(h);
    h = open(damaged);
    w = terrava_defineWindow(h, rect);
    terrava_selectLevel(w, 0, 10);
    std::vector<std::uint8_t> buffer(kBuffer);
    const TerravaUniqueLinkID3 l = link(0x112);
    std::string detail;
    EXPECT_EQ(codeOf(
                  [&] {
                    terrava_readBackgroundLayer(w, 1, &l, 1, kBuffer,
                                                reinterpret_cast<TerravaBackground*>(buffer.data()), &state);
                  },
                  &detail),
              1049u);
    EXPECT_EQ(detail, c.detail);
  }
}

TEST_F(BackgroundRead, UnitsWithoutOutputDoNotCountTowardsTheUnitsOfACall) {
  // Four units, one record each in its own quarter (1 north-west, 2 north-east, 3 south-east,
  // 4 south-west); the read rectangle holds only the north-east one.
  std::vector<UnitEntrySpec> units;
  const std::pair<int, int> at[] = {{20, 100}, {100, 100}, {100, 20}, {20, 20}};
  for (std::uint16_t q = 1; q <= 4; ++q) {
    UnitSpec u;
    u.layers.push_back({kMain, kBackgroundLayer, std::vector<BackgroundSpec>{shape(q, {at[q - 1]})}});
    // The quarter number goes into the top four bits of the unit code: quarter 2 gives 0x2000.
    units.push_back({static_cast<std::uint16_t>(q << 12), u});
  }
  const MapDisc quarters = oneSheetMap(units);
  terrava_close(h);
  h = open(quarters);
  // The window covers the whole sheet, so all four units are pinned; only the corner rectangle
  // passed to the read narrows the output.
  const TerravaRect r = entryOf(h).sheets[sheet].rect;
  w = terrava_defineWindow(h, {r.west + (r.east - r.west) / 2, r.south + (r.north - r.south) / 2,
                               r.east - r.west, r.north - r.south});
  terrava_selectLevel(w, 0, 10);
  // With one unit allowed for each call, the north-east record can arrive in the first call only
  // if units that give nothing are not counted.
  terrava_setUnitReadMaxCount(h, 1);
  const MapCoord ne = conv.point(100 * 256, 100 * 256);
  MapRectangle corner{ne.x, ne.y, 2000, 2000};
  const auto calls = readAll(
      [&](void* b, unsigned long n) {
        return terrava_readBackgroundLayer(w, corner, n, static_cast<TerravaBackground*>(b), &state);
      },
      state);
  ASSERT_EQ(calls.size(), 1u);
  const auto items = decodeBackgrounds(calls[0]);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].a, 2);
  // Shows that the other three units were really pinned and passed over, not left out by the
  // search.
  EXPECT_EQ(unitsOf(h, w).size(), 4u);
}

// Answers that no sheet has route units and notes each question, so a test can see how often a
// sheet was asked about.
class CountingRouteSource : public TerravaRouteUnitSource {
 public:
  void routeUnitsOf(std::uint32_t sheet, std::uint8_t* count, SectorAddress*, std::uint32_t*) override {
    asked.push_back(sheet);
    *count = 0;
  }
  std::vector<std::uint32_t> asked;
};

TEST_F(BackgroundRead, WithoutRouteUnitsTheFirstGroupServesTheRouteUnitRead) {
  // Mode 0 reads through the route-unit list, list 1. Without a source the sheet's first group
  // fills it, so the result matches an ordinary read.
  EXPECT_EQ(roadLinks({link(0x112)}, 0), std::vector<ReadItem>{item(5, {2, 3, 4})});
  EXPECT_EQ(unitsOf(h, w, 1).size(), 1u);

  CountingRouteSource source;
  EXPECT_EQ(terrava_setRouteUnitSource(&source), nullptr);
  const MapRectangle rect = windowOf(w).rect;
  terrava_close(h);
  // A new handle starts with empty sheet indexes, so the counting begins with a sheet not yet
  // asked about.
  h = open(map);
  w = terrava_defineWindow(h, rect);
  terrava_selectLevel(w, 0, 10);
  terrava_selectLayer(w, kLayers, selection.data());
  EXPECT_EQ(roadLinks({link(0x112)}, 0), std::vector<ReadItem>{item(5, {2, 3, 4})});
  // Moving the window makes the next read search again, while the sheet's index keeps its recorded
  // answer. The source must therefore not be asked a second time.
  terrava_redefineWindow(w, {windowOf(w).rect.centerX + 2, windowOf(w).rect.centerY, windowOf(w).rect.width,
                             windowOf(w).rect.height});
  roadLinks({link(0x112)}, 0);
  EXPECT_EQ(source.asked, std::vector<std::uint32_t>{sheet});  // once per sheet
  EXPECT_EQ(terrava_setRouteUnitSource(nullptr), &source);
}

// Gives the same table for every sheet, which suits the one-sheet maps used here.
class TableRouteSource : public TerravaRouteUnitSource {
 public:
  explicit TableRouteSource(const RouteUnitTable& t) : table_(t) {}
  void routeUnitsOf(std::uint32_t, std::uint8_t* count, SectorAddress* table,
                    std::uint32_t* offset) override {
    *count = static_cast<std::uint8_t>(table_.units.size());
    *table = SectorAddress(table_.table.firstSector);
    *offset = table_.offset;
  }

 private:
  RouteUnitTable table_;
};

TEST_F(BackgroundRead, RouteUnitsNamedByTheRouteLibraryServeTheRouteUnitRead) {
  MapDisc routed = oneSheetMap({{0, backgroundUnit()}});
  // The route unit has its line on row 50 and the sheet's own unit on row 40, so the points show
  // which of the two was read.
  const RouteUnitTable table = writeRouteUnits(routed.disc, "route", {{0, backgroundUnit(50)}}, 16);
  TableRouteSource source(table);
  terrava_setRouteUnitSource(&source);
  const MapRectangle rect = windowOf(w).rect;
  terrava_close(h);
  h = open(routed);
  w = terrava_defineWindow(h, rect);
  terrava_selectLevel(w, 0, 10);
  terrava_selectLayer(w, kLayers, selection.data());
  const auto fromRoute = roadLinks({link(0x112)}, 0);
  const auto fromGroup = roadLinks({link(0x112)}, 1);
  // Taken out before the checks: the source is a local object, and a failing ASSERT would return
  // with the process still pointing at it.
  terrava_setRouteUnitSource(nullptr);
  EXPECT_EQ(fromRoute, std::vector<ReadItem>{item(5, {2, 3, 4}, 50)});
  EXPECT_EQ(fromGroup, std::vector<ReadItem>{item(5, {2, 3, 4})});
  const auto routeUnits = unitsOf(h, w, 1);
  ASSERT_EQ(routeUnits.size(), 1u);
  // The table counts 16-bit words, so an odd byte count is rounded up: 101 bytes are indexed as
  // 102.
  EXPECT_EQ(routeUnits[0]->indexEntry->size, table.units[0].byteCount + table.units[0].byteCount % 2);
  EXPECT_EQ(entryOf(h).unitIndexes[sheet]->routeUnitCount, 1);
}

TEST_F(BackgroundRead, ASourceInstalledAfterTheFirstReadIsAskedForSheetsAlreadyIndexed) {
  MapDisc routed = oneSheetMap({{0, backgroundUnit()}});
  const RouteUnitTable table = writeRouteUnits(routed.disc, "route", {{0, backgroundUnit(50)}}, 16);
  const MapRectangle rect = windowOf(w).rect;
  terrava_close(h);
  h = open(routed);
  w = terrava_defineWindow(h, rect);
  terrava_selectLevel(w, 0, 10);
  terrava_selectLayer(w, kLayers, selection.data());
  // Without a source the sheet has no route units: the first group serves.
  EXPECT_EQ(roadLinks({link(0x112)}, 0), std::vector<ReadItem>{item(5, {2, 3, 4})});
  // Makes sure the "no route units" answer was recorded; otherwise the rest would not show that
  // installing a source resets it.
  ASSERT_EQ(entryOf(h).unitIndexes[sheet]->routeUnitCount, 0);

  TableRouteSource source(table);
  terrava_setRouteUnitSource(&source);
  // The window moves a little, so its next read searches the same sheet again.
  const MapRectangle moved{rect.centerX + 2, rect.centerY, rect.width, rect.height};
  terrava_redefineWindow(w, moved);
  const auto fromRoute = roadLinks({link(0x112)}, 0);
  terrava_setRouteUnitSource(nullptr);
  EXPECT_EQ(fromRoute, std::vector<ReadItem>{item(5, {2, 3, 4}, 50)});
  EXPECT_EQ(entryOf(h).unitIndexes[sheet]->routeUnitCount, 1);
}

TEST_F(BackgroundRead, ADamagedRouteUnitTableIsRefusedAndAskedForAgain) {
  MapDisc routed = oneSheetMap({{0, backgroundUnit()}});
  RouteUnitTable table = writeRouteUnits(routed.disc, "route", {{0, backgroundUnit(50)}});
  // A size of 0xFFFF words: more than a unit's 16-bit layer offsets can address.
  routed.disc.writeBytesAt(table.table.byteAddress() + 6, std::vector<std::uint8_t>{0xFF, 0xFF});
  TableRouteSource source(table);
  terrava_setRouteUnitSource(&source);
  const MapRectangle rect = windowOf(w).rect;
  terrava_close(h);
  h = open(routed);
  w = terrava_defineWindow(h, rect);
  terrava_selectLevel(w, 0, 10);
  std::vector<std::uint8_t> buffer(kBuffer);
  const TerravaUniqueLinkID3 l = link(0x112);
  std::string detail;
  const auto code = codeOf(
      [&] {
        terrava_readBackgroundLayer(w, 1, &l, 0, kBuffer, reinterpret_cast<TerravaBackground*>(buffer.data()),
                                    &state);
      },
      &detail);
  terrava_setRouteUnitSource(nullptr);
  EXPECT_EQ(code, 1049u);
  EXPECT_EQ(detail, "route unit size");
  // Still "not asked", because the count is stored only after the whole table has been read. The
  // next search asks the source again.
  EXPECT_EQ(entryOf(h).unitIndexes[sheet]->routeUnitCount, 0xFF);
  // The request flag must be dropped on the failing path too, or later layer reads would go on
  // fetching route units.
  EXPECT_EQ(windowOf(w).routeUnitsRequested, 0);
}

}  // namespace
