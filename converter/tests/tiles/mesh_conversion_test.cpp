// Conversion of one disc map sheet into a tile: background lines and faces through the layer
// table, texts with their offsets, marks and the texts attached to them, named facilities, and
// the sample units converted for every handheld level and written to a card.
#include "tiles/mesh_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cardfiles/kdf2_exception.h"
#include "disc/tv_exception.h"
#include "icons/category_code_map.h"
#include "icons/symbol_icon_table.h"
#include "primitives/outline_primitives.h"
#include "primitives/point_primitives.h"
#include "rules/level_rule_set.h"
#include "rules/palette_builder.h"
#include "testing/discbuilder/layer_writers.h"
#include "testing/discbuilder/sample_units.h"
#include "tests/rules/rules_fixture.h"
#include "tiles/kdf2_tile_builder.h"

namespace tilewright::testing {
namespace {

using namespace discbuilder;

constexpr const char* kLevelHeader =
    "KDF2LNO,TVLV,TVVS,ORGX,ORGY,DPL_LOWER,DPL_UPPER,SMX,SMY,BIAS,DPL_TEXTOFFSET,LTAB_FN,LATR_FN,TPAT_FN\n";
constexpr const char* kLayerHeader = "LFMTC,C1,C2,C3,P1,P2,KDF2LNO,TYPE,CONTENTS\n";
constexpr std::uint16_t kSheet = 5;  // a level-0 sheet of the grid

struct Found {
  int layer;
  int type;
  int cell;
  const KDF2Primitive* primitive;
};

std::vector<Found> primitivesOf(const KDF2TileBuilder& b) {
  std::vector<Found> out;
  for (std::size_t c = 0; c < b.CellCount(); ++c) {
    for (const KDF2PrimitiveGroup* g : b.Cell(c).primitives.groups())
      for (const KDF2Primitive* p : g->primitives())
        out.push_back({p->layer, p->typeCode(), static_cast<int>(c), p});
  }
  return out;
}

SymbolSpec text(std::uint8_t flags, std::uint16_t x, std::uint16_t y, std::int16_t dx, std::int16_t dy,
                std::string bytes) {
  SymbolSpec s;
  s.sort = flags;
  s.x = x;
  s.y = y;
  s.dx = dx;
  s.dy = dy;
  s.text = std::move(bytes);
  return s;
}
SymbolSpec symbolMode(bool on) {
  SymbolSpec s;
  s.sort = 0;
  s.bytes = {static_cast<std::uint8_t>(on ? 0x80 : 0), 0};
  return s;
}
BackgroundSpec background(std::uint16_t k, std::uint8_t b, std::uint8_t shift, std::uint16_t x0,
                          std::uint16_t y0, std::vector<std::pair<std::int8_t, std::int8_t>> steps) {
  BackgroundSpec s;
  s.a = static_cast<std::uint8_t>(k >> 8);
  s.b = static_cast<std::uint8_t>(k);
  s.c = b;
  s.shift = shift;
  s.x0 = x0;
  s.y0 = y0;
  s.steps = std::move(steps);
  return s;
}

class MeshConversionTest : public RulesFixture {
 protected:
  void prepare(const MapDiscSpec& recipe, const std::string& layerRows, const std::string& levelRows) {
    open(recipe);
    select(card);
    palette.Bind(card);
    palette.FillSystemColours();
    palette.BuildColourMaps(context_->management());
    rules.Setup(*context_, card, palette);
    writeParam("lt.csv", kLayerHeader + layerRows);
    writeParam("TK-KDF2-MAPLEVEL.csv", kLevelHeader + levelRows);
    ASSERT_TRUE(rules.Load());
  }

  // A sheet of `count` units, each with one short line `spacing` apart from the last (and, with
  // `padding`, a layer of that many bytes of a kind the conversion skips), prepared with one
  // line layer at one handheld level.
  void prepareSheetOfLineUnits(int count, int spacing, int start, int length, std::size_t padding = 0) {
    SheetBlockSpec block;
    block.groups.resize(3);
    for (int u = 0; u < count; ++u) {
      UnitSpec unit;
      unit.layers.push_back(
          {1, kBackgroundLayer,
           std::vector<BackgroundSpec>{background(0x0002, 0x03, 4, static_cast<std::uint16_t>(spacing * u + start),
                                                  1000, {{static_cast<std::int8_t>(length), 0}})}});
      if (padding) unit.layers.push_back({2, 2, std::vector<std::uint8_t>(padding, 0)});
      block.groups[0].push_back({0, unit});
    }
    MapDiscSpec recipe = mapSpec(sampleSection());
    recipe.sheetBlocks[kSheet] = block;
    prepare(recipe, "1,2,0,0,3,0,5,line,roads\n", "0,0,A,0,0,100,400,8,8,1,,lt.csv,,\n");
  }

