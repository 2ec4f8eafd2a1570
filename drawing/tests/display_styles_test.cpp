/*
 * Builds display styles from a map's tables and compares the style list, scale levels, colour,
 * pattern and pen tables and layer selection with values worked out from the same input. The first
 * group starts from sample discs; the rest pass hand-made tables and an explicit maximum scale, so
 * that one rule can be set up at a time. Levels and layers refer to styles by pointer into the
 * built object's own list, so many checks compare addresses. An unknown version is refused with a
 * PictoraException, damaged tables with a TerravaException.
 */
#include <cstring>

#include "pictora/exceptions.h"
#include "styles_fixture.h"
#include "terrava/terrava_exception.h"

using namespace discbuilder;
using pictora::DisplayStyles;
using pictora::DrawStyle;
using pictora::paletteRgb;

namespace {

class Styles : public StylesFixture {};

// Every scale level is its level-table row (scale at most the displayable maximum), and with the
// sample tables row k is matched by style entry k alone.
void expectLevelsFollowRows(const DisplayStyles& s, const TerravaMapInfo& info, double maxScale) {
  ASSERT_EQ(s.scaleLevels().size(), info.levelCount);
  ASSERT_GT(info.levelCount, 0);
  for (std::size_t k = 0; k < info.levelCount; ++k) {
    SCOPED_TRACE(k);
    const pictora::ScaleLevel& l = *s.scaleLevels()[k];
    EXPECT_EQ(l.level, static_cast<std::int8_t>(info.levelTable[k].level));
    EXPECT_EQ(l.viewSet, static_cast<std::int32_t>(info.levelTable[k].viewSet));
    EXPECT_EQ(l.scale, std::min(info.levelTable[k].scale, maxScale));
    EXPECT_EQ(l.firstStyle, &s.styles()[k]);
    EXPECT_EQ(l.styleCount, 1);
    EXPECT_EQ(l.layerStyles.size(), static_cast<std::size_t>(s.layerCount()));
  }
}

TEST_F(Styles, Format20SampleGivesOneColourSetAndStylesPerLevel) {
  MapDisc map = buildMapDisc(recipe(0));
  auto s = build(map);
  const DpatSpec& d = *map.dpat;
  EXPECT_EQ(s->layerCount(), 4);
  EXPECT_EQ(s->selection(), std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(s->backgroundLayer(), 2);
  ASSERT_EQ(s->categories().size(), 1u);
  EXPECT_EQ(s->categories()[0].layer, 3);
  EXPECT_EQ(s->categories()[0].flag, 0);

  ASSERT_EQ(s->styles().size(), d.pset.size());
  for (std::size_t i = 0; i < d.pset.size(); ++i) {
    const std::uint8_t c = d.pset[i].colour;
    // One colour number fills all four colour places. The last two fields, mode and layer, come
    // out as 0 and 0xFE for every entry of this format's sample.
    EXPECT_EQ(s->styles()[i], (DrawStyle{{c, c, c, c}, d.pset[i].pattern, d.pset[i].line, 0, 0xFE}));
  }
  expectLevelsFollowRows(*s, infoOf(), infoOf().levelTable[0].scale);
  for (std::size_t k = 0; k < s->scaleLevels().size(); ++k)
    for (const DrawStyle* ls : s->scaleLevels()[k]->layerStyles) EXPECT_EQ(ls, &s->styles()[k]);

  // One colour entry: the first block's words 0x8000 | i * 0x421.
  ASSERT_EQ(s->colourTable().size(), 1u);
  // The low three hex digits of a word are red, green and blue, each times 16; the top digit does
  // not show in the result. Entry 1 is 0x8421, giving 4, 2, 1 and so 64, 32, 16; entry 15 is
  // 0xBDEF, giving 13, 14, 15 and so 208, 224, 240.
  EXPECT_EQ(s->colourTable()[0][0], paletteRgb(0, 0, 0));
  EXPECT_EQ(s->colourTable()[0][1], paletteRgb(64, 32, 16));
  EXPECT_EQ(s->colourTable()[0][15], paletteRgb(208, 224, 240));

  ASSERT_EQ(s->patternTable().size(), 2u);
  EXPECT_EQ(s->patternTable()[1][0], nullptr);
  for (int k = 1; k < 16; ++k) {
    ASSERT_NE(s->patternTable()[1][k], nullptr);
    // A block holds 16 patterns of 8 one-byte rows, 128 bytes, so the offset 128 skips the first
    // block. Row 3 of pattern 2 is byte 128 + 16 + 3 = 147. Pattern 0 is null, which is why the
    // loop starts at 1.
    for (int r = 0; r < 8; ++r) EXPECT_EQ(s->patternTable()[1][k]->rows[r], d.tlut[128 + 8 * k + r]);
  }
  ASSERT_EQ(s->penTable().size(), 3u);
  EXPECT_EQ(s->penTable()[2], pictora::standardPenEntry());

  std::string name = "unchanged";
  s->layerName(1, name);
  EXPECT_EQ(name, "\x93\xb9\x98\x48");
  // The map has layers 0 to 3, so 9 is unknown and the string keeps the name from the call before.
  // An unchanged string is the only sign of that here.
  s->layerName(9, name);
  EXPECT_EQ(name, "\x93\xb9\x98\x48");
}

TEST_F(Styles, Format21SampleWithDistinctSubTablesGivesFourColourSets) {
  MapDisc map = buildMapDisc(recipe(1));
  auto s = build(map);
  for (std::size_t i = 0; i < s->styles().size(); ++i) {
    const auto c = static_cast<std::uint8_t>(map.dpat->pset[i].colour);
    EXPECT_EQ(s->styles()[i].colour, (std::array<std::uint8_t, 4>{c, std::uint8_t(c + 1), std::uint8_t(c + 2),
                                                                  std::uint8_t(c + 3)}));
  }
  ASSERT_EQ(s->colourTable().size(), 4u);
  // Entry 1 is the first sub-table: word 16 is 0xC210.
  EXPECT_EQ(s->colourTable()[1][0], paletteRgb(32, 16, 0));
  expectLevelsFollowRows(*s, infoOf(), infoOf().levelTable[0].scale);
}

TEST_F(Styles, Format22SampleAppliesEachEntrysLayerRule) {
  MapDisc map = buildMapDisc(recipe(2));
  auto s = build(map);
  const Dpat2Spec& d = *map.dpat2;
  EXPECT_EQ(s->layerCount(), 8);
  EXPECT_EQ(s->backgroundLayer(), 2);
  ASSERT_EQ(s->categories().size(), 1u);
  EXPECT_EQ(s->categories()[0].layer, 7);
  ASSERT_EQ(s->styles().size(), d.styles.size());
  for (std::size_t i = 0; i < d.styles.size(); ++i) {
    const Dpat2Style& e = d.styles[i];
    EXPECT_EQ(s->styles()[i], (DrawStyle{e.colourSets, e.patternSet, e.lineSet, e.mode, e.layer}));
  }
  expectLevelsFollowRows(*s, infoOf(), infoOf().levelTable[0].scale);

  // Rules by view set in the sample: 10 -> 4 and 11 -> 5 (no layer), 12 -> 0 (every layer),
  // 1 -> 1 (layer kinds 0, 1, 6, 7), 2 -> 2 (kinds 2-5, above 7), 3 -> 3 (the entry's layer 1).
  const DrawStyle* none = s->fallbackStyle();
  for (std::size_t k = 0; k < s->scaleLevels().size(); ++k) {
    const pictora::ScaleLevel& l = *s->scaleLevels()[k];
    SCOPED_TRACE(l.viewSet);
    const DrawStyle* own = &s->styles()[k];
    // Starts with the fallback style for all eight layers, so a case below sets only the layers
    // its rule reaches. If the table had an entry for the default style, that style would fill
    // these places instead.
    std::vector<const DrawStyle*> want(8, none);
    switch (l.viewSet) {
      case 12:
        want.assign(8, own);
        break;
      case 1:
        want[1] = want[2] = own;
        break;
      case 2:
        want[7] = own;
        break;
      case 3:
        want[1] = own;
        break;
      default:
        break;
    }
    EXPECT_EQ(l.layerStyles, want);
  }

  ASSERT_EQ(s->colourTable().size(), 2u);
  EXPECT_EQ(s->colourTable()[1][3], paletteRgb(49, 252, 103));
  ASSERT_EQ(s->patternTable().size(), 2u);
  EXPECT_EQ(s->patternTable()[1][2]->rows[0], static_cast<std::uint8_t>(16 * 3));
  EXPECT_EQ(s->penTable().size(), 1u);
}

TEST_F(Styles, OnlyFormats20To22AreDrawn) {
  // The reader opens no map of another version; its information is changed after opening.
  const std::int16_t h = open(buildMapDisc(recipe(2)));
  TerravaMapInfo& info = *terrava_getMapInfo(h);
  // 2.3 is one minor step too far; 1.2 and 3.0 pair a minor number that is accepted under major 2
  // with another major, so checking the minor number alone would let them through.
  for (auto [major, minor] : {std::pair{2, 3}, std::pair{1, 2}, std::pair{3, 0}}) {
    SCOPED_TRACE(major * 10 + minor);
    info.majorVersion = static_cast<std::uint8_t>(major);
    info.minorVersion = static_cast<std::uint8_t>(minor);
    try {
      DisplayStyles::build(h, glyphs);
      ADD_FAILURE() << "accepted";
    } catch (const PictoraException& e) {
      EXPECT_EQ(e.code, PictoraException::UnknownFormatVersion);
    }
  }
  info.majorVersion = 2;
  info.minorVersion = 2;
  EXPECT_EQ(DisplayStyles::build(h, glyphs)->scaleLevels().size(), info.levelCount);
}

// --- Hand-made tables ---

struct Rows {
  std::vector<TerravaLevelRow> rows;
  TerravaMapInfo info;
  Rows(std::uint8_t minor, std::vector<TerravaLevelRow> r) : rows(std::move(r)) {
    info.majorVersion = 2;
    info.minorVersion = minor;
    info.levelCount = static_cast<std::uint16_t>(rows.size());
    // Points into this object's own rows, so a copied Rows would have its level table in the
    // object it was copied from. The object has to outlive the use of info.
    info.levelTable = rows.data();
  }
};

// Appends one record: a two-byte length that counts the whole record, layer, kind, a byte left at
// zero, name length, then the name. "BG" makes 6 + 2 = 8 bytes. The start is kept as an index
// because the resize may move the storage. Names must stay within 255 bytes to fit the length
// byte.
void addOpt(TerravaDPAT& d, std::uint8_t layer, std::uint8_t kind, const std::string& name) {
  const auto length = static_cast<std::uint16_t>(6 + name.size());
  const std::size_t at = d.opt.size();
  d.opt.resize(at + length);
  std::memcpy(&d.opt[at], &length, 2);
  d.opt[at + 2] = layer;
  d.opt[at + 3] = kind;
  d.opt[at + 5] = static_cast<std::uint8_t>(name.size());
  std::memcpy(&d.opt[at + 6], name.data(), name.size());
  ++d.optCount;
}

// Each entry is six bytes, and psetCount counts entries, not bytes. The level byte has the level
// in its high digit and the view set in its low one: 0x0A is level 0, view set 10, and 0x1A is
// level 1, view set 10; 0xFF marks the default style.
void addPset(TerravaDPAT& d, std::uint8_t levelByte, std::uint8_t colour, std::uint8_t pattern,
             std::uint8_t line) {
  d.pset.insert(d.pset.end(), {levelByte, colour, pattern, line, 1, 0});
  ++d.psetCount;
}

TEST(StylesFromDpat, RunsDefaultStyleAndSingleColourSet) {
  TerravaDPAT d;
  addOpt(d, 0, 1, "BG");
  addOpt(d, 1, 3, "CAT");
  addOpt(d, 4, 2, "SKIP");
  addPset(d, 0x0A, 1, 2, 3);
  addPset(d, 0x0A, 4, 5, 6);  // same level: the run's last entry wins
  addPset(d, 0xFF, 7, 0, 0);  // the default style
  addPset(d, 0x1A, 2, 0, 0);
  d.clutCount = 1;
  d.clut.assign(16, 0x0FFF);
  d.clut[1] = 0x0FFE;
  d.clutSub1 = d.clutSub2 = d.clutSub3 = d.clut.data();
  Rows rows(1, {{0, 10, 50.0}, {1, 10, 400.0}});
  pictora::GaijiGlyphIndex glyphs;
  auto s = DisplayStyles::build(rows.info, 100.0, d, glyphs);

  EXPECT_EQ(s->layerCount(), 5);
  ASSERT_EQ(s->categories().size(), 1u);
  // Sub-tables equal to the table: one set, all four colour indexes alike.
  EXPECT_EQ(s->styles()[1].colour, (std::array<std::uint8_t, 4>{4, 4, 4, 4}));
  ASSERT_EQ(s->colourTable().size(), 1u);
  // By the digit rule 0x0FFF would be 240 in each part, but this full white comes out as 254. Its
  // neighbour 0x0FFE follows the rule: 15, 15, 14 give 240, 240, 224.
  EXPECT_EQ(s->colourTable()[0][0], paletteRgb(254, 254, 254));
  EXPECT_EQ(s->colourTable()[0][1], paletteRgb(240, 240, 224));

  ASSERT_EQ(s->defaultStyle(), &s->styles()[2]);
  const pictora::ScaleLevel& l0 = *s->scaleLevels()[0];
  EXPECT_EQ(l0.styleCount, 2);
  EXPECT_EQ(l0.firstStyle, &s->styles()[0]);
  EXPECT_EQ(l0.layerStyles[0], &s->styles()[1]);
  EXPECT_EQ(l0.layerStyles[1], s->defaultStyle());  // kind 3 layers take the default style
  EXPECT_EQ(l0.layerStyles[4], &s->styles()[1]);
  EXPECT_EQ(l0.scale, 50.0);
  const pictora::ScaleLevel& l1 = *s->scaleLevels()[1];
  // The run starts at entry 3: the default entry at index 2 lies between the two runs and belongs
  // to neither, as the count of 2 for the first level shows.
  EXPECT_EQ(l1.firstStyle, &s->styles()[3]);
  EXPECT_EQ(l1.scale, 100.0);  // held at the displayable maximum
}

TEST(StylesFromDpat, Format21BracketedNamesAttachOrStayUnread) {
  TerravaDPAT d;
  addOpt(d, 3, 3, "ROADS");
  addOpt(d, 5, 6, "\x81\x69\x93\xb9#03\x81\x6a");  // joins the category of layer 3
  addOpt(d, 6, 7, "\x81\x69\x93\xb9\x81\x6a");     // bracketed, no "#": no category
  addOpt(d, 8, 5, "(INFO)");                       // bracketed ASCII, no "#"
  addOpt(d, 9, 5, "INFO");
  Rows rows(1, {});
  pictora::GaijiGlyphIndex glyphs;
  auto s = DisplayStyles::build(rows.info, 100.0, d, glyphs);
  ASSERT_EQ(s->categories().size(), 2u);
  EXPECT_EQ(s->categories()[0].extraLayers, std::vector<std::uint8_t>{5});
  EXPECT_EQ(s->categories()[1].name, "INFO");
  // Layers 8 and 9 are both of kind 5; the one reported is 9, whose name has no brackets.
  EXPECT_EQ(s->informationLayer(), 9);
  EXPECT_EQ(s->selection(), std::vector<std::uint8_t>(10, 0));

  // Format 2.0 looks for no brackets: every name is a category.
  Rows rows20(0, {});
  EXPECT_EQ(DisplayStyles::build(rows20.info, 100.0, d, glyphs)->categories().size(), 5u);
}

TEST(StylesFromDpat, DamagedTablesAreRefused) {
  struct Case {
    const char* what;
    void (*damage)(TerravaDPAT&);
  };
  // The table to be damaged has one opt record of 8 bytes, one pset entry and one block of 16
  // colour words, with no patterns or glyphs. Each case raises one length or count past that: two
  // colour blocks, for example, would need 32 words where 16 are stored.
  const Case cases[] = {
      {"opt record longer than the table", [](TerravaDPAT& d) { d.opt[0] = 60; }},
      {"more opt records than stored", [](TerravaDPAT& d) { d.optCount = 3; }},
      {"pset count beyond the entries", [](TerravaDPAT& d) { d.psetCount = 9; }},
      {"colour blocks beyond the table", [](TerravaDPAT& d) { d.clutCount = 2; }},
      {"pattern count beyond the table", [](TerravaDPAT& d) { d.tlutCount = 1; }},
      {"glyph count beyond the table", [](TerravaDPAT& d) { d.slutCount = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerravaDPAT d;
    addOpt(d, 0, 1, "BG");
    addPset(d, 0x0A, 0, 0, 0);
    d.clutCount = 1;
    d.clut.assign(16, 0);
    d.clutSub1 = d.clutSub2 = d.clutSub3 = d.clut.data();
    c.damage(d);
    Rows rows(0, {{0, 10, 50.0}});
    pictora::GaijiGlyphIndex glyphs;
    try {
      DisplayStyles::build(rows.info, 100.0, d, glyphs);
      ADD_FAILURE() << "accepted";
    } catch (const TerravaException& e) {
      EXPECT_EQ(e.code, 1049u);
    }
  }
}

TerravaDPAT2Layer layer(std::uint8_t number, std::uint8_t kind, std::string name) {
  TerravaDPAT2Layer l;
  l.layerNumber = number;
  l.kind = kind;
  // The length is taken before the name is moved away; in the other order it could be read as 0.
  l.nameLength = static_cast<std::uint8_t>(name.size());
  l.name = std::move(name);
  return l;
}

TerravaDPAT2Style style(std::uint8_t levelByte, std::uint8_t colour, std::uint8_t mode,
                        std::uint8_t layerNumber) {
  TerravaDPAT2Style s;
  s.bytes = {levelByte, colour, colour, colour, colour, 1, 0, 1, mode, layerNumber};
  return s;
}

TEST(StylesFromDpat2, NamesDecideCategoriesAndAlwaysReadLayers) {
  TerravaDPAT2 d;
  d.layers = {
      layer(1, 3, "\x8e\x73\x8a\x58\x92\x6e\x90\x7d\x82\xcc\x93\xb9"),  // "市街地図の道": selected
      layer(2, 6, "\x81\x69\x8e\x52%02\x81\x6a"),                       // always read
      layer(3, 7, "\x81\x69\x8e\x52%03\x81\x6a"),
      layer(4, 3, "\x81\x69\x8e\x52%01\x81\x6a"),   // never read
      layer(5, 13, "\x81\x69\x8e\x52#01\x81\x6a"),  // joins layer 1's category; information layer
      layer(6, 2, "SKIP"),
      layer(7, 4, "SKIP"),
      layer(8, 3, "PLAIN"),
  };
  d.layerCount = static_cast<std::uint8_t>(d.layers.size());
  Rows rows(2, {});
  pictora::GaijiGlyphIndex glyphs;
  auto s = DisplayStyles::build(rows.info, 100.0, d, glyphs);
  ASSERT_EQ(s->categories().size(), 2u);
  EXPECT_EQ(s->categories()[0].flag, 1);
  EXPECT_EQ(s->categories()[0].extraLayers, std::vector<std::uint8_t>{5});
  EXPECT_EQ(s->categories()[1].name, "PLAIN");
  EXPECT_EQ(s->categories()[1].flag, 0);
  EXPECT_EQ(s->informationLayer(), 5);
  // Nine slots, because the highest layer number is 8. "%02" and "%03" put 2 and 3 in their
  // layers' slots and "%01" leaves 0. Layer 1 keeps 0 although its category's flag is 1: the flag
  // and the selection are separate.
  EXPECT_EQ(s->selection(), (std::vector<std::uint8_t>{0, 0, 2, 3, 0, 0, 0, 0, 0}));
  std::string name;
  s->layerName(8, name);
  EXPECT_EQ(name, "PLAIN");
}

TEST(StylesFromDpat2, DefaultEntryDetailRowsAndUncoveredLayers) {
  TerravaDPAT2 d;
  d.layers = {layer(0, 1, "BG"), layer(3, 3, "A")};
  d.layerCount = 2;
  // Entry 0 is the default style and belongs to no level. 0xFA serves the detail row, whose level
  // is 0xFF, with view set 10: the high digit 15 stands for that level.
  d.styles = {style(0xFF, 9, 0, 0), style(0x0A, 1, 3, 3), style(0xFA, 2, 0, 0), style(0x0B, 3, 9, 0)};
  d.styleCount = 4;
  // The detail row's scale is not below the previous level's: it becomes that scale - 0.01.
  Rows rows(2, {{0, 10, 50.0}, {0xFF, 10, 60.0}, {0, 11, 80.0}});
  pictora::GaijiGlyphIndex glyphs;
  auto s = DisplayStyles::build(rows.info, 100.0, d, glyphs);
  EXPECT_EQ(s->detailLevelFlag(), 1);
  ASSERT_EQ(s->scaleLevels().size(), 3u);
  EXPECT_DOUBLE_EQ(s->scaleLevels()[1]->scale, 49.99);
  EXPECT_EQ(s->defaultStyle(), &s->styles()[0]);
  // Rule 3 names layer 3 only; layer 0, which no rule names, holds the default style.
  EXPECT_EQ(s->scaleLevels()[0]->layerStyles[3], &s->styles()[1]);
  EXPECT_EQ(s->scaleLevels()[0]->layerStyles[0], s->defaultStyle());
  EXPECT_EQ(s->scaleLevels()[1]->layerStyles[0], &s->styles()[2]);
  // An unknown rule names no layer.
  EXPECT_EQ(s->scaleLevels()[2]->layerStyles[3], s->defaultStyle());
}

TEST(StylesFromDpat2, LevelsLeftWhenEntriesRunOutAndEntriesOutsideTables) {
  TerravaDPAT2 d;
  d.layers = {layer(255, 3, "TOP")};
  d.layerCount = 1;
  d.styles = {style(0x1A, 0, 0, 0)};
  d.styleCount = 1;
  Rows rows(2, {{1, 10, 50.0}, {0, 10, 20.0}});
  pictora::GaijiGlyphIndex glyphs;
  auto s = DisplayStyles::build(rows.info, 100.0, d, glyphs);
  // Layer 255 makes 256 layers, of which the reader can be told 255.
  EXPECT_EQ(s->layerCount(), 256);
  EXPECT_EQ(s->readerLayerCount(), 255);
  const pictora::ScaleLevel& unmatched = *s->scaleLevels()[1];
  EXPECT_EQ(unmatched.styleCount, 0);
  // A level without entries still has a valid pointer, to the fallback style, so code reading
  // firstStyle must go by styleCount and not test for null.
  EXPECT_EQ(unmatched.firstStyle, s->fallbackStyle());
  EXPECT_EQ(*s->fallbackStyle(), DrawStyle{});
  // The style names colour entry 0 of an empty table.
  EXPECT_EQ(s->colourEntry(0)[5], paletteRgb(0, 0, 0));
  // The three lookups also answer for numbers outside their tables: black, a null pattern and the
  // standard pen. A style may therefore name an entry that the map does not store.
  EXPECT_EQ(s->patternEntry(3)[1], nullptr);
  EXPECT_EQ(s->penEntry(7), pictora::standardPenEntry());
}

}  // namespace
