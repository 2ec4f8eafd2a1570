// Level rules read from the level table "TK-KDF2-MAPLEVEL.csv" and the per-level files against
// builder discs: tiling, text scales, mesh divisions, display masks, styles and fill patterns
// read or derived, and the layer style files they give on the card.

#include <gtest/gtest.h>

#include "cardfiles/kdf2_exception.h"
#include "csv/cn_csv2.h"
#include "icons/handheld_palette.h"
#include "rules/level_rule_set.h"
#include "rules/palette_builder.h"
#include "tests/cardfiles/card_fixture.h"
#include "tests/rules/rules_fixture.h"

namespace tilewright::testing {
namespace {

// Rows given to load() must follow this column order; the last two fields name the attribute and
// pattern files and are often left empty.
constexpr const char* kHeader =
    "KDF2LNO,TVLV,TVVS,ORGX,ORGY,DPL_LOWER,DPL_UPPER,SMX,SMY,BIAS,DPL_TEXTOFFSET,LTAB_FN,LATR_FN,TPAT_FN\n";
constexpr const char* kLayerHeader = "LFMTC,C1,C2,C3,P1,P2,KDF2LNO,TYPE,CONTENTS\n";
constexpr const char* kAttributeHeader =
    "no,visible,color1,color2,color3,l-width1,l-width2,l-style,p-frame,p-online,p-tile,c-bold,c-italic,"
    "c-underline,c-shadow,c-kind,c-size";
// Grid origin of the sample disc in milliarcseconds from 180 degrees west and 90 degrees south.
constexpr std::int32_t kOriginX = (180 + 139) * 3600000;
// Both origins fit in 32 signed bits: the larger, 319 * 3600000, is 1148400000.
constexpr std::int32_t kOriginY = (90 + 35) * 3600000;

// Each test calls prepare() before load(). The first opens the sample disc, fills the palette and
// sets the rules up; the second writes the level table and reads it back through the rules.
class LevelRulesTest : public RulesFixture {
 protected:
  // The sample section with a style of level 0, view set A first that applies to every layer:
  // its colour set holds palette colours 0, 10, 20, ... and its pattern set the patterns
  // all-clear, all-set, a checker twice, then rows of the pattern's number.
  static discbuilder::Dpat2Spec section() {
    discbuilder::Dpat2Spec d = sampleSection();
    std::array<discbuilder::Rgb, 16> colours{};
    for (int i = 0; i < 16; ++i) {
      // The palette value is taken apart from its low byte upwards. Entry i of the set is palette
      // colour 10 * i, so a derived colour of 70 points back to entry 7.
      const std::uint32_t c = HandheldSystemPalette()[static_cast<std::size_t>(10 * i)];
      colours[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                              static_cast<std::uint8_t>(c >> 16)};
    }
    d.colourSets.push_back(colours);
    std::array<std::uint8_t, 128> patterns{};
    for (int p = 0; p < 16; ++p) {
      for (int b = 0; b < 8; ++b) {
        std::uint8_t v = static_cast<std::uint8_t>(p);
        // Pattern 0 needs no case because its value is already zero, so patterns 0 and 1 are both
        // clear. Patterns 3 and 4 are equal on purpose: the derived pattern map must give them one
        // number.
        if (p == 1) v = 0;
        if (p == 2) v = 0xFF;
        if (p == 3 || p == 4) v = b % 2 ? 0x55 : 0xAA;
        patterns[static_cast<std::size_t>(8 * p + b)] = v;
      }
    }
    d.patternSets.push_back(patterns);
    discbuilder::Dpat2Style all;
    all.level = 0;
    // This is the number that view set A turns into, as DiscLevelKey(0, 10) shows for a row with
    // level 0 and A.
    all.viewSet = 10;
    all.mode = 0;
    // These numbers are meant to reach the sets appended above, so they depend on how many sets
    // sampleSection() already brings.
    all.colourSets = {2, 2, 2, 2};
    all.patternSet = 2;
    // Goes in front of the sample's own styles, so that none of them comes before it in the list.
    d.styles.insert(d.styles.begin(), all);
    return d;
  }

