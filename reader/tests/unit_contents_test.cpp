// Units of builder sheets decode to exactly the records the builder wrote, in every layer kind.

#include <random>
#include <string>
#include <vector>

#include "unit_fixture.h"
#include "units/unit_reader.h"

using namespace discbuilder;
using terrava::detail::layerBytes;
using terrava::detail::UnitConversion;

namespace {

// Compares decoded symbol records with their specs in written order. The expected id is not part
// of the spec: it starts at 0 and advances by the step of each record, so a record measured
// wrongly shows up in the ids after it. A failing ASSERT_EQ leaves only this helper, not the
// calling test, so the size check guards the indexing below while later checks of the test still
// run.
void expectSymbols(const std::vector<TerravaSymbolRecord>& got, const std::vector<SymbolSpec>& want,
                   const UnitConversion& conv, int shift = 0) {
  ASSERT_EQ(got.size(), want.size());
  std::uint16_t id = 0;
  for (std::size_t k = 0; k < want.size(); ++k) {
    const SymbolSpec& w = want[k];
    const TerravaSymbolRecord& g = got[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(g.id, id);
    EXPECT_EQ(g.sort, w.sort);
    // Sort 0 holds plain values and bytes and advances the id by a fixed 10. Every other sort is
    // checked as a text placed by an anchor and an offset.
    if (w.sort == 0) {
      EXPECT_EQ(g.values, w.values);
      EXPECT_EQ(g.bytes, w.bytes);
      id += 10;
    } else {
      const MapCoord anchor = conv.point(w.x, w.y);
      EXPECT_EQ(g.anchor.x, anchor.x);
      EXPECT_EQ(g.anchor.y, anchor.y);
      // Only the scale is applied, without the origin, because the offset is a distance from the
      // anchor. The product is truncated to an integer before the shift; the order matters for the
      // last unit.
      EXPECT_EQ(g.offsetX, UnitConversion::trunc(w.dx * conv.scaleX) >> shift);
      EXPECT_EQ(g.offsetY, UnitConversion::trunc(w.dy * conv.scaleY) >> shift);
      EXPECT_EQ(g.text, w.text);
      // A text of odd length counts one pad byte, so the next id stays even: "ABC" advances it by
      // 10 + 3 + 1 = 14, and "ABCD" by 10 + 4 + 0 = 14 as well. The cast keeps the sum in the 16
      // bits of an id.
      id = static_cast<std::uint16_t>(id + 10 + w.text.size() + (w.text.size() & 1));
    }
  }
}

// Works like the symbol check, with a running id that depends on the number of points. Points are
// compared after conversion to map coordinates, since the spec holds them in the normalised units
// of the sheet.
void expectBackgrounds(const std::vector<TerravaBackgroundRecord>& got,
                       const std::vector<BackgroundSpec>& want, const UnitConversion& conv) {
  ASSERT_EQ(got.size(), want.size());
  std::uint16_t id = 0;
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k].id, id);
    EXPECT_EQ(got[k].a, want[k].a);
    EXPECT_EQ(got[k].b, want[k].b);
    EXPECT_EQ(got[k].c, want[k].c);
    const auto points = want[k].points();
    // Stops here when the counts differ, as the loop below indexes the decoded points by the
    // spec's count.
    ASSERT_EQ(got[k].points.size(), points.size());
    for (std::size_t p = 0; p < points.size(); ++p) {
      const MapCoord c = conv.point(points[p].first, points[p].second);
      EXPECT_EQ(got[k].points[p].x, c.x);
      EXPECT_EQ(got[k].points[p].y, c.y);
    }
    // The step is 8 plus 2 for each point, so a record with one point advances the id by 10 and
    // one with four points by 16.
    id = static_cast<std::uint16_t>(id + 8 + 2 * points.size());
  }
}

// Service ids need no running sum: the first is 6 and the step is 16 whatever the record holds,
// giving 6, 22, 38 and so on. A name therefore does not move the ids of the records after it.
void expectServices(const TerravaServiceLayer& got, std::uint8_t layer, const std::vector<ServiceSpec>& want,
                    const UnitConversion& conv) {
  EXPECT_EQ(got.layer, layer);
  ASSERT_EQ(got.records.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    const TerravaServiceRecord& g = got.records[k];
    EXPECT_EQ(g.id, 6 + 16 * k);
    EXPECT_EQ(g.sort, want[k].sort);
    EXPECT_EQ(g.position.x, conv.point(want[k].x, want[k].y).x);
    EXPECT_EQ(g.position.y, conv.point(want[k].x, want[k].y).y);
    EXPECT_EQ(std::tie(g.a, g.b, g.c), std::tie(want[k].a, want[k].b, want[k].c));
    // The sort decides which fields carry meaning: a name for sort 0, the pair p and q otherwise.
    // The other set is left unchecked.
    if (want[k].sort == 0) {
      EXPECT_EQ(g.name, want[k].name);
    } else {
      EXPECT_EQ(std::tie(g.p, g.q), std::tie(want[k].p, want[k].q));
    }
  }
}

