// Byte layouts of the unit writers, checked against bytes worked out by hand so that the reader
// tests do not rest on the writer and the reader agreeing with each other only.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "testing/discbuilder/map_disc.h"
#include "testing/discbuilder/sample_units.h"

namespace discbuilder {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(LayerWriters, RecordLayoutsByKind) {
  SymbolSpec plain;
  plain.values = {0x0102, 0x0304, 0x0506};
  plain.bytes = {7, 8};
  SymbolSpec text;
  text.sort = 3;
  text.x = 0x1112;
  text.y = 0x1314;
  text.dx = -2;
  text.dy = 5;
  text.text = "ABC";
  EXPECT_EQ(encodeSymbols({plain, text}),
            (Bytes{0,    1,    2,    3,    4,    5,    6,    7, 8, 0,                    //
                   3,    0x11, 0x12, 0x13, 0x14, 0xFF, 0xFE, 0, 5, 3, 'A', 'B', 'C', 0,  //
                   0xFF, 0xFF}));

  BackgroundSpec b;
  b.a = 1, b.b = 2, b.c = 3, b.shift = 2;
  b.x0 = 0x0100;
  b.y0 = 0xFFFF;
  b.steps = {{-1, 1}};
  EXPECT_EQ(encodeBackgrounds({b}), (Bytes{1, 2, 3, 0, 2, 2, 1, 0, 0xFF, 0xFF, 0xFF, 1, 0xFF, 0xFF}));
  EXPECT_EQ(b.points(), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x100, 0xFFFF}, {0xFC, 3}}));

  ServiceSpec named;
  named.name = "N";
  named.x = 2;
  ServiceSpec values;
  values.sort = 1;
  values.p = 0xAABB;
  values.q = 0xCCDD;
  const Bytes services = encodeServices({named, values});
  ASSERT_EQ(services.size(), 6u + 32 + 2 + 4);
  EXPECT_EQ(Bytes(services.begin(), services.begin() + 6), (Bytes{0, 6, 0, 0x20, 0, 38}));
  EXPECT_EQ(services[6 + 16 + 2], 2);  // second record's information offset j
  EXPECT_EQ(Bytes(services.begin() + 38, services.end()), (Bytes{1, 'N', 0xAA, 0xBB, 0xCC, 0xDD}));

  EXPECT_EQ(encodeImagePixels(Bytes(518, 3)), (Bytes{0x3A, 0x05}));
  EXPECT_EQ(encodeImagePixels({1, 1, 2}), (Bytes{0x11, 0x20}));
  EXPECT_EQ(encodeImagePixels(Bytes(2049, 4)), (Bytes{0x4F, 0xFF, 0x40}));

  RoadLinkElementSpec bad;
  bad.firstLinkId = (2u << 29) | (1u << 8);
  bad.lastLinkId = (2u << 29) | (3u << 8);
  EXPECT_THROW(encodeRoadLinkBlock({{}, {bad}}), std::invalid_argument);  // needs 2 bytes in part 0
}

TEST(LayerWriters, TableRoadLinkAndImageLayouts) {
  // Information table: the group count at 6, then 5-byte group records {value, entry offset,
  // entry bytes} from byte 9 (a reader takes each from the byte before it, byte 8 first), then
  // the 4-byte records, then the names counted from the layer start.
  InformationTableSpec table{{{7, {{1, 0x0102, 0x0304, ""}}}, {9, {{0, 0, 0, "AB"}, {2, 0, 0, ""}}}}};
  EXPECT_EQ(encodeInformationTable(table), (Bytes{0,    0,    0,    0,    0, 0, 0, 2, 0,  //
                                                  7,    0,    19,   0,    4,              //
                                                  9,    0,    23,   0,    8,              //
                                                  1,    2,    3,    4,                    //
                                                  0xFF, 0xFF, 0,    31,                   //
                                                  0xFF, 0xFF, 0xFF, 0xFF,                 //
                                                  2,    'A',  'B'}));

  // Extended information table: name base at 4, the two counts at 8 and 10, records from 12.
  ExtInformationTableSpec ext{{{1, 5, 6, ""}}, {{0, 0, 0, "X"}}};
  EXPECT_EQ(encodeExtInformationTable(ext),
            (Bytes{0, 0, 0, 0, 0, 20, 0, 0, 0, 1, 0, 1, 0, 5, 0, 6, 0xFF, 0xFF, 0, 0, 1, 'X'}));

  // Road-link block: four sub-table offsets and T, 10-byte elements, details from T.
  RoadLinkBlockSpec links;
  links.subTables = {10, 0xFFFF, 30, 0};
  RoadLinkElementSpec position;
  position.firstLinkId = position.lastLinkId = 0x00010000;
  position.positionOnly = true;
  position.x = 0x1234;
  position.y = 0x5678;
  RoadLinkElementSpec detail;
  detail.firstLinkId = 0x40000500;  // kind 2, serial 5
  detail.lastLinkId = 0x40000700;   // serial 7: two bytes in the first part
  detail.v = 3;
  detail.w = 0x0A0B;
  detail.h = 0xFE;
  detail.parts = {Bytes{1, 2}, Bytes{5}, Bytes{}, Bytes{6, 7}};
  links.elements = {position, detail};
  EXPECT_EQ(encodeRoadLinkBlock(links), (Bytes{0,    10,   0xFF, 0xFF, 0,    30,   0, 0, 0, 30,  //
                                               0,    1,    0,    0,    0,    1,    0, 0, 0, 0,   //
                                               0x40, 0,    5,    0,    0x40, 0,    7, 0, 0, 6,   //
                                               0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78,               //
                                               0,    3,    0x0A, 0x0B, 0xFE, 1,    0, 2,         //
                                               1,    2,    5,    6,    7}));

  // Image layer: the count, 2 unread bytes, 12-byte frame headers {p, q, left, top, width,
  // height}, then the run-length pixels.
  ImageLayerSpec image{{{2, 5, 3, 1, {1, 1, 2}}}};
  EXPECT_EQ(encodeImageLayer(image), (Bytes{0, 1, 0, 0, 0, 16, 0, 2, 0, 2, 0, 5, 0, 3, 0, 1, 0x11, 0x20}));
}

