// One object of one unit read outside the window machinery, and the view-set form of the point
// cover over sheets whose unit lists differ.

#include <cstring>
#include <thread>
#include <vector>

#include "unit_fixture.h"

using namespace discbuilder;

namespace {

// Every test starts from a map of two sheets, a window at view set 10 and a layer selection. Sheet
// (0, 0) has the full sample block and sheet (1, 0) a shortened one.
class SingleObject : public UnitFixture {
 protected:
  void SetUp() override {
    SheetBlockSpec one = sampleSheetBlock(30);
    // Only the first group stays, so view sets 11 and 12 find no unit list on this sheet.
    one.groups.resize(1);
    map = unitMap({{{0, 0}, sampleSheetBlock(1)}, {{1, 0}, one}});
    sheet = sheetAt(map, 0, 0);
    h = open(map);
    // The selection is indexed by layer number. Layers left at 0, such as kSampleInformation, are
    // not selected, and the refusal cases count on that.
    selection.assign(kSampleLayerCount, 0);
    selection[kSampleServices] = 1;
    selection[kSampleOptionSymbols] = 2;
    selection[kSampleOptionBackgrounds] = 1;
    w = window(h, 10, &selection);
    terrava_setDCForCLUTImage(w, &paletteDc, 0);
  }

  // Reads one object into buffer and returns the byte count of the call. A zuyou of 0xFFFF stands
  // for the fixture's sheet, so that number itself cannot be asked for through this helper.
  std::int32_t read(TerravaViewSet viewSet, std::uint16_t code, std::uint8_t layer, TerravaLayerFormat format,
                    std::uint16_t id, std::uint32_t bytes = sizeof buffer, std::uint16_t zuyou = 0xFFFF) {
    // Starting at 99 proves that the call wrote the level. When the call throws, the check below
    // is skipped because the exception leaves first.
    char level = 99;
    const std::int32_t n =
        terrava_readSingleObject(w, zuyou == 0xFFFF ? sheet : zuyou, viewSet, UnitCode(code), layer, format,
                                 id, level, bytes, reinterpret_cast<TerravaSingleObject*>(buffer));
    EXPECT_EQ(level, 0);
    return n;
  }
  // Copies the value out with memcpy, so an offset needs no alignment for T and no pointer of
  // another type is read through.
  template <class T>
  T at(std::size_t offset) const {
    T v;
    std::memcpy(&v, buffer + offset, sizeof v);
    return v;
  }
  // Builds the block again with the argument SetUp used for sheet (0, 0), so the expectations
  // match the disc only while sampleSheetBlock gives the same block for the same argument. The
  // index k counts within the first group.
  const UnitSpec unitSpec(int k) const { return sampleSheetBlock(1).groups[0][k].unit; }