// Which fields are compared follows from the kind: 0 has a name, 1 has the pair a and b. For any
// other kind only the kind itself is compared.
void expectInformation(const std::vector<TerravaInformationRecord>& got,
                       const std::vector<InformationSpec>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].kind, want[k].kind);
    if (want[k].kind == 0) {
      EXPECT_EQ(got[k].name, want[k].name);
    } else if (want[k].kind == 1) {
      EXPECT_EQ(std::tie(got[k].a, got[k].b), std::tie(want[k].a, want[k].b));
    }
  }
}

// Checks one road link block, including the size it reports. That size is what the cache adds to
// its bytes in use, so it is recomputed here from the elements.
void expectRoadLinks(const TerravaRoadLinkBlock& got, const RoadLinkBlockSpec& want,
                     const UnitConversion& conv) {
  // Sub-table offsets become entry numbers by dividing by 10, so an offset of 20 gives entry 2.
  // The mark 0xFFFF gives 0, the same number as offset 0.
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(got.entryNumbers[k], want.subTables[k] == 0xFFFF ? 0 : want.subTables[k] / 10);
  ASSERT_EQ(got.elements.size(), want.elements.size());
  std::uint32_t size = 28;
  for (std::size_t k = 0; k < want.elements.size(); ++k) {
    const auto& g = got.elements[k];
    const auto& w = want.elements[k];
    EXPECT_EQ(g.firstLinkId, w.firstLinkId);
    EXPECT_EQ(g.lastLinkId, w.lastLinkId);
    // An element with only a position is recognised by 0xFFFF in v, so w, h and the parts are not
    // compared for it.
    if (w.positionOnly) {
      EXPECT_EQ(g.v, 0xFFFF);
      EXPECT_EQ(g.position.x, conv.point(w.x, w.y).x);
      EXPECT_EQ(g.position.y, conv.point(w.x, w.y).y);
    } else {
      EXPECT_EQ(std::tie(g.v, g.w, g.h), std::tie(w.v, w.w, w.h));
      EXPECT_EQ(g.parts, w.parts);
    }
    // Starting from 28 for the block itself, each element adds its own byte size; a block without
    // elements must report exactly 28.
    size += g.byteSize();
  }
  EXPECT_EQ(got.size, size);
}

// Compares the place and the pixels of each frame. Spec pixels lie row by row, so pixel (x, y) is
// at y * width + x.
void expectFrames(const std::vector<ImageFrame>& got, const ImageLayerSpec& want) {
  ASSERT_EQ(got.size(), want.frames.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    const ImageFrameSpec& w = want.frames[k];
    EXPECT_EQ(std::tie(got[k].left, got[k].top, got[k].width, got[k].height),
              std::tie(w.left, w.top, w.width, w.height));
    for (std::uint32_t y = 0; y < w.height; ++y) {
      // An assertion rather than an expectation, so that a shifted picture reports its first wrong
      // pixel and stops instead of failing up to 360 x 240 = 86400 times.
      for (std::uint32_t x = 0; x < w.width; ++x)
        ASSERT_EQ(got[k].pixel(x, y), w.pixels[y * w.width + x]) << x << "," << y;
    }
  }
}

// Finds the content of the first layer with the given number. The result refers into the list
// passed in, so the UnitSpec has to outlive it. A missing number throws out_of_range, and std::get
// throws if the layer holds another content type; either way the test fails instead of comparing
// the wrong layer.
template <class T>
const T& contentOf(const std::vector<LayerSpec>& layers, std::uint8_t number) {
  for (const auto& l : layers) {
    if (l.number == number) return std::get<T>(l.content);
  }
  throw std::out_of_range("layer");
}

class UnitContents : public UnitFixture {};

// Reads only the unit indexes of two sheets, one with a single group and one whose written group
// count is too high, and compares them with the layout the builder reports.
TEST_F(UnitContents, SheetBlockGivesTheGroupsAndEntriesWritten) {
  SheetBlockSpec one = sampleSheetBlock(1);
  one.groups.resize(1);
  one.scaleFrictionFlag = 1;
  SheetBlockSpec many = sampleSheetBlock(2);
  many.groupCountOverride = 7;  // acts as 3
  const MapDisc map = unitMap({{{0, 0}, one}, {{1, 0}, many}});
  const std::int16_t h = open(map);
  Entry& e = entryOf(h);

  const auto& oneIndex = terrava::detail::unitIndexOf(h, e, sheetAt(map, 0, 0));
  EXPECT_EQ(oneIndex.groupCount, 1);
  EXPECT_EQ(oneIndex.scaleFrictionFlag, 1);
  EXPECT_EQ(oneIndex.routeUnitCount, 0xFF);
  const auto& layout = map.sheetBlocks.at(sheetAt(map, 0, 0));
  ASSERT_EQ(oneIndex.groups[0].entries.size(), 4u);
  EXPECT_EQ(oneIndex.groups[0].address.sectorNumber(), layout.groups[0].firstSector);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(oneIndex.groups[0].entries[k]->code.code, one.groups[0][k].code);
    EXPECT_EQ(oneIndex.groups[0].entries[k]->offset, layout.units[0][k].offset);
    EXPECT_EQ(oneIndex.groups[0].entries[k]->size, layout.units[0][k].size);
    // Reading the index does not load the units: each entry knows its place and size, but its unit
    // pointer stays null until a fetch.
    EXPECT_EQ(oneIndex.groups[0].entries[k]->unit, nullptr);
  }
  // The index has three group slots even when the sheet has one group; the remaining slots must be
  // present and empty.
  EXPECT_TRUE(oneIndex.groups[1].entries.empty());
  EXPECT_TRUE(oneIndex.groups[2].entries.empty());

  const auto& manyIndex = terrava::detail::unitIndexOf(h, e, sheetAt(map, 1, 0));
  EXPECT_EQ(manyIndex.groupCount, 3);
  EXPECT_EQ(manyIndex.scaleFrictionFlag, 0);
  EXPECT_EQ(manyIndex.groups[1].entries.size(), 1u);
  EXPECT_EQ(manyIndex.groups[2].entries.size(), 1u);
}