  CardFileSet card;
  PaletteBuilder palette;
  LevelRuleSet rules;
  SymbolIconTable icons;
  CategoryCodeMap categories;
};

TEST(TextOffsetFactorTest, FactorAndItsFallbacks) {
  EXPECT_DOUBLE_EQ(TextOffsetFactor(250, 0.1, 2), 4.8);
  EXPECT_DOUBLE_EQ(TextOffsetFactor(250, 0.1, 1), 9.6);
  EXPECT_DOUBLE_EQ(TextOffsetFactor(250, 0.1, 0), 9.6);  // a divisor of 0 divides by nothing
  EXPECT_DOUBLE_EQ(TextOffsetFactor(0, 0.1, 2), 1.0);    // no text scale
  EXPECT_DOUBLE_EQ(TextOffsetFactor(250, 0, 2), 1.0);    // a sheet of no height
}

TEST_F(MeshConversionTest, RecordsOfEveryKindBecomeTheirPrimitives) {
  UnitSpec unit;
  unit.layers.push_back({1, kBackgroundLayer,
                         std::vector<BackgroundSpec>{
                             background(0x0002, 0x03, 4, 1000, 1000, {{125, 0}}),  // a line, layer 5
                             background(0x1645, 0x78, 4, 1024, 2048, {{64, 0}, {0, 64}, {-64, 0}}),  // a face
                             background(0x0009, 0x09, 0, 10, 10, {{5, 5}}),  // no rule
                         }});
  unit.layers.push_back(
      {0, kSymbolLayer,
       std::vector<SymbolSpec>{
           text(1, 8192, 8192, 100, -50, "AB"),                        // offset text, layer 30
           symbolMode(true), text(2, 16384, 16384, 0, 0, "\xF4\x41"),  // a mark that goes to 124
           symbolMode(false), text(1, 0, 0, 0, 0, "CD"),               // attached to that mark
           text(0x11, 100, 100, 0, 0, "EF"),                           // vertical, on its own
           symbolMode(true), text(2, 200, 200, 0, 0, "\x12\x35"),      // no icon
           text(3, 300, 300, 0, 0, "\x01\x01"),                        // no symbol rule
           text(2, 32768, 0, 0, 0, "\x01\x01"),                        // layer 40
           text(2, 400, 400, 0, 0, "\x01"),                            // too short for a code
       }});
  ServiceSpec named;
  named.sort = 0;
  named.x = named.y = 20000;
  named.a = 0x12, named.b = 0x34, named.c = 1;
  named.name = "EKI";
  ServiceSpec plain = named;
  plain.sort = 4;
  ServiceSpec unknown = named;
  unknown.c = 9;
  unit.layers.push_back({2, kServiceLayer, std::vector<ServiceSpec>{named, plain, unknown}});
  unit.layers.push_back({3, kOptionBackgroundLayer, std::vector<BackgroundSpec>{}});

  SheetBlockSpec block;
  block.groups.resize(3);
  block.groups[0].push_back({0, unit});
  MapDiscSpec recipe = mapSpec(sampleSection());
  recipe.sheetBlocks[kSheet] = block;
  prepare(recipe,
          "1,2,0,0,3,0,5,line,roads\n1,4,5,6,7,8,20,face,lakes\n0,1,0,0,0,0,30,char,names\n"
          "0,2,0,0,0,0,40,symbol,marks\n",
          "0,0,A,0,0,100,400,8,8,1,,lt.csv,,\n");
  icons.Add(static_cast<std::int16_t>(0xF441), 2, 77);
  icons.Add(0x0101, 2, 5);
  icons.Add(0x1234, 1, 88);

  const LevelRule& level = rules.Rule(0);
  KDF2TileBuilder b;
  b.SetGrid(8, 8);
  ConvertMesh(*context_, level, b, kSheet, icons, categories);

  std::map<int, std::vector<Found>> byLayer;
  for (const Found& f : primitivesOf(b)) byLayer[f.layer].push_back(f);
  EXPECT_EQ(byLayer.size(), 6u);  // 5, 20, 30, 40, 100, 124

  ASSERT_EQ(byLayer[5].size(), 1u);
  const auto* line = dynamic_cast<const KDF2Polyline*>(byLayer[5][0].primitive);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::vector<CellPoint>(line->points.begin(), line->points.end()),
            (std::vector<CellPoint>{{62, 62}, {186, 62}}));  // 1000 and 3000 of 32768 in 2040
  EXPECT_EQ(line->displayMask, level.DisplayMask(5));