  MapDisc map;
  std::uint16_t sheet = 0;
  std::int16_t h = -1, w = -1;
  std::vector<std::uint8_t> selection;
  std::uint8_t buffer[4096];
};

// Returns a reference into the layers passed in, so the caller must keep the unit alive, as the
// tests do with a local copy. T must be the type that the layer holds.
template <class T>
const T& contentOf(const std::vector<LayerSpec>& layers, std::uint8_t number) {
  for (const auto& l : layers) {
    if (l.number == number) return std::get<T>(l.content);
  }
  throw std::out_of_range("layer");
}

TEST_F(SingleObject, EachFormatWritesItsObject) {
  const UnitSpec u = unitSpec(1);  // code 0x2000
  const auto& symbols = contentOf<std::vector<SymbolSpec>>(u.layers, kSampleSymbols);
  // Ten bytes: the byte at 0, one at 1 that is not checked, three 16-bit values at 2, 4 and 6, and
  // two single bytes at 8 and 9.
  ASSERT_EQ(read(10, 0x2000, kSampleSymbols, 0, 0), 10);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(at<std::uint16_t>(2), symbols[0].values[0]);
  EXPECT_EQ(at<std::uint16_t>(4), symbols[0].values[1]);
  EXPECT_EQ(at<std::uint16_t>(6), symbols[0].values[2]);
  EXPECT_EQ(buffer[8], symbols[0].bytes[0]);
  EXPECT_EQ(buffer[9], symbols[0].bytes[1]);

  const SymbolSpec& text = symbols[1];
  // The second symbol answers to id 10, so ids are not list positions. Its length is 21 fixed
  // bytes plus the text, whose size stands in byte 20; no terminator is counted, hence the
  // explicit length when the string is built below.
  ASSERT_EQ(read(10, 0x2000, kSampleSymbols, 0, 10), static_cast<std::int32_t>(21 + text.text.size()));
  EXPECT_EQ(buffer[0], 0x40);
  EXPECT_EQ(buffer[1], text.sort);
  EXPECT_EQ(buffer[20], text.text.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 21), text.text.size()), text.text);
  // The object carries converted map coordinates, so the spec's x and y go through the same
  // conversion before they are compared.
  const terrava::detail::UnitConversion conv = conversion(entryOf(h), sheet);
  EXPECT_EQ(at<std::int32_t>(4), conv.point(text.x, text.y).x);
  EXPECT_EQ(at<std::int32_t>(8), conv.point(text.x, text.y).y);

  const auto& backgrounds = contentOf<std::vector<BackgroundSpec>>(u.layers, kSampleBackgrounds);
  const auto points = backgrounds[0].points();
  // Eight header bytes, then two 32-bit coordinates for each point: three points would give 8 + 24
  // = 32.
  ASSERT_EQ(read(10, 0x2000, kSampleBackgrounds, 1, 0), static_cast<std::int32_t>(8 + 8 * points.size()));
  EXPECT_EQ(buffer[0], backgrounds[0].a);
  EXPECT_EQ(at<std::uint16_t>(4), points.size());
  EXPECT_EQ(at<std::int32_t>(8), conv.point(points[0].first, points[0].second).x);

  const auto& services = contentOf<std::vector<ServiceSpec>>(u.layers, kSampleServices);
  ASSERT_EQ(read(10, 0x2000, kSampleServices, 3, 6), static_cast<std::int32_t>(17 + services[0].name.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 17), buffer[16]), services[0].name);
  // The second service has no name to add, so its size is fixed: the two 16-bit values at 16 and
  // 18 end it at 20.
  ASSERT_EQ(read(10, 0x2000, kSampleServices, 3, 22), 20);
  EXPECT_EQ(buffer[0], services[1].sort);
  EXPECT_EQ(at<std::uint16_t>(16), services[1].p);
  EXPECT_EQ(at<std::uint16_t>(18), services[1].q);

  // Option layers: the second symbol layer (selection 2) and a listed background layer (1).
  const auto& option = contentOf<std::vector<SymbolSpec>>(u.layers, kSampleOptionSymbols);
  EXPECT_EQ(read(10, 0x2000, kSampleOptionSymbols, 6, 0), 10);
  EXPECT_EQ(at<std::uint16_t>(2), option[0].values[0]);
  const auto& optionBackgrounds = contentOf<std::vector<BackgroundSpec>>(u.layers, kSampleOptionBackgrounds);
  EXPECT_EQ(read(10, 0x2000, kSampleOptionBackgrounds, 7, 0),
            static_cast<std::int32_t>(8 + 8 * optionBackgrounds[0].points().size()));

  // The unit stays cached, unpinned, at the front of the least-recently-used list.
  Entry& e = entryOf(h);
  ASSERT_FALSE(e.lru.empty());
  // Entry 1 of the first group is code 0x2000, the unit that all the reads above went to.
  EXPECT_EQ(e.lru.head->unit, e.unitIndexes[sheet]->groups[0].entries[1]->unit);
  EXPECT_EQ(e.lru.head->unit->pinCount, 0);
}

// One refused read and the error code it must give. The name becomes the test's suffix, and bytes
// is the size told to the call, not the size of the array behind it.
struct RefusalCase {
  const char* name;
  TerravaViewSet viewSet;
  std::uint16_t code;
  std::uint8_t layer;
  TerravaLayerFormat format;
  std::uint16_t id;
  std::uint32_t bytes;
  std::uint32_t error;
};