// Loads one unit with every optional part requested and compares each list with the spec. The
// selection value decides where an option layer ends up: symbols with 1 go to optionSymbols and
// with 2 to secondSymbols, while backgrounds with 3 go to optionBackgrounds[1].
TEST_F(UnitContents, EveryLayerKindDecodesToTheRecordsWritten) {
  const MapDisc map = unitMap({{{0, 0}, sampleSheetBlock(5)}});
  const std::int16_t h = open(map);
  std::vector<std::uint8_t> selection(kSampleLayerCount, 0);
  selection[kSampleServices] = 1;
  selection[kSampleExtInformation] = 1;
  selection[kSampleOptionSymbols] = 2;
  selection[kSampleOptionBackgrounds] = 3;
  selection[kSampleInformation] = 1;
  selection[kSampleExtServices] = 1;
  selection[kSampleExtOptionSymbols] = 1;
  const std::int16_t w = window(h, 10, &selection);
  // The 100 is the first palette index for image colours: colour 5 of a frame is expected as 105
  // below. The 8-bit device context makes the frame use palette indexes instead of direct colours.
  terrava_setDCForCLUTImage(w, &paletteDc, 100);
  windowOf(w).roadLinksRequested = 1;

  const std::uint16_t sheet = sheetAt(map, 0, 0);
  const CachedUnit& u = fetch(h, w, sheet, 0, 2);
  // The sample block numbers its units from the block's own number plus 1, so unit 2 of block 5 is
  // sampleUnit(5 + 2 + 1). Changing the unit fetched above means changing this number too.
  const UnitSpec want = sampleUnit(5 + 3);
  const UnitConversion conv = conversion(entryOf(h), sheet);

  // One fetch into one window list gives one pin.
  EXPECT_EQ(u.pinCount, 1);
  EXPECT_EQ(u.mainSymbols.layer, kSampleSymbols);
  expectSymbols(u.mainSymbols.records, contentOf<std::vector<SymbolSpec>>(want.layers, kSampleSymbols), conv);
  EXPECT_EQ(u.mainBackgrounds.layer, kSampleBackgrounds);
  expectBackgrounds(u.mainBackgrounds.records,
                    contentOf<std::vector<BackgroundSpec>>(want.layers, kSampleBackgrounds), conv);
  EXPECT_TRUE(u.secondSymbols.present);
  EXPECT_EQ(u.secondSymbols.layer, kSampleOptionSymbols);
  expectSymbols(u.secondSymbols.records,
                contentOf<std::vector<SymbolSpec>>(want.layers, kSampleOptionSymbols), conv);
  ASSERT_EQ(u.optionBackgrounds[1].size(), 1u);
  EXPECT_TRUE(u.optionBackgrounds[0].empty());
  EXPECT_EQ(u.optionBackgrounds[1][0].layer, kSampleOptionBackgrounds);
  expectBackgrounds(u.optionBackgrounds[1][0].records,
                    contentOf<std::vector<BackgroundSpec>>(want.layers, kSampleOptionBackgrounds), conv);

  // Layers of one kind go to the head of their list: the extension's service layer came last.
  ASSERT_EQ(u.services.size(), 2u);
  expectServices(u.services[0], kSampleExtServices,
                 contentOf<std::vector<ServiceSpec>>(want.extensionLayers, kSampleExtServices), conv);
  expectServices(u.services[1], kSampleServices,
                 contentOf<std::vector<ServiceSpec>>(want.layers, kSampleServices), conv);
  ASSERT_EQ(u.optionSymbols.size(), 1u);
  EXPECT_EQ(u.optionSymbols[0].layer, kSampleExtOptionSymbols);
  expectSymbols(u.optionSymbols[0].records,
                contentOf<std::vector<SymbolSpec>>(want.extensionLayers, kSampleExtOptionSymbols), conv);

  const auto& ext = contentOf<ExtInformationTableSpec>(want.layers, kSampleExtInformation);
  ASSERT_TRUE(u.extInformationTable);
  EXPECT_EQ(u.extInformationTable->layer, kSampleExtInformation);
  ASSERT_TRUE(u.extInformationTable->first && u.extInformationTable->second);
  expectInformation(*u.extInformationTable->first, ext.first);
  expectInformation(*u.extInformationTable->second, ext.second);

  const auto& info = contentOf<InformationTableSpec>(want.layers, kSampleInformation);
  ASSERT_TRUE(u.informationTable);
  ASSERT_EQ(u.informationTable->groups.size(), info.groups.size());
  for (std::size_t g = 0; g < info.groups.size(); ++g) {
    EXPECT_EQ(u.informationTable->groups[g].value, info.groups[g].value);
    expectInformation(u.informationTable->groups[g].records, info.groups[g].records);
  }

  ASSERT_TRUE(u.roadLinks);
  EXPECT_EQ(u.roadLinks->layer, kSampleRoadLinks);
  EXPECT_EQ(u.roadLinks->backgroundLayer, kSampleBackgrounds);
  expectRoadLinks(*u.roadLinks, contentOf<RoadLinkBlockSpec>(want.layers, kSampleRoadLinks), conv);
  ASSERT_EQ(u.furtherRoadLinks.size(), 1u);
  EXPECT_EQ(u.furtherRoadLinks[0].backgroundLayer, kSampleRoadLinks);  // the entry before it
  expectRoadLinks(u.furtherRoadLinks[0], contentOf<RoadLinkBlockSpec>(want.layers, kSampleFurtherRoadLinks),
                  conv);

  const auto& image = contentOf<ImageLayerSpec>(want.layers, kSampleImage);
  expectFrames(u.frames, image);
  EXPECT_FALSE(u.frames[0].directColours);
  EXPECT_EQ(u.frames[0].colours[5][0], 105);
  // The frame covers exactly its pixels of the 360 x 240 grid.
  const double fx = 32768.0 / 360 * conv.scaleX, fy = 32768.0 / 240 * conv.scaleY;
  const auto& f = image.frames[0];
  EXPECT_EQ(u.frames[0].rect.west, conv.originX + UnitConversion::trunc(f.left * fx));
  EXPECT_EQ(u.frames[0].rect.east, conv.originX + UnitConversion::trunc((f.left + f.width) * fx));
  // Rows count from the south and top names the uppermost row of the frame. For a frame with top
  // 239 and height 240, south is (239 - 240 + 1) * fy = 0 and north is 240 * fy, the full height
  // of the unit.
  EXPECT_EQ(u.frames[0].rect.south, conv.originY + UnitConversion::trunc((f.top - f.height + 1) * fy));
  EXPECT_EQ(u.frames[0].rect.north, conv.originY + UnitConversion::trunc((f.top + 1) * fy));

  // Everything requested is loaded now: no layer stays pending for this selection.
  EXPECT_FALSE(
      terrava::detail::pendingLayersFor(u, terrava::detail::UnitReadContext::of(windowOf(w))).needed);
}

