/*
 * Makes units and a sheet block out of arithmetic on a seed, so equal seeds give equal records
 * without stored data or a random source. Small helpers each build the record table of one layer
 * kind, and the unit builder calls them with shifted seeds so that layers of the same kind differ.
 * The block builder in turn shifts the seed for each unit. The tables mix ordinary records with
 * edge cases such as empty texts, empty lists and coordinates at the ends of their range.
 */
#include "testing/discbuilder/sample_units.h"

namespace discbuilder {

namespace {

// Spreads coordinates over 0 to 32768 inclusive, hence the modulus 32769: seed 10 with k 6 gives
// 34364, which wraps to 1595. The sum must not be negative, or the remainder would be negative too
// and the cast would turn it into a large value.
std::uint16_t at(int seed, int k) { return static_cast<std::uint16_t>((seed * 977 + k * 4099) % 32769); }

// Every third record has sort 0 and carries raw values and bytes; the others carry a position, an
// offset and a text. A count of 7 gives the sorts 0, 2, 3, 0, 5, 1, 0.
std::vector<SymbolSpec> symbols(int seed, int count) {
  std::vector<SymbolSpec> out;
  for (int k = 0; k < count; ++k) {
    SymbolSpec s;
    if (k % 3 == 0) {
      s.sort = 0;
      s.values = {static_cast<std::uint16_t>(seed + k), 0xBEEF, static_cast<std::uint16_t>(k * 3)};
      s.bytes = {static_cast<std::uint8_t>(k), 0xA5};
    } else {
      s.sort = static_cast<std::uint8_t>(1 + k % 5);
      s.x = at(seed, k);
      s.y = at(seed + 1, k);
      s.dx = static_cast<std::int16_t>(k % 2 ? -300 - k : 150 + k);
      s.dy = static_cast<std::int16_t>(k % 2 ? 77 : -41);
      // The length runs from 1 to 6 and is never 0, which the write to the first character below
      // relies on.
      s.text = std::string(static_cast<std::size_t>(1 + (seed + k) % 6), static_cast<char>('A' + k % 26));
      s.text[0] = '\x93';  // a CP932 lead byte
    }
    out.push_back(s);
  }
  return out;
}

std::vector<BackgroundSpec> backgrounds(int seed, int count) {
  std::vector<BackgroundSpec> out;
  for (int k = 0; k < count; ++k) {
    BackgroundSpec b;
    b.a = static_cast<std::uint8_t>(k);
    b.b = static_cast<std::uint8_t>(seed);
    b.c = 0x7E;
    b.shift = static_cast<std::uint8_t>(k % 4);
    b.x0 = at(seed, k);
    b.y0 = at(seed + 2, k);
    // Gives 0, 3, 6 or 9 steps, so every fourth record has a start point and no steps. With p at
    // most 8 both step values stay between -60 and 100 and fit a signed byte.
    for (int p = 0; p < (k % 4) * 3; ++p) {
      b.steps.emplace_back(static_cast<std::int8_t>(p * 13 - 60), static_cast<std::int8_t>(100 - p * 17));
    }
    out.push_back(b);
  }
  return out;
}

std::vector<ServiceSpec> services(int seed) {
  ServiceSpec named;
  named.sort = 0;
  named.x = at(seed, 1);
  named.y = at(seed, 2);
  named.a = 1, named.b = 2, named.c = 3;
  named.name = "STATION" + std::to_string(seed);
  ServiceSpec values;
  values.sort = 4;
  // The two ends of the coordinate range that the other records draw from.
  values.x = 32768;
  values.y = 0;
  values.a = 9, values.b = 8, values.c = 7;
  values.p = 0x1234;
  values.q = static_cast<std::uint16_t>(seed);
  ServiceSpec unnamed;
  unnamed.x = unnamed.y = 16384;
  return {named, values, unnamed};
}

std::vector<InformationSpec> information(int seed) {
  return {{0, 0, 0, "INFO" + std::to_string(seed)},
          {1, 0x0102, static_cast<std::uint16_t>(seed), ""},
          {2, 0, 0, ""},
          {0, 0, 0, ""}};
}

RoadLinkBlockSpec roadLinks(int seed) {
  RoadLinkBlockSpec b;
  b.subTables = {10, 0xFFFF, 30, 0};
  RoadLinkElementSpec position;
  position.firstLinkId = position.lastLinkId = 0x00010000;
  position.positionOnly = true;
  position.x = at(seed, 5);
  position.y = at(seed, 6);
  RoadLinkElementSpec detail;
  // The element covers a range of ids, here 0x40000500 to 0x40000900, while the position element
  // above has the same first and last id.
  detail.firstLinkId = (2u << 29) | (5u << 8);  // serial 5
  detail.lastLinkId = (2u << 29) | (9u << 8);   // serial 9
  detail.v = 3;
  detail.w = static_cast<std::uint16_t>(seed);
  detail.h = 0xFE;
  // The third part is left empty between filled ones.
  detail.parts = {std::vector<std::uint8_t>{1, 2, 3, 4}, {5}, {}, {6, 7}};
  b.elements = {position, detail};
  return b;
}

ImageLayerSpec image(int seed) {
  ImageLayerSpec l;
  ImageFrameSpec f;
  f.left = static_cast<std::uint16_t>(seed % 100);
  f.top = 200;
  f.width = 40;
  f.height = 20;
  for (int y = 0; y < f.height; ++y) {
    // The top ten rows are one flat value; below them the value changes every three pixels and
    // shifts by one per row, so row 10 starts 10, 10, 10, 11. Values stay within 0 to 15.
    for (int x = 0; x < f.width; ++x)
      f.pixels.push_back(static_cast<std::uint8_t>(y < 10 ? 3 : (x / 3 + y) % 16));
  }
  l.frames.push_back(f);
  ImageFrameSpec small;
  small.left = 300;
  small.top = 10;
  small.width = 3;
  small.height = 1;
  small.pixels = {15, 0, 7};
  l.frames.push_back(small);
  return l;
}

}  // namespace

UnitSpec sampleUnit(int seed) {
  UnitSpec u;
  u.layers.push_back({kSampleSymbols, kSymbolLayer, symbols(seed, 7)});
  u.layers.push_back({kSampleBackgrounds, kBackgroundLayer, backgrounds(seed, 6)});
  u.layers.push_back({kSampleServices, kServiceLayer, services(seed)});
  u.layers.push_back({kSampleExtInformation, kExtInformationLayer,
                      ExtInformationTableSpec{information(seed), information(seed + 1)}});
  u.layers.push_back({kSampleOptionSymbols, kOptionSymbolLayer, symbols(seed + 3, 4)});
  u.layers.push_back({kSampleOptionBackgrounds, kOptionBackgroundLayer, backgrounds(seed + 5, 3)});
  u.layers.push_back({kSampleInformation, kInformationLayer,
                      InformationTableSpec{{{1, information(seed)}, {2, {}}, {3, information(seed + 7)}}}});
  u.layers.push_back({kSampleRoadLinks, kRoadLinkLayer, roadLinks(seed)});
  u.layers.push_back({kSampleFurtherRoadLinks, kFurtherRoadLinkLayer, roadLinks(seed + 1)});
  u.layers.push_back({kSampleImage, kImageLayer, image(seed)});
  u.layers.push_back({kSampleSkipped, 12, std::vector<std::uint8_t>{0, 0, 0, 0}});
  u.detailLayers.push_back({kSampleDetailSymbols, kSymbolLayer, symbols(seed + 11, 3)});
  u.detailLayers.push_back({kSampleDetailBackgrounds, kBackgroundLayer, backgrounds(seed + 13, 2)});
  // Reuses the layer number of the ordinary option symbol layer, whereas the other two detail
  // layers have numbers of their own.
  u.detailLayers.push_back({kSampleOptionSymbols, kOptionSymbolLayer, symbols(seed + 17, 2)});
  u.detailLayerNumber = kSampleDetail;
  u.extensionLayers.push_back({kSampleExtServices, kServiceLayer, services(seed + 19)});
  u.extensionLayers.push_back({kSampleExtOptionSymbols, kOptionSymbolLayer, symbols(seed + 23, 5)});
  return u;
}

SheetBlockSpec sampleSheetBlock(int seed) {
  SheetBlockSpec b;
  b.groups.resize(3);
  for (std::uint16_t q = 1; q <= 4; ++q)
    b.groups[0].push_back({static_cast<std::uint16_t>(q << 12), sampleUnit(seed + q)});
  b.groups[1].push_back({0, sampleUnit(seed + 10)});
  b.groups[2].push_back({0, sampleUnit(seed + 20)});
  return b;
}

}  // namespace discbuilder