class SingleObjectRefusals : public SingleObject, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SingleObjectRefusals, ThrowTheirCode) {
  const RefusalCase& c = GetParam();
  // The exception passes through read, and codeOf turns it into its number.
  EXPECT_EQ(codeOf([&] { read(c.viewSet, c.code, c.layer, c.format, c.id, c.bytes); }), c.error);
  // The stream lock was released on the way out.
  std::thread other([&] {
    // The attempt is made from a second thread because the thread that called read could not tell:
    // trying a std::mutex it already holds is undefined, and a recursive one would let it in
    // again.
    std::unique_lock lock(entryOf(h).streamLock, std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
  });
  other.join();
}

// Some rows must pass one check to reach the next. NoSuchServiceLayer names a selected layer, so
// it gets past 1068 and fails with 1077; BufferTooShort offers 8 bytes, which hold the header of a
// background but none of its points.
INSTANTIATE_TEST_SUITE_P(
    Unit, SingleObjectRefusals,
    ::testing::Values(RefusalCase{"FormatTwo", 10, 0x1000, kSampleServices, 2, 0, 4096, 1079},
                      RefusalCase{"ViewSetFour", 4, 0x1000, 0, 0, 0, 4096, 1013},
                      RefusalCase{"OptionLayerNotSelected", 10, 0x1000, kSampleInformation, 3, 0, 4096, 1068},
                      RefusalCase{"LayerBeyondSelection", 10, 0x1000, 200, 6, 0, 4096, 1068},
                      RefusalCase{"NoSuchUnit", 10, 0x1100, 0, 0, 0, 4096, 1075},
                      RefusalCase{"WrongMainLayer", 10, 0x1000, 5, 0, 0, 4096, 1077},
                      RefusalCase{"NoSuchServiceLayer", 10, 0x1000, kSampleOptionSymbols, 3, 6, 4096, 1077},
                      RefusalCase{"NoSuchObject", 10, 0x1000, 0, 0, 3, 4096, 1076},
                      RefusalCase{"BufferTooShort", 10, 0x1000, kSampleBackgrounds, 1, 0, 8, 1044}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleObject, SheetsAndGroupsThatAreNotThere) {
  char level;
  auto* out = reinterpret_cast<TerravaSingleObject*>(buffer);
  std::string detail;
  EXPECT_EQ(
      codeOf([&] { terrava_readSingleObject(w, 0xFFF0, 10, UnitCode(0), 0, 0, 0, level, 64, out); }, &detail),
      1073u);
  EXPECT_EQ(detail, "readSingleObject");
  // No window 63 was defined, so the window number is refused although the sheet exists.
  EXPECT_EQ(codeOf([&] { terrava_readSingleObject(63, sheet, 10, UnitCode(0), 0, 0, 0, level, 64, out); }),
            1026u);
  // The second sheet has one group only.
  const std::uint16_t oneGroup = sheetAt(map, 1, 0);
  // View set 12 needs the third group. The two reads after it show that neither the sheet nor the
  // view set is at fault alone: 10 works here, and 12 works on the full sheet.
  EXPECT_EQ(codeOf([&] { read(12, 0, 0, 0, 0, 64, oneGroup); }), 1074u);
  EXPECT_EQ(read(10, 0x3000, 0, 0, 0, 64, oneGroup), 10);
  EXPECT_EQ(read(12, 0, 0, 0, 0, 64), 10);
}

TEST_F(SingleObject, GroupThreeShiftsTextOffsetsByTheScaleFriction) {
  SheetBlockSpec block = sampleSheetBlock(8);
  block.scaleFrictionFlag = 1;
  // The map, handle and window of SetUp are replaced, but sheet keeps its number, so cell (0, 0)
  // must have the same number in this map.
  map = unitMap({{{0, 0}, block}});
  h = open(map);
  w = window(h, 12, &selection);
  terrava_setDCForCLUTImage(w, &paletteDc, 0);
  Entry& e = entryOf(h);
  const std::uint8_t friction = terrava::detail::getScaleFrictionFor0BC(h, e);
  // With a friction of 0 the shifted and unshifted offsets would be equal and the test would prove
  // nothing.
  ASSERT_GT(friction, 0);
  const auto& symbols = contentOf<std::vector<SymbolSpec>>(block.groups[2][0].unit.layers, kSampleSymbols);
  const SymbolSpec& text = symbols[1];
  const terrava::detail::UnitConversion conv = conversion(e, sheet);
  // Looks at buffer when it is called, so it must follow the read it is meant to check.
  auto offsetX = [&] { return at<std::int32_t>(12); };
  ASSERT_GT(read(12, 0, kSampleSymbols, 0, 10), 21);
  // The offset is scaled and made an integer first and shifted after that: 13 with a friction of 1
  // gives 6.
  EXPECT_EQ(offsetX(), terrava::detail::UnitConversion::trunc(text.dx * conv.scaleX) >> friction);
  // Groups 1 and 2 read without the shift.
  const auto& second = contentOf<std::vector<SymbolSpec>>(block.groups[1][0].unit.layers, kSampleSymbols);
  ASSERT_GT(read(11, 0, kSampleSymbols, 0, 10), 21);
  EXPECT_EQ(offsetX(), terrava::detail::UnitConversion::trunc(second[1].dx * conv.scaleX));
}

class CoverPointsViewSet : public SingleObject {
 protected:
  // Gives the point a quarter of the way in from the west and south edges: a sheet from 0 to 400
  // gives 100. This keeps it off the sheet's borders.
  MapCoord centreOf(int column, int row) {
    const TerravaRect& r = entryOf(h).sheets[sheetAt(map, column, row)].rect;
    return {r.west + (r.east - r.west) / 4, r.south + (r.north - r.south) / 4};
  }
};

TEST_F(CoverPointsViewSet, ChoosesTheViewSetWhoseListsCover) {
  // A sheet with all three lists keeps the view set it started from. Sheet (1, 0) falls back to 10
  // from both 12 and 3, and the empty block answers 12 even from 3.
  struct Case {
    int column, row;
    TerravaViewSet start;
    TerravaViewSet want;
  };
  // Sheet (0, 0) has three lists, (1, 0) only the first, (0, 1) an empty block.
  for (const Case& c :
       {Case{0, 0, 12, 12}, Case{0, 0, 3, 3}, Case{0, 0, 11, 11}, Case{0, 0, 2, 2}, Case{0, 0, 10, 10},
        Case{0, 0, 4, 4}, Case{1, 0, 12, 10}, Case{1, 0, 3, 10}, Case{0, 1, 3, 12}}) {
    SCOPED_TRACE(testing::Message() << c.column << "," << c.row << " from " << c.start);
    const MapCoord p = centreOf(c.column, c.row);
    char level = 9;
    TerravaViewSet viewSet = 99;
    ASSERT_EQ(terrava_coverPoints(h, 1, &p, 0, c.start, level, viewSet), 1);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(viewSet, c.want);
  }
  // Two points: the lower view set of the second one wins at the same level.
  const MapCoord both[2] = {centreOf(0, 0), centreOf(1, 0)};
  char level = 9;
  TerravaViewSet viewSet = 99;
  ASSERT_EQ(terrava_coverPoints(h, 2, both, 0, 12, level, viewSet), 1);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(viewSet, 10);

  // Without points the call still returns 1, but with level -1 and view set 12, whatever the start
  // of 3 asked for.
  ASSERT_EQ(terrava_coverPoints(h, 0, both, 0, 3, level, viewSet), 1);
  EXPECT_EQ(level, -1);
  EXPECT_EQ(viewSet, 12);
}

// An answer of 0 is not an error and must leave level and view set as the caller set them, here 5
// and 7. A bad map handle throws instead.
TEST_F(CoverPointsViewSet, MapWithoutSheetsAnswersZeroAndLeavesTheOutputs) {
  MapDiscSpec s = recipe(2);
  s.writeSheets = false;
  const std::int16_t bare = open(buildMapDisc(s));
  const MapCoord p{};
  char level = 5;
  TerravaViewSet viewSet = 7;
  EXPECT_EQ(terrava_coverPoints(bare, 1, &p, 0, 12, level, viewSet), 0);
  EXPECT_EQ(level, 5);
  EXPECT_EQ(viewSet, 7);
  EXPECT_EQ(codeOf([&] { terrava_coverPoints(-1, 1, &p, 0, 12, level, viewSet); }), 1025u);
}

}  // namespace