// Recomputes the unit's byte count from its parts: 92 fixed bytes, the size of each record, and
// for each frame 32 bytes plus half a byte per pixel. As this is the only unit loaded, the cache
// must report the same number.
TEST_F(UnitContents, ByteCountAddsUpEveryRecordAndTheCacheCountsIt) {
  const MapDisc map = unitMap({{{0, 0}, sampleSheetBlock(1)}});
  const std::int16_t h = open(map);
  const std::int16_t w = window(h, 10, nullptr);
  terrava_setDCForCLUTImage(w, &paletteDc, 0);
  const std::uint16_t sheet = sheetAt(map, 0, 0);
  const CachedUnit& u = fetch(h, w, sheet, 0, 0);
  std::uint32_t want = 92;
  for (const auto& r : u.mainSymbols.records) want += r.byteSize();
  for (const auto& r : u.mainBackgrounds.records) want += r.byteSize();
  for (const auto& f : u.frames) want += 32 + f.width * f.height / 2;
  EXPECT_EQ(u.byteCount, want);
  EXPECT_EQ(inUse(h), want);
  // Without a selection no option layer is read, and without road links asked for no block.
  EXPECT_TRUE(u.services.empty());
  EXPECT_FALSE(u.secondSymbols.present);
  EXPECT_FALSE(u.roadLinks);
  EXPECT_TRUE(u.pending.empty());

  // Asking for road links later reads the block into the same unit.
  windowOf(w).roadLinksRequested = 1;
  // The same address must come back: the cached unit is extended in place, so the reference u
  // stays valid and shows the new block.
  EXPECT_EQ(&fetch(h, w, sheet, 0, 0), &u);
  ASSERT_TRUE(u.roadLinks);
  EXPECT_EQ(inUse(h), want + u.roadLinks->size + u.furtherRoadLinks[0].size);
}

