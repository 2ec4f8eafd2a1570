// Symbol, symbol-and-information, service and colour-table image reads, and the nearest
// character symbol, over units whose records the test writes.

#include "layer_read_fixture.h"

using namespace discbuilder;

namespace {

// Layer numbers index the selection array. kLayers is its length, one above the highest number, so
// selection[kServices] is still in range.
enum : std::uint8_t { kMain = 3, kOption = 5, kInfo = 6, kServices = 7, kLayers = 8 };

// plainItem spells out the same values and bytes, so a change here needs the same change there.
SymbolSpec plain() {
  SymbolSpec s;
  s.values = {1, 2, 3};
  s.bytes = {4, 5};
  return s;
}
// The two offsets have opposite signs, so a lost sign shows up. expectChar repeats the 100 and
// -100 and has to follow them.
SymbolSpec character(std::uint8_t sort, std::uint16_t x, std::uint16_t y, std::string text) {
  SymbolSpec s;
  s.sort = sort;
  s.x = x;
  s.y = y;
  s.dx = 100;
  s.dy = -100;
  s.text = std::move(text);
  return s;
}
InformationSpec named(std::string name) { return {0, 0, 0, std::move(name)}; }

// Main layer: a plain symbol, A on the read rectangle's north-east corner, B outside it, C with
// information; option layer: D with information; digits-only and user-defined texts beside A.
UnitSpec symbolUnit() {
  UnitSpec u;
  // The order ties these symbols to the main information records below: the plain symbol takes i0,
  // A takes i1, B takes i2 although it is not delivered, and C, the fourth, takes the record with
  // 0x0102. A symbol inserted before C would shift that. Sort 0x21 goes with delivered
  // information; A has sort 1, so i1 stays out of the results.
  u.layers.push_back(
      {kMain, kSymbolLayer,
       std::vector<SymbolSpec>{plain(), character(1, 16384, 16384, "\x82\xa0\x81\x40\x82\xa2 "),
                               character(1, 30000, 30000, "OUT"), character(0x21, 8000, 8000, "C\x81\x62"),
                               character(1, 12000, 12000, "123"), character(1, 12000, 12001, "\xF0\x40")}});
  u.layers.push_back(
      {kOption, kOptionSymbolLayer, std::vector<SymbolSpec>{character(0x21, 8000, 9000, "D")}});
  u.layers.push_back(
      {kInfo, kInformationLayer,
       InformationTableSpec{{{kMain, {named("i0"), named("i1"), named("i2"), {1, 0x0102, 0x0304, ""}}},
                             {kOption, {named("dinfo")}}}}});
  ServiceSpec in;
  in.x = in.y = 8000;
  in.a = 1, in.b = 2, in.c = 3;
  in.name = "S1";
  // At 30000 this service lies beyond the rectangle's corner at 16384 on both axes, so the service
  // test expects it to be absent.
  ServiceSpec out;
  out.sort = 4;
  out.x = out.y = 30000;
  out.p = 7, out.q = 8;
  u.layers.push_back({kServices, kServiceLayer, std::vector<ServiceSpec>{in, out}});
  return u;
}

class SymbolRead : public LayerReadFixture {
 protected:
  void SetUp() override {
    map = oneSheetMap({{0, symbolUnit()}});
    h = open(map);
    sheet = sheetAt(map, 0, 0);
    conv = conversion(entryOf(h), sheet);
    // The main layer's entry stays 0, and the tests still expect that layer to be delivered: the
    // selection decides about the option, information and service layers.
    selection.assign(kLayers, 0);
    selection[kOption] = selection[kInfo] = selection[kServices] = 1;
    // The window ends exactly at A's anchor.
    a = conv.point(16384, 16384);
    // A rectangle is a centre with a width and a height. Half of 1000000 is 500000, so the east
    // edge is a.x - 500000 + 500000 = a.x, and the north edge meets a.y in the same way.
    rect = {a.x - 500000, a.y - 500000, 1000000, 1000000};
    w = terrava_defineWindow(h, rect);
    terrava_selectLevel(w, 0, 10);
    // The window works on this vector's own storage: tests later write to selection and expect the
    // next call to see it without selecting again. The vector must therefore not be resized while
    // the window is in use.
    terrava_selectLayer(w, kLayers, selection.data());
  }
  // Computes the item with the same conversion the reader uses. The offset is made an integer
  // first and shifted afterwards, and the order matters for negative values: -9 >> 3 gives -2,
  // where a division by 8 would give -1.
  ReadItem expectChar(std::uint8_t sort, std::uint16_t x, std::uint16_t y, const std::string& text,
                      int shift = 0) {
    ReadItem i = ReadItem::of(ReadItem::Character);
    i.sort = sort;
    const MapCoord p = conv.point(x, y);
    i.x = p.x, i.y = p.y;
    i.offsetX = terrava::detail::UnitConversion::trunc(100 * conv.scaleX) >> shift;
    i.offsetY = terrava::detail::UnitConversion::trunc(-100 * conv.scaleY) >> shift;
    i.text = text;
    return i;
  }
  // Stands in front of the items of each delivered layer and carries nothing but the layer number.
  static ReadItem marker(std::uint8_t layer) {
    ReadItem i;
    i.layer = layer;
    return i;
  }
  static ReadItem plainItem() {
    ReadItem i = ReadItem::of(ReadItem::Plain);
    i.values[0] = 1, i.values[1] = 2, i.values[2] = 3;
    i.bytes[0] = 4, i.bytes[1] = 5;
    return i;
  }
  static ReadItem info(std::string name) {
    ReadItem i = ReadItem::of(ReadItem::Information);
    i.text = std::move(name);
    return i;
  }
  // Starts a read and lets readAll carry it on through state until all pieces are joined, so the
  // result does not depend on where a buffer ended. Without withRect the window's own rectangle
  // applies; SetUp defined the window with rect, so both forms must agree.
  std::vector<ReadItem> symbols(bool withRect = false) {
    return decodeSymbols(joined(readAll(
        [&](void* b, unsigned long n) {
          return withRect ? terrava_readSymbolLayer(w, rect, n, static_cast<TerravaSymbol*>(b), &state)
                          : terrava_readSymbolLayer(w, n, static_cast<TerravaSymbol*>(b), &state);
        },
        state)));
  }
  // The int in second place and the buffer's pointer type pick the overload that puts information
  // after its symbol. A nonzero only drops the symbols that have none.
  std::vector<ReadItem> withInformation(int only) {
    return decodeSymbols(joined(readAll(
                             [&](void* b, unsigned long n) {
                               return terrava_readSymbolLayer(
                                   w, only, n, static_cast<TerravaSymbolAndInformation2*>(b), &state);
                             },
                             state)),
                         true);
  }