TEST(UnitWriter, DirectoryWithDetailDirectoryAndExtension) {
  UnitSpec u;
  u.layers.push_back({4, kSymbolLayer, std::vector<SymbolSpec>{}});
  u.detailLayers.push_back({5, kBackgroundLayer, std::vector<std::uint8_t>{9, 9}});
  u.detailLayerNumber = 6;
  u.extensionLayers.push_back({7, kServiceLayer, std::vector<std::uint8_t>{1, 2, 3}});
  const EncodedUnit e = encodeUnit(u);
  // 6 + 4 entries of 6 = 30; the symbol layer (2 bytes) at 30; the detail directory (4 + 6) at
  // 32; its background layer at 42; E = 44.
  EXPECT_EQ(e.bytes, (Bytes{0,    0,    0, 0,  0, 4,   //
                            4,    0,    0, 30, 0, 2,   //
                            6,    9,    0, 32, 0, 10,  //
                            0,    254,  0, 44, 0, 0,   //
                            7,    3,    0, 0,  0, 3,   //
                            0xFF, 0xFF,                //
                            0,    0,    0, 1,  5, 1,  0, 42, 0, 2, 9, 9}));
  EXPECT_EQ(e.extension, (Bytes{1, 2, 3}));
}

TEST(SheetBlockWriter, HeaderDescriptorsAndEntriesPointAtTheUnits) {
  MapDiscSpec recipe;
  recipe.label.minorVersion = 2;
  const std::uint16_t sheet = gridSheetIndex(makeSheetGrid(recipe.grid), recipe.grid, 1, 1);
  SheetBlockSpec block = sampleSheetBlock(4);
  block.scaleFrictionFlag = 1;
  block.groups.resize(2);
  recipe.sheetBlocks[sheet] = block;
  const MapDisc map = buildMapDisc(recipe);
  const SheetBlockLayout& layout = map.sheetBlocks.at(sheet);
  EXPECT_EQ(map.sheets[sheet].dataSector, layout.block.firstSector);
  EXPECT_EQ(map.sheets[sheet].dataSize, layout.block.byteCount);

  const Bytes b = map.disc.imageBytes(layout.block.byteAddress(), layout.block.byteCount);
  auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); };
  EXPECT_EQ(b[37], 0x0A);  // level 0, view set 10
  EXPECT_EQ(b[98], 1);
  EXPECT_EQ(u16(102), 2);
  EXPECT_EQ(u16(104), 108);
  for (std::size_t g = 0; g < 2; ++g) {
    const std::size_t d = 108 + 72 * g;
    const auto& units = layout.units[g];
    EXPECT_EQ(u16(d + 36), units.size());
    const std::size_t entries = u16(d + 38);
    for (std::size_t k = 0; k < units.size(); ++k) {
      const std::size_t e = entries + 10 * k;
      EXPECT_EQ(u16(e), block.groups[g][k].code);
      EXPECT_EQ(u16(e + 2) << 16 | u16(e + 4), units[k].offset);
      EXPECT_EQ(u16(e + 6), units[k].size);
      // Each unit starts with its directory: count at byte 5.
      const Bytes head = map.disc.imageBytes(layout.groups[g].byteAddress() + units[k].offset, 6);
      EXPECT_EQ(head[5], encodeUnit(block.groups[g][k].unit).bytes[5]);
    }
  }
}

}  // namespace
}  // namespace discbuilder