  ASSERT_EQ(byLayer[20].size(), 1u);
  EXPECT_TRUE(isPolygonType(byLayer[20][0].type));

  ASSERT_EQ(byLayer[124].size(), 2u);
  const auto* mark = dynamic_cast<const KDF2Symbol*>(byLayer[124][0].primitive);
  const auto* attached = dynamic_cast<const KDF2Text*>(byLayer[124][1].primitive);
  ASSERT_NE(mark, nullptr);
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(byLayer[124][0].cell, 27);  // 16384 -> 1020: the far corner of cell (3, 3)
  EXPECT_EQ(mark->icon, 77);
  EXPECT_EQ(byLayer[124][1].cell, 27);
  EXPECT_TRUE(attached->attached);
  EXPECT_EQ(std::make_pair(attached->x, attached->y), std::make_pair(mark->x, mark->y));
  EXPECT_EQ(std::string(attached->text.c_str()).substr(0, 2), "CD");

  ASSERT_EQ(byLayer[30].size(), 2u);
  const DiscSheet* sheet = context_->sheet(kSheet);
  const DiscStyle* style = context_->management().findStyle(level.DiscKey());
  const double f =
      TextOffsetFactor(level.TextScale(), sheet->north - sheet->south, style ? style->divisor : 1);
  const tul::point2<int> expected =
      b.Transform({static_cast<int>(8192 + 100 * f), static_cast<int>(std::max(0.0, 8192 - 50 * f))});
  bool sawOffset = false, sawVertical = false;
  for (const Found& found : byLayer[30]) {
    if (auto* t = dynamic_cast<const KDF2Text*>(found.primitive)) {
      sawOffset = true;
      EXPECT_FALSE(t->attached);
      const KDF2TileCell& cell = b.Cell(static_cast<std::size_t>(found.cell));
      EXPECT_EQ(cell.rect.x0 + t->x, expected.x);
      EXPECT_EQ(cell.rect.y0 + t->y, expected.y);
    } else if (auto* v = dynamic_cast<const KDF2AngledText*>(found.primitive)) {
      sawVertical = true;
      EXPECT_TRUE(v->vertical);
      EXPECT_FALSE(v->attached);
      EXPECT_EQ(found.cell, 0);
    }
  }
  EXPECT_TRUE(sawOffset);
  EXPECT_TRUE(sawVertical);

  ASSERT_EQ(byLayer[40].size(), 1u);
  EXPECT_EQ(byLayer[40][0].cell, 7);  // x = 32768 lands on the right border of cell 7