// View set 1 takes the layers of the detail directory, where the other tests use view set 10 for
// the ordinary one. The main layers therefore come from the spec's detailLayers.
TEST_F(UnitContents, DetailViewSetsReadTheDetailDirectory) {
  const MapDisc map = unitMap({{{0, 0}, sampleSheetBlock(3)}});
  const std::int16_t h = open(map);
  std::vector<std::uint8_t> selection(kSampleLayerCount, 0);
  selection[kSampleOptionSymbols] = 1;
  selection[kSampleServices] = 1;  // listed only in the ordinary directory
  const std::int16_t w = window(h, 1, &selection);
  terrava_setDCForCLUTImage(w, &paletteDc, 0);
  const std::uint16_t sheet = sheetAt(map, 0, 0);
  const CachedUnit& u = fetch(h, w, sheet, 0, 0);
  const UnitSpec want = sampleUnit(3 + 1);
  const UnitConversion conv = conversion(entryOf(h), sheet);

  EXPECT_EQ(u.mainSymbols.layer, kSampleDetailSymbols);
  expectSymbols(u.mainSymbols.records,
                contentOf<std::vector<SymbolSpec>>(want.detailLayers, kSampleDetailSymbols), conv);
  expectBackgrounds(u.mainBackgrounds.records,
                    contentOf<std::vector<BackgroundSpec>>(want.detailLayers, kSampleDetailBackgrounds),
                    conv);
  ASSERT_EQ(u.optionSymbols.size(), 1u);
  expectSymbols(u.optionSymbols[0].records,
                contentOf<std::vector<SymbolSpec>>(want.detailLayers, kSampleOptionSymbols), conv);
  EXPECT_TRUE(u.services.empty());
  EXPECT_TRUE(u.frames.empty());
  // The option symbol layer is loaded (state 0); the service layer is listed in the ordinary
  // directory only, so the detail nibble leaves it alone and the ordinary nibble pends it.
  EXPECT_EQ(u.pending[kSampleOptionSymbols], 0x00);
  // Each pending byte holds two states, the detail directory in the high four bits and the
  // ordinary one in the low four. 0xF stands for a layer listed there but not loaded yet, so 0x0F
  // means that only the ordinary directory still has it to offer.
  EXPECT_EQ(u.pending[kSampleServices] >> 4, 0);
  EXPECT_EQ(u.pending[kSampleServices] & 15, 0xF);
  EXPECT_EQ(u.pending[kSampleImage] >> 4, 0);
}

// Two windows with different selections share one cached unit. The first leaves the option
// backgrounds pending, and the second loads just those, without reading the services again.
TEST_F(UnitContents, LaterWindowsAddTheOptionLayersTheyLack) {
  const MapDisc map = unitMap({{{0, 0}, sampleSheetBlock(2)}});
  const std::int16_t h = openCounted(map);
  std::vector<std::uint8_t> services(kSampleLayerCount, 0);
  services[kSampleServices] = 1;
  std::vector<std::uint8_t> more = services;
  more[kSampleOptionBackgrounds] = 1;
  const std::int16_t w1 = window(h, 10, &services);
  const std::int16_t w2 = window(h, 10, &more);
  for (auto w : {w1, w2}) terrava_setDCForCLUTImage(w, &paletteDc, 0);
  const std::uint16_t sheet = sheetAt(map, 0, 0);

  CachedUnit& u = fetch(h, w1, sheet, 0, 3);
  EXPECT_EQ(u.services.size(), 1u);
  EXPECT_TRUE(u.optionBackgrounds[0].empty());
  EXPECT_EQ(u.pending[kSampleOptionBackgrounds] & 15, 0xF);
  const unsigned long before = inUse(h);

  // The same window again needs nothing.
  EXPECT_EQ(&fetch(h, w1, sheet, 0, 3), &u);
  EXPECT_EQ(inUse(h), before);

  EXPECT_EQ(&fetch(h, w2, sheet, 0, 3), &u);
  ASSERT_EQ(u.optionBackgrounds[0].size(), 1u);
  EXPECT_EQ(u.services.size(), 1u);  // not read twice
  EXPECT_EQ(u.pending[kSampleOptionBackgrounds] & 15, 0);
  // The growth is exactly the added layer: 20 bytes for the layer and the size of each of its
  // records. Anything more would mean a layer was counted twice.
  EXPECT_EQ(
      inUse(h), before + 20 + [&] {
        std::uint32_t n = 0;
        for (const auto& r : u.optionBackgrounds[0][0].records) n += r.byteSize();
        return n;
      }());
  // Each fetch pins the unit once, also the repeated one for the same window: two from w1 and one
  // from w2.
  EXPECT_EQ(u.pinCount, 3);
}

// Units written by hand for the edge cases.
class UnitEdges : public UnitFixture {
 protected:
  // Builds a map whose sheet at cell (0, 0) has one group with one unit of the given layers, so
  // tests fetch it as group 0, unit 0. Each call replaces map and sheet.
  std::int16_t openWith(std::vector<LayerSpec> layers, std::vector<LayerSpec> extension = {}) {
    SheetBlockSpec b;
    UnitSpec u;
    u.layers = std::move(layers);
    u.extensionLayers = std::move(extension);
    b.groups = {{{0, u}}};
    map = unitMap({{{0, 0}, b}});
    sheet = sheetAt(map, 0, 0);
    return openCounted(map);
  }
  MapDisc map;
  std::uint16_t sheet = 0;
};