  MapDisc map;
  std::int16_t h = -1, w = -1;
  std::uint16_t sheet = 0;
  terrava::detail::UnitConversion conv;
  std::vector<std::uint8_t> selection;
  MapCoord a;
  MapRectangle rect;
  // Holds the position of a running read, which terrava_readWithState continues; each new read
  // starts it afresh.
  TerravaReadState state;
};

TEST_F(SymbolRead, DeliversPlainSymbolsAlwaysAndCharacterSymbolsInsideTheRectangle) {
  // A lies exactly on the corner and counts as inside. Its text comes back byte for byte, with the
  // trailing space that the nearest-symbol search removes.
  const std::vector<ReadItem> want = {marker(kMain),
                                      plainItem(),
                                      expectChar(1, 16384, 16384, "\x82\xa0\x81\x40\x82\xa2 "),
                                      expectChar(0x21, 8000, 8000, "C\x81\x62"),
                                      expectChar(1, 12000, 12000, "123"),
                                      expectChar(1, 12000, 12001, "\xF0\x40"),
                                      marker(kOption),
                                      expectChar(0x21, 8000, 9000, "D")};
  EXPECT_EQ(symbols(), want);
  EXPECT_EQ(symbols(true), want);
  // Without the selection, no option layer.
  terrava_selectLayer(w, 0, nullptr);
  auto plainOnly = symbols();
  // The first six items are the main layer's marker and its five symbols; the two left off belong
  // to the option layer.
  EXPECT_EQ(plainOnly, std::vector<ReadItem>(want.begin(), want.begin() + 6));
}

TEST_F(SymbolRead, TheDetailViewSetsShiftTheOffsetsByTheWindowsFriction) {
  terrava_selectLevel(w, 0, 1);
  // A friction of 3 divides the offsets by 8, so the shift passed to expectChar below has to be
  // the same 3.
  ASSERT_EQ(windowOf(w).scaleFriction, 3);
  const auto got = symbols();
  ASSERT_GE(got.size(), 3u);
  // Index 2 is A: the layer marker and the plain symbol come before it.
  EXPECT_EQ(got[2], expectChar(1, 16384, 16384, "\x82\xa0\x81\x40\x82\xa2 ", 3));
  EXPECT_LT(got[2].offsetY, 0);
}

TEST_F(SymbolRead, InformationFollowsItsSymbolAndOnlyWithInformationDropsTheRest) {
  ReadItem pair = info("");
  pair.sort = 1;
  pair.p = 0x0102, pair.q = 0x0304;
  // Main records take the group's records one by one; option records only when flagged.
  const std::vector<ReadItem> all = {marker(kMain),
                                     plainItem(),
                                     expectChar(1, 16384, 16384, "\x82\xa0\x81\x40\x82\xa2 "),
                                     expectChar(0x21, 8000, 8000, "C\x81\x62"),
                                     pair,
                                     expectChar(1, 12000, 12000, "123"),
                                     expectChar(1, 12000, 12001, "\xF0\x40"),
                                     marker(kOption),
                                     expectChar(0x21, 8000, 9000, "D"),
                                     info("dinfo")};
  EXPECT_EQ(withInformation(0), all);
  // all[3] is C and all[8] is D, the two symbols with information. The layer markers stay in the
  // filtered result.
  const std::vector<ReadItem> flagged = {marker(kMain), all[3], pair, marker(kOption), all[8], info("dinfo")};
  EXPECT_EQ(withInformation(1), flagged);
  // Without the information table's layer selected, only the marker of the main layer.
  selection[kInfo] = 0;
  EXPECT_EQ(withInformation(0), std::vector<ReadItem>{marker(kMain)});
}

TEST_F(SymbolRead, ServicesNeedASelectionAndComeFromTheRectangle) {
  std::vector<std::uint8_t> buffer(kBuffer);
  auto* out = reinterpret_cast<TerravaService*>(buffer.data());
  const long n = terrava_readServiceLayer(w, kBuffer, out, &state);
  ReadItem s = ReadItem::of(ReadItem::Service);
  const MapCoord p = conv.point(8000, 8000);
  s.x = p.x, s.y = p.y, s.a = 1, s.b = 2, s.c = 3, s.text = "S1";
  // The return value is the number of bytes written, so only the first n bytes of the buffer are
  // decoded.
  EXPECT_EQ(decodeServices({buffer.begin(), buffer.begin() + n}),
            (std::vector<ReadItem>{marker(kServices), s}));
  // Everything fitted into the first buffer, so continuing the read yields 0 bytes.
  EXPECT_EQ(terrava_readWithState(&state, kBuffer, buffer.data()), 0);

  terrava_selectLayer(w, 0, nullptr);
  std::string detail;
  EXPECT_EQ(codeOf([&] { terrava_readServiceLayer(w, kBuffer, out, &state); }, &detail), 1068u);
  EXPECT_EQ(detail, "readServiceLayer");
}

TEST_F(SymbolRead, NearestCharacterSymbolSkipsDigitsAndUserCharactersAndCleansTheText) {
  TerravaSymbol result;
  // Nearest to the digits-only and user-defined texts: A is the nearest candidate left.
  EXPECT_EQ(terrava_findNearestCharSymbol(w, conv.point(13000, 13000), 0, result), 1);
  EXPECT_EQ(result.bytes[0], 0x40);
  EXPECT_EQ(getAt<std::int32_t>(result.bytes, 4), a.x);
  // Byte 20 holds the text's length and the text starts at byte 21. A's seven bytes shrink to
  // four: the pair 81 40 and the trailing space are gone.
  EXPECT_EQ(result.bytes[20], 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.bytes) + 21, 4), "\x82\xa0\x82\xa2");
  // Layer 0 never looks at option layers; the option layer's number finds D.
  EXPECT_EQ(terrava_findNearestCharSymbol(w, conv.point(8000, 9000), 0, result), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.bytes) + 21, result.bytes[20]), "C\x81\x5B");
  EXPECT_EQ(terrava_findNearestCharSymbol(w, conv.point(0, 0), kOption, result), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.bytes) + 21, result.bytes[20]), "D");
  selection[kOption] = 0;
  EXPECT_EQ(terrava_findNearestCharSymbol(w, conv.point(0, 0), kOption, result), 0);
  EXPECT_EQ(codeOf([&] { terrava_findNearestCharSymbol(62, {}, 0, result); }), 1026u);
}