  ASSERT_EQ(byLayer[100].size(), 2u);  // the unknown variant gives no facility
  const auto* facility = dynamic_cast<const KDF2NamedSymbol*>(byLayer[100][0].primitive);
  ASSERT_NE(facility, nullptr);
  EXPECT_EQ(facility->icon, 88);
  EXPECT_EQ(std::string(facility->name.c_str()).substr(0, 3), "EKI");
  EXPECT_EQ(byLayer[100][0].cell, 4 + 4 * 8);
  const auto* nameless = dynamic_cast<const KDF2NamedSymbol*>(byLayer[100][1].primitive);
  ASSERT_NE(nameless, nullptr);
  EXPECT_EQ(std::string(nameless->name.c_str()), "");
}

TEST_F(MeshConversionTest, SampleSheetsBecomeTilesOfEveryHandheldLevelOnTheCard) {
  MapDiscSpec recipe = mapSpec(sampleSection());
  // One sheet with data of each level.
  std::map<int, std::uint16_t> sheetOfLevel;
  const std::vector<SheetSpec> grid = makeSheetGrid(recipe.grid);
  for (std::uint16_t i = 0; i < grid.size(); ++i) {
    if (!sheetOfLevel.count(grid[i].level)) sheetOfLevel[grid[i].level] = i;
  }
  for (const auto& [lvl, index] : sheetOfLevel) recipe.sheetBlocks[index] = sampleSheetBlock(index);

  std::string layers;
  for (int code = 0; code < 16; ++code) {
    for (int kind : {1, 7})
      layers += std::to_string(kind) + "," + std::to_string(code) + ",0,0,14,0," + std::to_string(10 + code) +
                ",line,l\n";
  }
  for (int kind : {0, 6})
    for (int sort = 1; sort <= 5; ++sort)
      layers += std::to_string(kind) + "," + std::to_string(sort) + ",0,0,0,0,30,char,t\n";
  prepare(recipe, layers,
          "0,0,A,0,0,100,400,8,8,1,,lt.csv,,\n"
          "1,0,B',0,0,100,400,4,4,0,,lt.csv,,\n"
          "2,1,A,0,0,100,400,8,8,4,,lt.csv,,\n"
          "3,2,C,0,0,100,400,2,2,2,,lt.csv,,\n");
  icons.Add(0x0102, 3, 50);

  for (std::size_t n = 0; n < rules.Count(); ++n) {
    SCOPED_TRACE(n);
    const LevelRule& level = rules.Rule(n);
    const std::uint16_t sheet = sheetOfLevel.at(level.DiscKey().level);
    KDF2TileBuilder b;
    b.SetGrid(level.CellsX(), level.CellsY());
    b.SetTilePosition(static_cast<int>(n) + 1, 2);
    ConvertMesh(*context_, level, b, sheet, icons, categories);
    b.SetDiscValues(11, 22);
    const std::vector<Found> found = primitivesOf(b);
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(b.Quantum(), std::max(1, level.Bias()));
    bool facility = false;
    for (const Found& f : found) facility |= f.layer == kFacilityLayer;
    // The detail directory (view sets below 4) of the sample units holds no service layer.
    EXPECT_EQ(facility, level.DiscKey().viewSet >= 4);

    card.SetCurrentLevel(static_cast<int>(n));
    card.WriteTile(b);
    std::string path = card.TilePath(static_cast<int>(n), static_cast<int>(n) + 1, 2).substr(3);
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::vector<std::uint8_t> file = cardFile(path);
    ASSERT_EQ(file.size(), b.FileSize());
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "KDF2");
    EXPECT_EQ(file[52], level.CellsX());
    EXPECT_EQ(file[53], level.CellsY());
  }
}

TEST_F(MeshConversionTest, RecordsLeadingOutsideTheirLayerOrTheSheetAreHarmless) {
  // A facility whose name lies past its layer, a line whose shifted steps run far beyond any
  // int, a mark in symbol mode with an odd one-byte code and a text whose offset leaves the sheet.
  std::vector<std::uint8_t> services = {
      0, 6,    0,    32,   0,    38,  // records at 6, two of them, names at 38
      0, 0,    0xF0, 0x4E, 0x20, 0x4E, 0x20, 0, 0, 0, 0,    0,    0x12, 0x34, 1, 0, 1, 0,
      0, 0x4E, 0x20, 0x4E, 0x20, 0,    0,    0, 0, 0, 0x12, 0x34, 1,    0,    0, 0, 0, 0};
  UnitSpec unit;
  unit.layers.push_back({2, kServiceLayer, services});
  unit.layers.push_back({1, kBackgroundLayer,
                         std::vector<BackgroundSpec>{background(0x0002, 0x03, 200, 1000, 1000,
                                                                {{127, 127}, {127, 127}, {-128, 5}})}});
  unit.layers.push_back({0, kSymbolLayer,
                         std::vector<SymbolSpec>{text(1, 32000, 100, 32767, -32768, "AB"), symbolMode(true),
                                                 text(2, 10, 10, 0, 0, "\x01")}});
  SheetBlockSpec block;
  block.groups.resize(3);
  block.groups[0].push_back({0, unit});
  MapDiscSpec recipe = mapSpec(sampleSection());
  recipe.sheetBlocks[kSheet] = block;
  prepare(recipe, "1,2,0,0,3,0,5,line,roads\n0,1,0,0,0,0,30,char,names\n0,2,0,0,0,0,40,symbol,marks\n",
          "0,0,A,0,0,100,400,8,8,1,,lt.csv,,\n");
  icons.Add(0x1234, 1, 88);
  icons.Add(0x0100, 2, 5);

  KDF2TileBuilder b;
  b.SetGrid(8, 8);
  ConvertMesh(*context_, rules.Rule(0), b, kSheet, icons, categories);
  std::map<int, std::vector<Found>> byLayer;
  for (const Found& f : primitivesOf(b)) byLayer[f.layer].push_back(f);
  ASSERT_EQ(byLayer[100].size(), 2u);
  for (const Found& f : byLayer[100])
    EXPECT_STREQ(dynamic_cast<const KDF2NamedSymbol*>(f.primitive)->name.c_str(), "");
  ASSERT_EQ(byLayer[30].size(), 1u);  // clamped onto the sheet's edge
  EXPECT_EQ(byLayer[30][0].cell, 7);
  EXPECT_EQ(byLayer.count(40), 0u);  // a one-byte code is no mark
  EXPECT_GE(byLayer[5].size(), 1u);  // the line's start still crosses the tile
  EXPECT_GT(b.FileSize(), 0u);
}