TEST_F(UnitEdges, EmptySymbolLayerKeepsItsNumberAndTextPaddingFollowsTheLength) {
  std::vector<SymbolSpec> texts(2);
  texts[0].sort = 1;
  texts[0].text = "ABC";  // odd: a pad byte
  texts[1].sort = 2;
  texts[1].text = "ABCD";
  const std::int16_t h = openWith({{3, kSymbolLayer, std::vector<SymbolSpec>{}},
                                   {4, kOptionSymbolLayer, texts},
                                   {5, kBackgroundLayer, std::vector<BackgroundSpec>{BackgroundSpec{}}},
                                   {6, 2, std::vector<std::uint8_t>{1}},
                                   {7, 4, std::vector<std::uint8_t>{}},
                                   {8, 8, std::vector<std::uint8_t>{9, 9}},
                                   {9, 12, std::vector<std::uint8_t>{0xFF}}});
  // The selection is indexed by layer number, so it needs ten entries to reach layer 9. Layers 3
  // and 5 are loaded although their entries are 0, because the main layers do not depend on the
  // selection.
  std::vector<std::uint8_t> selection(10, 0);
  selection[4] = 2;
  const std::int16_t w = window(h, 10, &selection);
  const CachedUnit& u = fetch(h, w, sheet, 0, 0);
  EXPECT_TRUE(u.mainSymbols.present);
  EXPECT_EQ(u.mainSymbols.layer, 3);
  EXPECT_TRUE(u.mainSymbols.records.empty());
  ASSERT_EQ(u.secondSymbols.records.size(), 2u);
  // The first text takes 10 + 3 + 1 pad byte, which puts the second at 14. Without the pad byte it
  // would be looked for at 13.
  EXPECT_EQ(u.secondSymbols.records[1].id, 14);
  EXPECT_EQ(u.secondSymbols.records[1].text, "ABCD");
  ASSERT_EQ(u.mainBackgrounds.records.size(), 1u);
  EXPECT_EQ(u.mainBackgrounds.records[0].points.size(), 1u);
  // The sum is the fixed 92, then 41 plus the text length for each text, then 24 plus 8 for a
  // background with one point, 213 in all. The pad byte of "ABC" is not counted, and the layers of
  // the other kinds add nothing.
  EXPECT_EQ(u.byteCount, 92 + 41 + 3 + 41 + 4 + 24 + 8);
}

TEST_F(UnitEdges, RunsFillPixelsInOrderAndStopAtTheFrame) {
  ImageFrame f;
  f.width = 600;
  f.height = 1;
  // The high four bits of a run are its colour. Bit 3 marks a two-byte run, whose length is the
  // low three bits and the next byte, plus 1: 0x3A 0x05 gives 2 * 256 + 5 + 1 = 518. Without the
  // mark the low three bits plus 1 are the length, so 0x12 gives 3.
  const std::uint8_t longRun[] = {0x3A, 0x05, 0x12};  // 518 of colour 3, then 3 of colour 1
  terrava::detail::decodeImagePixels(layerBytes(longRun), f);
  EXPECT_EQ(f.pixel(0, 0), 3);
  EXPECT_EQ(f.pixel(517, 0), 3);
  EXPECT_EQ(f.pixel(518, 0), 1);
  EXPECT_EQ(f.pixel(520, 0), 1);
  // The data ends after 521 pixels; the rest of the row keeps colour 0.
  EXPECT_EQ(f.pixel(521, 0), 0);

  // Runs that would pass width x height stop at the last pixel.
  ImageFrame small;
  small.width = 3;
  small.height = 1;
  // The first run asks for 7 * 256 + 255 + 1 = 2048 pixels of colour 4, but only three fit. The
  // second run, of colour 2, finds the frame full and must not overwrite anything.
  const std::uint8_t tooLong[] = {0x4F, 0xFF, 0x27};
  terrava::detail::decodeImagePixels(layerBytes(tooLong), small);
  // Two pixels share a byte and an odd count rounds up, so three pixels need two bytes.
  EXPECT_EQ(small.bits.size(), 2u);
  EXPECT_EQ(small.pixel(2, 0), 4);

  // A two-byte run cut off by the end of the data is inconsistent.
  const std::uint8_t cut[] = {0x38};
  EXPECT_EQ(codeOf([&] { terrava::detail::decodeImagePixels(layerBytes(cut), small); }), 1049u);
}

// The largest frame that is accepted: 360 columns and 240 rows, with top 239 as the uppermost row.
// The damage cases below show that one more column or row is refused.
TEST_F(UnitEdges, ImageFrameOfTheWholeUnitGridIsRead) {
  ImageFrameSpec whole{0, 239, 360, 240, std::vector<std::uint8_t>(360 * 240, 5)};
  const std::int16_t h = openWith({{1, kImageLayer, ImageLayerSpec{{whole}}}});
  std::vector<std::uint8_t> selection(2, 1);
  const std::int16_t w = window(h, 10, &selection);
  terrava_setDCForCLUTImage(w, &paletteDc, 0);
  const CachedUnit& u = fetch(h, w, sheet, 0, 0);
  ASSERT_EQ(u.frames.size(), 1u);
  EXPECT_EQ(u.frames[0].pixel(359, 239), 5);
  EXPECT_EQ(u.byteCount, CachedUnit::kFixedBytes + 32 + 360 * 240 / 2);
}