// Three texts at one anchor: two in the unit the window looks at first, one in the next. The
// first of equal distances stays.
TEST_F(SymbolRead, NearestCharacterSymbolKeepsTheFirstOfEqualDistances) {
  UnitSpec single, pair;
  single.layers.push_back({kMain, kSymbolLayer, std::vector<SymbolSpec>{character(1, 20000, 20000, "G")}});
  pair.layers.push_back(
      {kMain, kSymbolLayer,
       std::vector<SymbolSpec>{character(1, 20000, 20000, "E"), character(1, 20000, 20000, "F")}});
  // Both units share the code 0x2000 and one group, with the single text as entry 0 and the pair
  // as entry 1.
  const MapDisc tie = oneSheetMap({{0x2000, single}, {0x2000, pair}});
  const std::int16_t ht = open(tie);
  const std::uint16_t tieSheet = sheetAt(tie, 0, 0);
  const std::int16_t wt = sheetWindow(ht, tieSheet, 10);
  const MapCoord at = conversion(entryOf(ht), tieSheet).point(20000, 20000);
  TerravaSymbol result;
  ASSERT_EQ(terrava_findNearestCharSymbol(wt, at, 0, result), 1);
  // The window's list runs from the unit pinned last: the pair's unit is looked at first.
  ASSERT_EQ(unitsOf(ht, wt).size(), 2u);
  ASSERT_EQ(unitsOf(ht, wt)[0]->indexEntry, entryOf(ht).unitIndexes[tieSheet]->groups[0].entries[1].get());
  // The search meets E, F and then G, all at distance zero. Replacing the result on a tie would
  // end with G.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.bytes) + 21, result.bytes[20]), "E");
}