  // Opens a disc with the given detail split, which decides how level -1 is divided. It also
  // writes lt.csv, the small layer table that most rows name; its one line class leads to layer 5.
  void prepare(int detailSplit = 2) {
    const DiscContext& disc = open(mapSpec(section(), detailSplit));
    palette.Bind(card);
    palette.FillSystemColours();
    palette.BuildColourMaps(disc.management());
    rules.Setup(*context_, card, palette);
    writeParam("lt.csv", std::string(kLayerHeader) + "1,2,0,0,3,0,5,line,roads\n");
  }
  // Replaces the level table from any earlier call, so a test can load several tables in turn.
  // Rows must bring their own line ends.
  bool load(const std::string& rows) {
    writeParam("TK-KDF2-MAPLEVEL.csv", kHeader + rows);
    return rules.Load();
  }

  // load() passes no card or palette on, so the rules work with the ones given to Setup(). Being
  // declared last, they are destroyed before both.
  CardFileSet card;
  PaletteBuilder palette;
  LevelRuleSet rules;
};

TEST_F(LevelRulesTest, RowsGiveRulesWithTheirTilingCellsAndHeader) {
  prepare();
  // The row for level 1 comes first, so the checks below show that rules are placed by KDF2LNO and
  // not by their order in the file.
  ASSERT_TRUE(load("1,1,B',5,6,10,20,,7,,,lt.csv,,\n" + std::to_string(0) + ",0,A," +
                   std::to_string(kOriginX) + "," + std::to_string(kOriginY) + ",100,400,4,6,3,,lt.csv,,\n"));
  ASSERT_EQ(rules.Count(), 2u);
  EXPECT_EQ(card.mapSet.LevelCount(), 2);
  EXPECT_EQ(card.mapSet.paletteName, "QUENPAL");
  EXPECT_EQ(card.mapSet.datum, 2);  // the sample's datum text begins with TOKYO

  LevelRule& zero = rules.Rule(0);
  EXPECT_EQ(zero.DiscKey(), DiscLevelKey(0, 10));
  EXPECT_EQ(zero.CellsX(), 4);
  EXPECT_EQ(zero.CellsY(), 6);
  EXPECT_EQ(zero.Bias(), 3);
  // Without a text offset the scale is the middle of the display range: (100 + 400) / 2 = 250.
  EXPECT_EQ(zero.TextScale(), 250);
  // No mesh is divided on this level, which is reported as -1.
  EXPECT_EQ(zero.MeshDivisions(), -1);
  EXPECT_EQ(zero.ViewBitShift(), 0);
  const LevelTiling& t0 = card.mapSet.levels[0];
  EXPECT_EQ(t0.layerStyleName, "QUENLS0");
  EXPECT_EQ(t0.tileOriginX, kOriginX);
  EXPECT_EQ(t0.tileOriginY, kOriginY);
  EXPECT_EQ(t0.displayLower, 100);
  EXPECT_EQ(t0.displayUpper, 400);
  EXPECT_EQ(t0.tileWidth, 900000);  // a level-0 sheet is 900 by 600 arc seconds
  EXPECT_EQ(t0.tileHeight, 600000);
  EXPECT_EQ(zero.Layers().LineLayer(1, 2, 3), 5);

  LevelRule& one = rules.Rule(1);
  // View set B' becomes 2.
  EXPECT_EQ(one.DiscKey(), DiscLevelKey(1, 2));
  // SMX is empty while SMY holds 7, yet both counts fall back to 8: one missing value discards the
  // pair.
  EXPECT_EQ(one.CellsX(), 8);  // an empty cell gives 8 by 8
  EXPECT_EQ(one.CellsY(), 8);
  EXPECT_EQ(one.Bias(), 0);  // present but empty: the tile builder takes 0 as 1
  EXPECT_EQ(one.TextScale(), 15);
  // A level-1 sheet is twice as wide as one of level 0.
  EXPECT_EQ(card.mapSet.levels[1].tileWidth, 1800000);
  EXPECT_EQ(card.styleSets.count("QUENLS1"), 1u);

  EXPECT_EQ(rules.FindByDiscLevel(1), &one);
  EXPECT_EQ(rules.FindByDiscLevel(0), &zero);
  EXPECT_EQ(rules.FindByDiscLevel(2), nullptr);

  // The tile grid lies on the sheets: tile (1, 1) is the level-0 sheet of that cell.
  EXPECT_EQ(zero.TileOfPoint(139.0 + 1.5 * 0.25, 35.0 + 1.5 / 6), (std::pair<int, int>{1, 1}));
  // Tiles are 0.25 degrees wide, so the middle of column 1 lies at 139 + 1.5 * 0.25 = 139.375.
  const auto centre = zero.TileCentre(1, 1);
  EXPECT_NEAR(centre.first, 139.375, 1e-9);
  EXPECT_EQ(zero.SheetAtTile(1, 1), discbuilder::gridSheetIndex(map_->sheets, spec22().grid, 1, 1));
  EXPECT_EQ(zero.SheetAtTile(-5, 0), std::nullopt);
}

TEST_F(LevelRulesTest, TextScaleFromTheDisplayRangeAndTheTextOffset) {
  prepare();
  struct Case {
    const char* lower;
    const char* upper;
    const char* offset;
    double scale;
    bool bounds;
  };
  // An offset replaces the middle of the range but is held within it: 50 becomes 100 and 900
  // becomes 400, while 300 stays. An offset of 0 counts as none and gives 250, not 100. A reversed
  // range gives scale 0 and stores no bounds. For 5 to 8 the middle 6.5 is cut to 6.
  for (const Case& c : {Case{"100", "400", "", 250, true}, Case{"100", "400", "50", 100, true},
                        Case{"100", "400", "900", 400, true}, Case{"100", "400", "0", 250, true},
                        Case{"100", "400", "300", 300, true}, Case{"400", "100", "", 0, false},
                        Case{"5", "8", "", 6, true}}) {
    SCOPED_TRACE(std::string(c.lower) + " " + c.upper + " " + c.offset);
    // A new card for each case keeps bounds stored by an earlier case from hiding that the
    // reversed range stores none.
    CardFileSet fresh;
    rules.Setup(*context_, fresh, palette);
    ASSERT_TRUE(
        load(std::string("0,0,A,0,0,") + c.lower + "," + c.upper + ",8,8,," + c.offset + ",lt.csv,,\n"));
    EXPECT_EQ(rules.Rule(0).TextScale(), c.scale);
    EXPECT_EQ(fresh.mapSet.levels[0].displayUpper != 0, c.bounds);
  }
}

TEST_F(LevelRulesTest, RowsOutsideTheTableAreIgnoredAndTheirRulesStayEmpty) {
  prepare();
  // Two rows make a table of two rules, numbered 0 and 1. The row with number 5 falls outside and
  // is dropped, so rule 1 has no style set, shows its layers under the full mask 0xFF and cannot
  // be found by disc level.
  ASSERT_TRUE(load("0,0,A,0,0,1,2,8,8,,,lt.csv,,\n5,1,A,0,0,1,2,8,8,,,lt.csv,,\n"));
  ASSERT_EQ(rules.Count(), 2u);
  EXPECT_NE(rules.Rule(0).StyleSet(), nullptr);
  EXPECT_EQ(rules.Rule(1).StyleSet(), nullptr);
  EXPECT_EQ(rules.Rule(1).DisplayMask(5), 0xFF);
  EXPECT_EQ(card.styleSets.size(), 1u);
  EXPECT_EQ(rules.FindByDiscLevel(1), nullptr);
}

TEST_F(LevelRulesTest, NumbersAreReadUpToTheirFirstOtherCharacter) {
  prepare();
  // No BIAS or DPL_TEXTOFFSET column; numbers with trailing text, an unknown view set.
  writeParam("short.csv",
             "KDF2LNO,TVLV,TVVS,ORGX,ORGY,DPL_LOWER,DPL_UPPER,SMX,SMY,LTAB_FN,LATR_FN,TPAT_FN\n"
             "x,1abc,D,12.7,-3,10.9,30x,2,3,lt.csv,,\n");
  ASSERT_TRUE(rules.Load("short.csv"));
  // Text without leading digits counts as 0, so "x" names rule 0. The unknown view set D also
  // gives 0. Fractions are cut off, as with 12.7 and 10.9.
  const LevelRule& rule = rules.Rule(0);
  EXPECT_EQ(rule.DiscKey(), DiscLevelKey(1, 0));
  // A missing BIAS column gives 1, unlike an empty cell in a column that exists, which gives 0.
  EXPECT_EQ(rule.Bias(), 1);
  EXPECT_EQ(rule.TextScale(), 20);
  EXPECT_EQ(card.mapSet.levels[0].tileOriginX, 12);
  EXPECT_EQ(card.mapSet.levels[0].tileOriginY, -3);
  EXPECT_EQ(card.mapSet.levels[0].displayLower, 10);
  EXPECT_EQ(card.mapSet.levels[0].displayUpper, 30);
  EXPECT_EQ(rule.CellsX(), 2);
  EXPECT_EQ(rule.CellsY(), 3);
}

TEST_F(LevelRulesTest, TablesThatCannotBeUsed) {
  prepare();
  EXPECT_FALSE(rules.Load("absent.csv"));
  // A blank line is a row of level 0 without a layer table.
  EXPECT_FALSE(load("0,0,A,0,0,1,2,8,8,,,lt.csv,,\n\n"));
  EXPECT_FALSE(load("0,0,A,0,0,1,2,8,8,,,missing.csv,,\n"));
  writeParam("nosmy.csv",
             "KDF2LNO,TVLV,TVVS,ORGX,ORGY,DPL_LOWER,DPL_UPPER,SMX,LTAB_FN,LATR_FN,TPAT_FN\n"
             "0,0,A,0,0,1,2,8,lt.csv,,\n");
  // A missing SMY column is reported by the return value, whereas the missing LATR_FN column
  // further down throws from the CSV reader. Callers have to handle both.
  EXPECT_FALSE(rules.Load("nosmy.csv"));
  writeParam("nolatr.csv",
             "KDF2LNO,TVLV,TVVS,ORGX,ORGY,DPL_LOWER,DPL_UPPER,SMX,SMY,LTAB_FN,TPAT_FN\n"
             "0,0,A,0,0,1,2,8,8,lt.csv,\n");
  EXPECT_THROW(rules.Load("nolatr.csv"), CnCSV2::Exception);

  // A table with no rows and one with 36 rows end in the same exception instead of returning
  // false.
  EXPECT_EQ(CatchKdf2([&] { load(""); }), (KDF2Exception{3, 1}));
  std::string many;
  for (int i = 0; i < 36; ++i) many += std::to_string(i) + ",0,A,0,0,1,2,8,8,,,lt.csv,,\n";
  EXPECT_EQ(CatchKdf2([&] { load(many); }), (KDF2Exception{3, 1}));
}

TEST_F(LevelRulesTest, LevelsTheDiscDoesNotHaveAreKeptWithoutSheetsAndTiledLikeItsTopLevel) {
  prepare();
  // The sample disc's sheets reach up to level 2, a root four level-0 sheets wide and high.
  ASSERT_TRUE(load("0,0,A,0,0,1,2,8,8,,,lt.csv,,\n"
                   "1,5,A,0,0,1,2,8,8,,,lt.csv,,\n"
                   "2,12,A,0,0,1,2,8,8,,,lt.csv,,\n"));
  ASSERT_EQ(rules.Count(), 3u);
  EXPECT_EQ(card.mapSet.levels[0].tileWidth, 900000);
  for (std::size_t n : {1u, 2u}) {
    SCOPED_TRACE(n);
    // The top sheet spans four level-0 sheets each way: 4 * 900000 wide and 4 * 600000 high.
    EXPECT_EQ(card.mapSet.levels[n].tileWidth, 3600000);
    EXPECT_EQ(card.mapSet.levels[n].tileHeight, 2400000);
    EXPECT_EQ(rules.Rule(n).SheetAtTile(0, 0), std::nullopt);
  }
  // A level that is not on the disc still answers to its disc level number.
  EXPECT_EQ(rules.FindByDiscLevel(5), &rules.Rule(1));
}

TEST_F(LevelRulesTest, LevelMinusOneDividesTheSecondMesh) {
  struct Case {
    int detailSplit;
    int divisions, width, height, shift;
  };
  // The second mesh is 450000 wide and 300000 high, and the tile is that size over the divisions:
  // a detail split of 8 gives 4 divisions and 450000 / 4 = 112500. A split of 0 gives the finest
  // division, 16.
  for (const Case& c :
       {Case{8, 4, 112500, 75000, 3}, Case{2, 1, 450000, 300000, 15}, Case{0, 16, 28125, 18750, 0}}) {
    SCOPED_TRACE(c.detailSplit);
    // The detail split belongs to the disc, so every case has to open a new disc and set the rules
    // up again; loading another table would not be enough.
    prepare(c.detailSplit);
    ASSERT_TRUE(load("0,-1,A',0,0,1,2,8,8,,,lt.csv,,\n"));
    EXPECT_EQ(rules.Rule(0).DiscKey(), DiscLevelKey(-1, 1));
    EXPECT_EQ(rules.Rule(0).MeshDivisions(), c.divisions);
    EXPECT_EQ(rules.Rule(0).ViewBitShift(), c.shift);
    EXPECT_EQ(card.mapSet.levels[0].tileWidth, c.width);
    EXPECT_EQ(card.mapSet.levels[0].tileHeight, c.height);
  }
  prepare(7);  // 128500 wide: no division fits
  // 450000 is not a whole multiple of 128500, so loading ends in an exception rather than in
  // rounded tiles.
  EXPECT_EQ(tvCodeOf([&] { load("0,-1,A',0,0,1,2,8,8,,,lt.csv,,\n"); }), TVException::kLevelDivision);
}

TEST_F(LevelRulesTest, DisplayMasksShiftTheViewBitsByTheLevelsShift) {
  // A detail split of 8 gives this level a view bit shift of 3. On an unshifted level with four VF
  // columns, VF3 alone gives 0xF4; here it gives 0xE1.
  prepare(8);
  writeParam("attr.csv", std::string(kAttributeHeader) + ",VF1,VF2,VF3,VF4,VF5\n" +
                             "3,1,1,1,1,1,1,0,1,0,1,0,0,0,0,1,10,1,1,1,1,1\n"
                             "4,1,1,1,1,1,1,0,1,0,1,0,0,0,0,1,10,0,0,1,0,0\n");
  ASSERT_TRUE(load("0,-1,A',0,0,1,2,8,8,,,lt.csv,attr.csv,\n"));
  EXPECT_EQ(rules.Rule(0).DisplayMask(3), 0xE3);
  EXPECT_EQ(rules.Rule(0).DisplayMask(4), 0xE1);
  EXPECT_EQ(rules.Rule(0).DisplayMask(5), 0xFF);  // no attribute
}

TEST_F(LevelRulesTest, AttributeAndPatternFilesGiveTheLayerStyleFile) {
  prepare();
  select(card);
  // Layer 7 appears twice and its first row is kept. Layers 0 and 256 do not reach the style file,
  // which lists 3, 7 and 9 by number, not in the order of these rows.
  writeParam("attr.csv", std::string(kAttributeHeader) + ",VF1,VF2,VF3,VF4\n" +
                             "7,1,10,20,30,2,3,1,1,1,5,1,0,1,2,4,12,1,0,1,0\n"
                             "7,0,1,1,1,1,1,0,0,0,1,0,0,0,0,0,0,1,1,1,1\n"
                             "9,1,4,5,4,1,1,0,1,0,2,0,0,0,7,1,10,1,1,1,1\n"
                             "0,1,4,5,4,1,1,0,1,0,2,0,0,0,0,1,10,1,1,1,1\n"
                             "256,1,4,5,4,1,1,0,1,0,2,0,0,0,0,1,10,1,1,1,1\n"
                             "3,1,1,1,1,1,1,0,1,0,1,0,0,0,0,1,10,0,0,1,0\n");
  // Only rows 5 and 7 reach the style file. Among the others, row 6 has no leading #, row 9 has no
  // hexadecimal digits, row 2 uses a number already taken, and the widths 300 and -1 do not fit in
  // a byte.
  writeParam("pat.csv",
             "no,w,h,pattern\n"
             "5,8,2,#FF00\n"
             "6,8,2,FF00\n"
             "7,12,2,#abc\n"
             "8,8,1,#FF\n"
             "9,8,1,#zz\n"
             "2,8,1,#12\n"
             "10,300,1,#FF\n"
             "11,-1,1,#FF\n");
  ASSERT_TRUE(load("0,0,A,0,0,1,2,8,8,,,lt.csv,attr.csv,pat.csv\n"));
  LevelRule& rule = rules.Rule(0);
  // VF1 and VF3 set bits 0 and 2, and the upper four bits stay set: 0xF0 + 1 + 4 = 0xF5.
  EXPECT_EQ(rule.StyleSet()->layers.at(7).viewBits, 0xF5);
  EXPECT_EQ(rule.DisplayMask(7), 0xF5);
  EXPECT_EQ(rule.DisplayMask(3), 0xF4);
  // Read patterns are not added again for the disc's patterns: its checker finds no number.
  const auto& map = rule.PatternMap().at(0);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], 1);
  EXPECT_EQ(map[2], 2);
  EXPECT_EQ(map[3], 0);