TEST_F(MeshConversionTest, BlockOfManyUnitsConvertsInsideTheRunHeapHoldingOneUnitAtATime) {
  // 64 units of about 40 KB each: together past the run's 2 MB heap, so a conversion that kept
  // every unit of the block until the block goes would run out of its budget.
  constexpr int kUnits = 64;
  prepareSheetOfLineUnits(kUnits, 400, 100, 125, 40000);  // the padding: a kind the conversion skips
  ASSERT_EQ(context_->heap().budget(), DiscContext::kRunBudget);

  KDF2TileBuilder b;
  b.SetGrid(8, 8);
  ASSERT_NO_THROW(ConvertMesh(*context_, rules.Rule(0), b, kSheet, icons, categories));
  std::size_t lines = 0;
  for (const Found& f : primitivesOf(b)) lines += f.layer == 5;
  EXPECT_GE(lines, std::size_t{kUnits});  // every unit's line, some cut at cell borders
  // The block stays cached for the next tile of the sheet; none of its units does.
  EXPECT_EQ(context_->sheetBlockCache().size(), 1u);
  EXPECT_EQ(context_->unitCache().size(), 0u);
  EXPECT_LT(context_->heap().bytesInUse(), 200'000u);
}

TEST_F(MeshConversionTest, AStopAskedForAfterAUnitEndsTheConversionThere) {
  constexpr int kUnits = 6;
  prepareSheetOfLineUnits(kUnits, 4096, 200, 20);

  int units = 0;
  KDF2TileBuilder whole;
  whole.SetGrid(8, 8);
  ConvertMesh(*context_, rules.Rule(0), whole, kSheet, icons, categories, [&] { ++units; });
  EXPECT_EQ(units, 2 * kUnits);  // each unit once in each pass

  struct Stop {};
  units = 0;
  KDF2TileBuilder stopped;
  stopped.SetGrid(8, 8);
  EXPECT_THROW(ConvertMesh(*context_, rules.Rule(0), stopped, kSheet, icons, categories,
                           [&] {
                             if (++units == 2) throw Stop{};
                           }),
               Stop);
  EXPECT_EQ(units, 2);
  EXPECT_EQ(primitivesOf(stopped).size(), 2u);  // the lines of the first two units only
  EXPECT_EQ(context_->unitCache().size(), 0u);  // the unit under way was given back
}

TEST_F(MeshConversionTest, DamagedUnitPassesTheDiscErrorToTheCaller) {
  // A background record claims 100 points in a layer of 12 bytes.
  UnitSpec unit;
  unit.layers.push_back(
      {1, kBackgroundLayer, std::vector<std::uint8_t>{0, 2, 3, 0, 100, 0, 0, 10, 0, 10, 0xFF, 0xFF}});
  SheetBlockSpec block;
  block.groups.resize(3);
  block.groups[0].push_back({0, unit});
  MapDiscSpec recipe = mapSpec(sampleSection());
  recipe.sheetBlocks[kSheet] = block;
  prepare(recipe, "1,2,0,0,3,0,5,line,roads\n", "0,0,A,0,0,100,400,8,8,1,,lt.csv,,\n");
  KDF2TileBuilder b;
  b.SetGrid(8, 8);
  EXPECT_THROW(ConvertMesh(*context_, rules.Rule(0), b, kSheet, icons, categories), TVException);
  EXPECT_TRUE(primitivesOf(b).empty());
}

TEST_F(MeshConversionTest, SheetWithoutDataGivesAnEmptyTile) {
  MapDiscSpec recipe = mapSpec(sampleSection());
  prepare(recipe, "1,2,0,0,3,0,5,line,roads\n", "0,0,A,0,0,100,400,8,8,0,,lt.csv,,\n");
  KDF2TileBuilder b;
  b.SetGrid(8, 8);
  ConvertMesh(*context_, rules.Rule(0), b, kSheet, icons, categories);
  ConvertMesh(*context_, rules.Rule(0), b, 60000, icons, categories);
  EXPECT_TRUE(primitivesOf(b).empty());
  EXPECT_EQ(b.Quantum(), 1);  // BIAS 0
}

}  // namespace
}  // namespace tilewright::testing