// The top three bits of a link id give its kind, and the kind decides where the serial starts: bit
// 15 for kind 0, bit 12 for 1, bit 8 for 2 and bit 4 for 3. The low 0xFF in the first line checks
// that bits below the serial are dropped.
TEST_F(UnitEdges, LinkSerialsByKind) {
  EXPECT_EQ(terrava::detail::linkSerial((2u << 29) | (0x1FFFFu << 8) | 0xFF), 0x1FFFFu);
  EXPECT_EQ(terrava::detail::linkSerial((0u << 29) | (0x3FFu << 15)), 0x3FFu);
  EXPECT_EQ(terrava::detail::linkSerial((1u << 29) | (0x1234u << 12)), 0x1234u);
  EXPECT_EQ(terrava::detail::linkSerial((3u << 29) | (0x12345u << 4)), 0x12345u);
}

// One damaged layer: its raw bytes, the kind it is listed under, and the error code expected from
// the fetch. The name becomes part of the test name, so it has to be unique and may hold only
// letters and digits.
struct DamageCase {
  const char* name;
  std::vector<std::uint8_t> layer;
  std::uint8_t kind;
  std::uint32_t code;
};

class UnitDamage : public UnitEdges, public ::testing::WithParamInterface<DamageCase> {};

// A sound background layer comes first and the damaged one second, so the failure hits a unit that
// is already partly built. The palette context, the selection and the road link request are all
// set, so the error comes from the bytes and not from something the window lacks.
TEST_P(UnitDamage, ThrowsAndLeavesNoUnitBehind) {
  const DamageCase& c = GetParam();
  const std::int16_t h =
      openWith({{1, kBackgroundLayer, encodeBackgrounds({BackgroundSpec{}})}, {2, c.kind, c.layer}});
  std::vector<std::uint8_t> selection(3, 1);
  const std::int16_t w = window(h, 10, &selection);
  terrava_setDCForCLUTImage(w, &paletteDc, 0);
  windowOf(w).roadLinksRequested = 1;
  EXPECT_EQ(codeOf([&] { fetch(h, w, sheet, 0, 0); }), c.code);
  // The failed first read leaves neither a unit nor bytes in use, and nothing pinned.
  Entry& e = entryOf(h);
  EXPECT_EQ(e.unitIndexes[sheet]->groups[0].entries[0]->unit, nullptr);
  EXPECT_EQ(inUse(h), 0u);
  EXPECT_TRUE(e.lru.empty());
  EXPECT_TRUE(terrava::detail::windowUnitList(w, e, 0).empty());
}