// The callback's parameters leave no room for a context, so its counters are globals that a test
// must reset before each read.
int gFrames = 0;
int gStopAt = 0;
MapRectangle gLast;
int countFrames(MapRectangle& r, const ImageFrame* frame, std::uint16_t width, std::uint16_t height) {
  gLast = r;
  EXPECT_EQ(width, frame->width);
  EXPECT_EQ(height, frame->height);
  // The count is raised before the comparison, so it is at least 1 and a gStopAt of 0 lets the
  // read run to its end. Returning 0 stops it.
  return ++gFrames == gStopAt ? 0 : 1;
}

TEST_F(SymbolRead, ColourTableImagesAreReportedFrameByFrameUntilTheCallbackStops) {
  const MapDisc images = unitMap({{{0, 0}, sampleSheetBlock(1)}});
  const std::int16_t hi = open(images);
  const std::int16_t wi = sheetWindow(hi, sheetAt(images, 0, 0), 10);
  terrava_setDCForCLUTImage(wi, &paletteDc, 0);
  gFrames = 0;
  gStopAt = 0;
  EXPECT_EQ(terrava_readCLUTImageLayer(wi, countFrames), 8);  // two frames in each of four units
  const ImageFrame& last = unitsOf(hi, wi).back()->frames.back();
  EXPECT_EQ(gLast.width, last.rect.east - last.rect.west);
  // The callback gets a centre and a width, while the frame stores its edges; the centre is the
  // west edge plus half the width, rounded down.
  EXPECT_EQ(gLast.centerX, last.rect.west + gLast.width / 2);
  gFrames = 0;
  gStopAt = 1;
  // A stopped read returns -1 instead of the number of frames, so the callback's own count shows
  // where it ended.
  EXPECT_EQ(terrava_readCLUTImageLayer(wi, countFrames), -1);
  EXPECT_EQ(gFrames, 1);
  EXPECT_EQ(codeOf([&] { terrava_readCLUTImageLayer(62, countFrames); }), 1026u);
}

}  // namespace