  card.WriteVendorsStylesAndIconDefs();
  Bytes lay;
  // The four numbers after the name are the start and length of the pattern block and then of the
  // attribute block. Patterns start after the 36-byte header and take 27 bytes: a count of 2
  // bytes, 3 * 4 for the patterns without data, 6 for pattern 5 and 7 for pattern 7. The attribute
  // block has a 2-byte count and three records of 14 bytes.
  lay.s("LYQ2").u16(256).u16(36).u16(0).u16(0).name("QUENLS0", 8).u32(36).u32(27).u32(64).u32(2 + 14 * 3);
  lay.u16(5).u8(0).u8(0).u8(8).u8(8).u8(1).u8(0).u8(8).u8(8).u8(2).u8(0).u8(8).u8(8);
  lay.u8(5).u8(0).u8(8).u8(2).u8(0xFF).u8(0x00);
  // 12 by 2 dots need 24 bits, or 3 bytes. Of "abc" only the pair ab gives a byte; the single c is
  // dropped.
  lay.u8(7).u8(0).u8(12).u8(2).u8(0xAB).u8(0x00).u8(0x00);  // a short text ends in zero bytes
  // The patterns end at 36 + 27 = 63, so one zero byte brings the attributes to their start at 64.
  lay.z(1).u16(3);
  lay.u8(3).u8(0).u8(1).u8(1).u8(1).u8(1).u8(1).u8(1).u8(0).u8(0x00).u8(1).u8(0x00).u8(1).u8(10);
  // The text flags share one byte: bold gives 0x80, underline 0x20 and a shadow of 2 gives 0x10,
  // together 0xB0. Shadow has two bits, so the 7 of layer 9 is cut to 3 and written as 0x18.
  lay.u8(7).u8(0).u8(1).u8(10).u8(20).u8(30).u8(2).u8(3).u8(1).u8(0xC0).u8(5).u8(0xB0).u8(4).u8(12);
  lay.u8(9).u8(0).u8(1).u8(4).u8(5).u8(4).u8(1).u8(1).u8(0).u8(0x00).u8(2).u8(0x18).u8(1).u8(10);
  EXPECT_EQ(cardFile("POSITION/VCTMAP/QRVKDF2/DATA/QUENLS0.LAY"), lay.v);
}