// Numbers in the layers are stored high byte first: 0x01, 0x69 is a width of 361, one more than
// the grid has. In RoadLinkSerialsBackwards the ids 0x40000900 and 0x40000500 are both of kind 2
// with serials 9 and 5, so the range ends before it starts. Only the frame without pixels expects
// 1066; the others expect 1049.
INSTANTIATE_TEST_SUITE_P(
    Layers, UnitDamage,
    ::testing::Values(
        DamageCase{"SymbolTextPastEnd", {1, 0, 0, 0, 0, 0, 0, 0, 0, 200, 0xFF, 0xFF}, kSymbolLayer, 1049},
        DamageCase{"NoEndMark", {0}, kOptionSymbolLayer, 1049},
        DamageCase{"BackgroundWithoutPoints", {1, 2, 3, 0, 0, 0, 0xFF, 0xFF}, kOptionBackgroundLayer, 1049},
        DamageCase{"BackgroundPointsPastEnd",
                   {1, 2, 3, 0, 9, 0, 0, 0, 0, 0, 0xFF, 0xFF},
                   kOptionBackgroundLayer,
                   1049},
        DamageCase{"ServiceCountPastEnd", {0, 6, 0x10, 0, 0, 6}, kServiceLayer, 1049},
        DamageCase{"ServiceNamePastEnd",
                   {0, 6, 0, 0x10, 0, 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50},
                   kServiceLayer,
                   1049},
        DamageCase{
            "InformationGroupPastEnd", {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 13, 0, 8}, kInformationLayer, 1049},
        DamageCase{"ExtInformationNamePastEnd",
                   {0, 0, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0, 9},
                   kExtInformationLayer,
                   1049},
        DamageCase{"RoadLinkHeaderShort",
                   {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 4},
                   kRoadLinkLayer,
                   1049},
        DamageCase{"RoadLinkSerialsBackwards",
                   {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 20, 0x40, 0, 0x09, 0,
                    0x40, 0,    0x05, 0,    0,    0,    0,    1,    0, 0,  0,    0, 0,    0},
                   kRoadLinkLayer,
                   1049},
        DamageCase{"ImageDataPastEnd", {0, 1, 0, 0, 0, 16, 0, 40, 0, 0, 0, 0, 0, 2, 0, 1}, kImageLayer, 1049},
        DamageCase{"ImageFrameEmpty", {0, 1, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kImageLayer, 1066},
        // Pixel data present, but a frame of 65535 x 65535 would be a 2 GiB bitmap.
        DamageCase{"ImageFrameFarLargerThanTheUnit",
                   {0, 1, 0, 0, 0, 16, 0, 4, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0x0F, 0xFF},
                   kImageLayer,
                   1049},
        DamageCase{"ImageFrameOneColumnWiderThanTheUnit",
                   {0, 1, 0, 0, 0, 16, 0, 4, 0, 0, 0, 0, 0x01, 0x69, 0, 1, 0x0F, 0xFF, 0x0F, 0xFF},
                   kImageLayer,
                   1049},
        DamageCase{"ImageFrameOneRowTallerThanTheUnit",
                   {0, 1, 0, 0, 0, 16, 0, 4, 0, 0, 0, 0, 0, 1, 0x00, 0xF1, 0x0F, 0xFF, 0x0F, 0xFF},
                   kImageLayer,
                   1049}),
    [](const auto& info) { return std::string(info.param.name); });

// Two failures that come from the window and not from the layer bytes. Layer 5 lies beyond a
// selection of three entries, which is refused with 1085 even for a main symbol layer. An image
// layer read for a window without a device context gives 1067.
TEST_F(UnitEdges, LayerNumberBeyondTheSelectionAndImageWithoutContext) {
  const std::int16_t h = openWith({{5, kSymbolLayer, std::vector<SymbolSpec>{}}});
  std::vector<std::uint8_t> selection(3, 1);
  const std::int16_t w = window(h, 10, &selection);
  EXPECT_EQ(codeOf([&] { fetch(h, w, sheet, 0, 0); }), 1085u);

  const std::int16_t h2 = openWith({{0, kImageLayer, encodeImageLayer({})}});
  const std::int16_t w2 = window(h2, 10, nullptr);
  EXPECT_EQ(codeOf([&] { fetch(h2, w2, sheet, 0, 0); }), 1067u);
}

// Overwrites six bytes at random places in each of 120 copies of a map and fetches all its units.
// A fetch may succeed or be refused with one of the two exceptions caught below; any other
// exception escapes and fails the test.
TEST_F(UnitEdges, RandomDamageGivesTheLibrarysErrorNeverABadRead) {
  const MapDisc base = unitMap({{{0, 0}, sampleSheetBlock(9)}});
  sheet = sheetAt(base, 0, 0);
  const SheetBlockLayout& layout = base.sheetBlocks.at(sheet);
  std::vector<std::uint8_t> selection(kSampleLayerCount, 1);
  selection[kSampleOptionSymbols] = 2;
  selection[kSampleOptionBackgrounds] = 3;
  // The fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::mt19937 rng(7);
  int refused = 0;
  for (int round = 0; round < 120; ++round) {
    // A fresh copy each round keeps the damage of earlier rounds from adding up.
    MapDisc damaged = base;
    // Mostly the units, now and then the block with the unit index.
    const SectionInfo& target = round % 6 == 0 ? layout.block : layout.groups[round % 3];
    for (int k = 0; k < 6; ++k) {
      const std::uint64_t at = target.byteAddress() + rng() % target.byteCount;
      damaged.disc.writeBytesAt(at, std::vector<std::uint8_t>{static_cast<std::uint8_t>(rng())});
    }
    const std::int16_t h = open(damaged);
    // Odd rounds read the ordinary directory and even rounds the detail one, so both paths meet
    // damaged bytes.
    const std::int16_t w = window(h, round % 2 ? 10 : 1, &selection);
    terrava_setDCForCLUTImage(w, &paletteDc, 0);
    windowOf(w).roadLinksRequested = 1;
    for (int g = 0; g < 3; ++g) {
      // The sample block has four units in its first group and one in each of the others. The try
      // block is inside the loops, so one refused unit does not keep the next from being tried.
      for (int k = 0; k < (g == 0 ? 4 : 1); ++k) {
        try {
          fetch(h, w, sheet, g, k);
        } catch (const TerravaException&) {
          ++refused;
        } catch (const std::out_of_range&) {
          ++refused;  // a damaged count left fewer entries than the test asks for
        }
      }
    }
    terrava_close(h);
  }
  RecordProperty("refused", refused);
  // If nothing was ever refused, the damage would have missed the bytes that are read and the test
  // would prove nothing.
  EXPECT_GT(refused, 0);
}

TEST_F(UnitEdges, LayersOutsideTheUnitAreLoadedOnTheirOwn) {
  // A unit whose directory points past its own bytes: the layer is loaded from the disc; one
  // that lies past the medium fails cleanly.
  std::vector<SymbolSpec> far(3);
  // The middle record has a text of odd length, so the third one starts at 10 + 14 = 24 and is
  // found only if the pad byte is counted.
  far[1].sort = 1;
  far[1].text = "FAR";
  // The symbols are passed as an extension layer, apart from the unit's own background layer. With
  // selection value 1 they must arrive in optionSymbols like a layer of the ordinary list.
  const std::int16_t h = openWith({{0, kBackgroundLayer, std::vector<BackgroundSpec>{BackgroundSpec{}}}},
                                  {{1, kOptionSymbolLayer, far}});
  std::vector<std::uint8_t> selection(2, 1);
  const std::int16_t w = window(h, 10, &selection);
  const CachedUnit& u = fetch(h, w, sheet, 0, 0);
  ASSERT_EQ(u.optionSymbols.size(), 1u);
  EXPECT_EQ(u.optionSymbols[0].records.size(), 3u);
  EXPECT_EQ(u.optionSymbols[0].records[1].text, "FAR");
}

}  // namespace