TEST_F(LevelRulesTest, FilesWithoutTheirColumnsLeaveStylesAndPatternsAlone) {
  prepare();
  writeParam("attr.csv", "no,visible,color1\n7,1,3\n");
  writeParam("pat.csv", "no,w,pattern\n5,8,#FF00\n");
  ASSERT_TRUE(load("0,0,A,0,0,1,2,8,8,,,lt.csv,attr.csv,pat.csv\n"));
  EXPECT_TRUE(rules.Rule(0).StyleSet()->layers.empty());
  // The three patterns are the ones the set starts with. Naming a file, even one that lacks its
  // columns, keeps the disc's patterns from being added; they are derived when the name is empty,
  // as in the next test.
  EXPECT_EQ(rules.Rule(0).StyleSet()->patterns.Patterns().size(), 3u);
  // Unlike a missing layer table, missing attribute and pattern files do not make the load fail.
  ASSERT_TRUE(load("0,0,A,0,0,1,2,8,8,,,lt.csv,absent.csv,absent.csv\n"));
}

TEST_F(LevelRulesTest, StylesAndPatternsDerivedFromTheDisc) {
  prepare();
  // The four rows with C1 = 5 differ only in P1 and layer, so any difference between their styles
  // must come from P1.
  writeParam("derive.csv", std::string(kLayerHeader) +
                               "1,2,0,0,3,0,5,line,width by P1\n"
                               "1,4,0,0,9,0,25,line,double line\n"
                               "1,5,0,0,6,0,6,line,\n"
                               "1,5,0,0,14,0,14,line,\n"
                               "1,5,0,0,15,0,15,line,\n"
                               "1,5,0,0,9,0,16,line,\n"
                               "6,1,2,3,0,4,40,face,park\n"
                               "3,7,0,0,0,0,50,symbol,marks\n");
  ASSERT_TRUE(load("0,0,A,0,0,1,2,8,8,,,derive.csv,,\n"));
  LevelRule& rule = rules.Rule(0);
  const auto& map = rule.PatternMap().at(0);
  // Numbers 0 to 2 are taken from the start, so the checker is the first to get a new one, 3. Its
  // copy shares that number, which leaves each later pattern one below its place on the disc:
  // pattern 5 gets 4 and pattern 15 gets 14.
  EXPECT_EQ((std::vector<int>(map.begin(), map.begin() + 7)), (std::vector<int>{0, 1, 2, 3, 3, 4, 5}));
  EXPECT_EQ(map[15], 14);

  auto& layers = rule.StyleSet()->layers;
  struct Line {
    int layer, width1, width2, style, colour1, colour2;
  };
  // Layer 5 has P1 = 3 and gets width 4, with colour 20 from entry C1 = 2. Layer 25 is a double
  // line of widths 1 and 3 whose colours come from entries 3, 7 and 4. For C1 = 5, P1 picks the
  // line style: 6 gives 1, 9 gives 2, 14 gives 3 and 15 gives 4.
  for (const Line& l : {Line{5, 4, 4, 0, 20, 20}, Line{25, 1, 3, 5, 30, 70}, Line{6, 1, 1, 1, 50, 50},
                        Line{14, 1, 1, 3, 50, 50}, Line{15, 1, 1, 4, 50, 50}, Line{16, 1, 1, 2, 50, 50}}) {
    SCOPED_TRACE(l.layer);
    const LayerAttribute& a = layers.at(l.layer);
    EXPECT_EQ(a.lineWidth1, l.width1);
    EXPECT_EQ(a.lineWidth2, l.width2);
    EXPECT_EQ(a.lineStyle, l.style);
    EXPECT_EQ(a.color1, l.colour1);
    EXPECT_EQ(a.color2, l.colour2);
    EXPECT_FALSE(a.frame);
    EXPECT_EQ(a.tile, 0);
    EXPECT_EQ(a.visible, 1);
    EXPECT_EQ(a.charKind, 0);
  }
  EXPECT_EQ(layers.at(25).color3, 40);
  const LayerAttribute& face = layers.at(40);
  // A face takes its three colours from entries C1, C2 and C3, here 1, 2 and 3.
  EXPECT_EQ((std::vector<int>{face.color1, face.color2, face.color3}), (std::vector<int>{10, 20, 30}));
  EXPECT_TRUE(face.frame);
  EXPECT_EQ(face.tile, 3);  // pattern map entry P2 = 4
  EXPECT_EQ(face.lineWidth1, 1);
  EXPECT_EQ(face.charSize, 0);
  const LayerAttribute& symbol = layers.at(50);
  // A symbol takes its colour from entry C1 = 7.
  EXPECT_EQ(symbol.color1, 70);
  EXPECT_EQ(symbol.charKind, 0);
  EXPECT_EQ(symbol.charSize, 0);
  EXPECT_EQ(symbol.viewBits, 0xFF);
  EXPECT_EQ(rule.DisplayMask(50), 0xFF);
}

}  // namespace
}  // namespace tilewright::testing
