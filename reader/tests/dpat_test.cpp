/*
 * Builds maps from a specification, opens them and compares the decoded DPAT tables with that same
 * specification, entry by entry. terrava_getDPAT serves format minors 0 and 1, terrava_getDPAT2
 * serves minor 2 with its different tables. The failure tests overwrite a few bytes of a built
 * section, high byte first, and expect error 1049. Decoded tables are kept with the open map, so
 * each test patches its map before opening it.
 */
#include <cstring>

#include "map_tables_fixture.h"

using namespace discbuilder;

namespace {

// Reads a word in the machine's own byte order without swapping, so it fits only blocks whose
// words the reader has already converted. memcpy copes with odd positions; at + 1 must lie inside
// the block.
std::uint16_t hostWord(const std::vector<std::uint8_t>& block, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, &block[at], 2);
  return v;
}

class Dpat : public MapTablesFixture {};

// An ASSERT in here ends only this helper, and the calling test runs on. The asserts on counts
// stand before loops that would otherwise index past a shorter table.
void expectDpatEquals(const TerravaDPAT& d, const DpatSpec& s) {
  EXPECT_EQ(d.slutCount, s.slutCount);
  EXPECT_EQ(d.slut, s.slut);

  ASSERT_EQ(d.eslutCount, s.eslut.size());
  for (std::size_t i = 0; i < s.eslut.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.eslut[4 * i], s.eslut[i].a);
    EXPECT_EQ(d.eslut[4 * i + 1], s.eslut[i].b);
    // An ESLUT entry takes 4 bytes, the last two being its list's offset from the start of the
    // ESLUT. The list opens with a 4-byte head whose first byte counts the head too: two units are
    // stored as 3 and lie at list + 4 and list + 8.
    const std::size_t list = hostWord(d.eslut, 4 * i + 2);
    ASSERT_EQ(d.eslut[list], s.eslut[i].units.size() + 1);
    EXPECT_EQ(0, std::memcmp(&d.eslut[list + 1], s.eslut[i].headRest.data(), 3));
    for (std::size_t u = 0; u < s.eslut[i].units.size(); ++u) {
      EXPECT_EQ(hostWord(d.eslut, list + 4 * (u + 1)), s.eslut[i].units[u].value);
      EXPECT_EQ(d.eslut[list + 4 * (u + 1) + 2], s.eslut[i].units[u].a);
      EXPECT_EQ(d.eslut[list + 4 * (u + 1) + 3], s.eslut[i].units[u].b);
    }
  }

  ASSERT_EQ(d.psetCount, s.pset.size());
  for (std::size_t i = 0; i < s.pset.size(); ++i) {
    const std::uint8_t* p = d.psetEntry(i);
    // The level sits in the upper four bits and the view set in the lower four: level 3 with view
    // set 2 gives 0x32.
    EXPECT_EQ(p[0], static_cast<std::uint8_t>(s.pset[i].level << 4 | s.pset[i].viewSet));
    EXPECT_EQ(p[1], s.pset[i].colour);
    EXPECT_EQ(p[2], s.pset[i].pattern);
    EXPECT_EQ(p[3], s.pset[i].line);
    EXPECT_EQ(p[4], s.pset[i].scale);
    EXPECT_EQ(p[5], s.pset[i].spare);
  }

  EXPECT_EQ(d.clutCount, s.clutCount);
  EXPECT_EQ(d.clut, s.clut);
  // The specification gives byte offsets while clut holds 2-byte entries, hence the halving:
  // offset 32 is entry 16. The pointers must lead into the table's own storage, not to copies.
  EXPECT_EQ(d.clutSub1, d.clut.data() + s.clutSub[0] / 2);
  EXPECT_EQ(d.clutSub2, d.clut.data() + s.clutSub[1] / 2);
  EXPECT_EQ(d.clutSub3, d.clut.data() + s.clutSub[2] / 2);
  EXPECT_EQ(d.tlutCount, s.tlutCount);
  EXPECT_EQ(d.tlut, s.tlut);
  EXPECT_EQ(d.llutCount, s.llutCount);
  EXPECT_EQ(d.llut, s.llut);

  ASSERT_EQ(d.optCount, s.opt.size());
  std::size_t at = 0;
  // Records vary in size, and the stored length covers the 6-byte head and the name. A 4-letter
  // name gives 10, so the next record begins 10 bytes on, and the last step must end exactly at
  // the block's size.
  for (const auto& r : s.opt) {
    const std::uint16_t length = hostWord(d.opt, at);
    EXPECT_EQ(length, 6 + r.name.size());
    EXPECT_EQ(d.opt[at + 2], r.layerNumber);
    EXPECT_EQ(d.opt[at + 3], r.kind);
    EXPECT_EQ(d.opt[at + 5], r.name.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d.opt[at + 6]), r.name.size()), r.name);
    at += length;
  }
  EXPECT_EQ(at, d.opt.size());
}

TEST_F(Dpat, Formats20And21DecodeWhatTheBuilderWrote) {
  for (std::uint8_t minor : {0, 1}) {
    SCOPED_TRACE(int(minor));
    MapDisc map = buildMapDisc(recipe(minor));
    const std::int16_t h = open(map);
    const TerravaDPAT* d = terrava_getDPAT(h);
    ASSERT_NE(d, nullptr);
    expectDpatEquals(*d, *map.dpat);
    EXPECT_EQ(terrava_getDPAT(h), d);  // cached
    // Minors 0 and 1 do not carry the tables of minor 2, so asking for those is refused with an
    // error of its own.
    EXPECT_EQ(codeOf([&] { terrava_getDPAT2(h); }), 1065u);
    terrava_close(h);
  }
}

TEST_F(Dpat, CLUTSubTablesAtTheCLUTItselfPointAtItsStart) {
  MapDiscSpec s = recipe(1);
  s.dpat = sampleDpat(2);
  // These zeros count from the CLUT and so mean its first entry. A zero written into the section's
  // directory is different: it lies before the CLUT and is refused, as the failure cases below
  // check.
  s.dpat->clutSub = {0, 0, 0};
  const std::int16_t h = open(buildMapDisc(s));
  const TerravaDPAT& d = *terrava_getDPAT(h);
  EXPECT_EQ(d.clutSub1, d.clut.data());
  EXPECT_EQ(d.clutSub2, d.clut.data());
  EXPECT_EQ(d.clutSub3, d.clut.data());
}

TEST_F(Dpat, BadOffsetsCountsAndSizesAreInconsistentData) {
  struct Case {
    const char* what;
    std::size_t offset;
    std::initializer_list<std::uint8_t> bytes;
  };
  // Each row spoils one directory field and leaves the rest as built. 0x7FF0 puts the SLUT at byte
  // 32752, and 0x01 0x00 claims 256 ESLUT entries.
  const Case cases[] = {
      {"SLUT beyond the section", dpatdir::kSlut, {0x7F, 0xF0}},
      {"PSET count beyond its byte size", dpatdir::kPset + 3, {0xFF}},
      {"CLUT sub-table before the CLUT", dpatdir::kClutSub, {0x00, 0x00}},
      {"ESLUT count beyond its byte size", dpatdir::kEslut + 2, {0x01, 0x00}},
      {"OPT count beyond its records", dpatdir::kOpt + 3, {0x09}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MapDisc map = buildMapDisc(recipe(0));
    patch(map, "dpat", c.offset, c.bytes);
    const std::int16_t h = open(map);
    EXPECT_EQ(codeOf([&] { terrava_getDPAT(h); }), 1049u);
    // Nothing was kept: the next request reads again and fails again.
    EXPECT_EQ(codeOf([&] { terrava_getDPAT(h); }), 1049u);
    // A half-decoded table left here would be handed out by the next request as if it were good.
    EXPECT_EQ(entryOf(h).dpat, nullptr);
    terrava_close(h);
  }
}

TEST_F(Dpat, EmptyTablesAreReadWhateverTheirOffsets) {
  MapDiscSpec s = recipe(0);
  s.dpat = sampleDpat(2);
  s.dpat->slutCount = 0;
  s.dpat->slut.clear();
  s.dpat->tlutCount = 0;
  s.dpat->tlut.clear();
  MapDisc map = buildMapDisc(s);
  // An offset of 0xFFFF would be an error for a table with entries. With a count of zero nothing
  // is read there, so the offset must not be judged.
  patch(map, "dpat", dpatdir::kSlut, {0xFF, 0xFF});
  patch(map, "dpat", dpatdir::kTlut, {0xFF, 0xFF});
  const std::int16_t h = open(map);
  const TerravaDPAT* d = nullptr;
  ASSERT_NO_THROW(d = terrava_getDPAT(h));
  EXPECT_TRUE(d->slut.empty());
  EXPECT_TRUE(d->tlut.empty());
  expectDpatEquals(*d, *map.dpat);
}

TEST_F(Dpat, ExtendedGlyphListAndLayerRecordsOutsideTheirTablesAreRefused) {
  MapDisc map = buildMapDisc(recipe(0));
  // The first ESLUT entry's list offset (the ESLUT follows the SLUT on an even offset).
  const auto bytes = map.disc.imageBytes(map.disc.layout().section("dpat").byteAddress(), 48);
  // Directory offsets are stored high byte first and count from the section's start, so 0x01 0x2C
  // is 300 and can go to patch as it is.
  const std::size_t eslutAt = bytes[dpatdir::kEslut] << 8 | bytes[dpatdir::kEslut + 1];
  const std::size_t optAt = bytes[dpatdir::kOpt] << 8 | bytes[dpatdir::kOpt + 1];

  MapDisc badList = map;
  patch(badList, "dpat", eslutAt + 2, {0x0F, 0xF0});
  const std::int16_t a = open(badList);
  EXPECT_EQ(codeOf([&] { terrava_getDPAT(a); }), 1049u);

  MapDisc shortRecord = map;
  // A record length of 3 is less than the 6-byte head, so stepping by it would land inside the
  // same record.
  patch(shortRecord, "dpat", optAt, {0x00, 0x03});
  const std::int16_t b = open(shortRecord);
  EXPECT_EQ(codeOf([&] { terrava_getDPAT(b); }), 1049u);
}

class Dpat2 : public MapTablesFixture {};

void expectDpat2Equals(const TerravaDPAT2& d, const Dpat2Spec& s) {
  ASSERT_EQ(d.layerCount, s.layers.size());
  ASSERT_EQ(d.layers.size(), s.layers.size());
  for (std::size_t i = 0; i < s.layers.size(); ++i) {
    EXPECT_EQ(d.layers[i].layerNumber, s.layers[i].number);
    EXPECT_EQ(d.layers[i].kind, s.layers[i].kind);
    EXPECT_EQ(d.layers[i].nameLength, s.layers[i].name.size());
    EXPECT_EQ(d.layers[i].name, s.layers[i].name);
  }
  ASSERT_EQ(d.styleCount, s.styles.size());
  for (std::size_t i = 0; i < s.styles.size(); ++i) {
    const auto& got = d.styles[i];
    const auto& want = s.styles[i];
    EXPECT_EQ(got.level(), want.level);
    EXPECT_EQ(got.viewSet(), want.viewSet);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(got.colourSet(c), want.colourSets[c]);
    EXPECT_EQ(got.patternSet(), want.patternSet);
    EXPECT_EQ(got.lineSet(), want.lineSet);
    EXPECT_EQ(got.scale(), want.scale);
    EXPECT_EQ(got.mode(), want.mode);
    EXPECT_EQ(got.layer(), want.layer);
  }
  ASSERT_EQ(d.colourSetCount, s.colourSets.size());
  for (std::size_t i = 0; i < s.colourSets.size(); ++i) {
    for (int c = 0; c < 16; ++c) {
      EXPECT_EQ(d.colourSets[i].colours[c].red, s.colourSets[i][c].red);
      EXPECT_EQ(d.colourSets[i].colours[c].green, s.colourSets[i][c].green);
      EXPECT_EQ(d.colourSets[i].colours[c].blue, s.colourSets[i][c].blue);
    }
  }
  ASSERT_EQ(d.patternSetCount, s.patternSets.size());
  for (std::size_t i = 0; i < s.patternSets.size(); ++i) {
    EXPECT_EQ(0, std::memcmp(d.patternSets[i].patterns.data(), s.patternSets[i].data(), 128));
  }
  ASSERT_EQ(d.lineSetCount, s.lineSets.size());
  for (std::size_t i = 0; i < s.lineSets.size(); ++i) EXPECT_EQ(d.lineSets[i].values, s.lineSets[i]);

  ASSERT_EQ(d.glyphSetCount, s.glyphSets.size());
  for (std::size_t i = 0; i < s.glyphSets.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& got = d.glyphSets[i];
    const auto& want = s.glyphSets[i];
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.second, want.second);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.nameLength, want.name.size());
    ASSERT_EQ(got.glyphs.size(), want.glyphs.size());
    for (std::size_t g = 0; g < want.glyphs.size(); ++g) {
      EXPECT_EQ(got.glyphs[g].code[0] << 8 | got.glyphs[g].code[1], want.glyphs[g].code);
      EXPECT_EQ(got.glyphs[g].image, want.glyphs[g].image);
    }
    ASSERT_EQ(got.composites.size(), want.composites.size());
    for (std::size_t c = 0; c < want.composites.size(); ++c) {
      const auto& gc = got.composites[c];
      const auto& wc = want.composites[c];
      EXPECT_EQ(gc.byte0 << 8 | gc.byte1, wc.code);
      // The stored count is one more than the number of parts, as in the ESLUT lists: three parts
      // are stored as 4.
      EXPECT_EQ(gc.partCount, wc.parts.size() + 1);
      EXPECT_EQ(gc.key, wc.key);
      EXPECT_EQ(gc.baseCode[0] << 8 | gc.baseCode[1], wc.baseCode);
      ASSERT_EQ(gc.parts.size(), wc.parts.size());
      for (std::size_t p = 0; p < wc.parts.size(); ++p) {
        // The raw bits are compared as well as the fields taken from them, so a wrong accessor can
        // be told from a wrong read.
        EXPECT_EQ(gc.parts[p].bits, wc.parts[p].bits());
        EXPECT_EQ(gc.parts[p].key(), wc.parts[p].key);
        EXPECT_EQ(gc.parts[p].yStep(), wc.parts[p].dy);
        EXPECT_EQ(gc.parts[p].xStep(), wc.parts[p].dx);
        EXPECT_EQ(gc.parts[p].code[0] << 8 | gc.parts[p].code[1], wc.parts[p].code);
      }
    }
  }
  ASSERT_EQ(d.quadCount, s.quads.size());
  for (std::size_t i = 0; i < s.quads.size(); ++i) EXPECT_EQ(d.quads[i].bytes, s.quads[i]);
  // The pointer must be null exactly when the specification has no trailer, and the ASSERT
  // protects the dereferences below.
  ASSERT_EQ(d.trailer != nullptr, s.trailer.has_value());
  if (s.trailer) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.trailer->head.data()), s.trailer->datum.size()),
              s.trailer->datum);
    for (int g = 0; g < 3; ++g) {
      EXPECT_EQ(d.trailer->groups[g].value, s.trailer->groups[g].value);
      EXPECT_EQ(d.trailer->groups[g].flag, s.trailer->groups[g].flag);
    }
    EXPECT_EQ(d.trailer->tail, s.trailer->tail);
  }
}

TEST_F(Dpat2, Format22DecodesWhatTheBuilderWroteInBothAddressForms) {
  for (LabelIdentifier id : {LabelIdentifier::Standard, LabelIdentifier::SupplierDvd}) {
    MapDiscSpec s = recipe(2);
    // Only the label identifier changes between the two rounds, so the tables have to decode to
    // the same values under either label.
    s.label.identifier = id;
    MapDisc map = buildMapDisc(s);
    const std::int16_t h = open(map);
    const TerravaDPAT2* d = terrava_getDPAT2(h);
    ASSERT_NE(d, nullptr);
    expectDpat2Equals(*d, *map.dpat2);
    EXPECT_EQ(terrava_getDPAT2(h), d);
    // The glyph lists were read at the sectors and offsets their records name.
    const auto& glyphs = map.disc.layout().section("glyphs");
    EXPECT_EQ(d->glyphSets[0].addressA, SectorAddress(glyphs.firstSector));
    EXPECT_EQ(d->glyphSets[0].offsetA, 6);
    terrava_close(h);
  }
}

TEST_F(Dpat2, AbsentLayerQuadAndTrailerTablesLeaveThemEmpty) {
  MapDiscSpec s = recipe(2);
  s.dpat2 = sampleDpat2(2);
  s.dpat2->hasLayerTable = false;  // the count field still says 3
  s.dpat2->hasQuadTable = false;
  s.dpat2->quads.clear();
  s.dpat2->trailer.reset();
  MapDisc map = buildMapDisc(s);
  const std::int16_t h = open(map);
  const TerravaDPAT2& d = *terrava_getDPAT2(h);
  // The missing table must take precedence over the count field; going by the count would read
  // three layers that are not there.
  EXPECT_EQ(d.layerCount, 0);
  EXPECT_TRUE(d.layers.empty());
  EXPECT_EQ(d.quadCount, 0);
  EXPECT_EQ(d.trailer, nullptr);
  EXPECT_EQ(d.styleCount, s.dpat2->styles.size());
}

TEST_F(Dpat2, BadOffsetsCountsAndSizesAreInconsistentData) {
  struct Case {
    const char* what;
    const char* section;
    std::size_t offset;
    std::initializer_list<std::uint8_t> bytes;
  };
  // The last two rows carry no bytes, because where or what to patch depends on the map as built;
  // the loop works it out.
  const Case cases[] = {
      {"style count beyond the section", "dpat2", dpat2dir::kStyles + 2, {0x7F, 0xFF}},
      {"colour table beyond the section", "dpat2", dpat2dir::kColours, {0xFF, 0xF0}},
      {"layer count beyond the section", "dpat2", dpat2dir::kLayers + 2, {0x00, 0xFF}},
      {"glyph-set table beyond the section", "dpat2", dpat2dir::kGlyphSets, {0x7F, 0x00}},
      {"quad size beyond the section", "dpat2", dpat2dir::kQuads + 2, {0x7F, 0xFC}},
      {"trailer cut by the section end", "dpat2", dpat2dir::kTrailer, {}},
      {"composite symbol beyond its list", "glyphs", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MapDisc map = buildMapDisc(recipe(2));
    if (std::string(c.section) == "glyphs") {
      // The second composite record's offset, in list B of the first set.
      const auto& set = map.dpat2->glyphSets[0];
      // The glyph list starts at byte 6 with 34 bytes for each glyph, and list B begins 6 bytes
      // after its end. With three glyphs that is 6 + 102 + 6 = 114, and the patch goes to 120,
      // past one 4-byte entry and two bytes into the next.
      const std::size_t listB = 6 + 34 * set.glyphs.size() + 6;
      patch(map, "glyphs", listB + 4 + 2, {0x7F, 0x00});
    } else if (c.offset == dpat2dir::kTrailer) {
      // Moves the trailer to 100 bytes before the section's end, too little room for it. In a
      // section of 1000 bytes the offset is 900, written as 0x03 0x84.
      const auto end = map.disc.layout().section("dpat2").byteCount - 100;
      patch(map, "dpat2", c.offset, {static_cast<std::uint8_t>(end >> 8), static_cast<std::uint8_t>(end)});
    } else {
      patch(map, c.section, c.offset, c.bytes);
    }
    const std::int16_t h = open(map);
    EXPECT_EQ(codeOf([&] { terrava_getDPAT2(h); }), 1049u);
    EXPECT_EQ(entryOf(h).dpat2, nullptr);
    terrava_close(h);
  }
}

TEST_F(Dpat2, EmptyTablesAreReadWhateverTheirOffsets) {
  MapDiscSpec s = recipe(2);
  s.dpat2 = sampleDpat2(2);
  s.dpat2->quads.clear();
  MapDisc map = buildMapDisc(s);
  // No pattern or line sets, and an empty quad table, at offsets beyond the section.
  patch(map, "dpat2", dpat2dir::kPatterns, {0xFF, 0xFF, 0x00, 0x00});
  patch(map, "dpat2", dpat2dir::kLines, {0xFF, 0xF0, 0x00, 0x00});
  // Only the offset is replaced here, since the cleared quad list already leaves the table empty;
  // the two patches above overwrite the counts too.
  patch(map, "dpat2", dpat2dir::kQuads, {0xFF, 0xF0});
  const std::int16_t h = open(map);
  const TerravaDPAT2* d = nullptr;
  ASSERT_NO_THROW(d = terrava_getDPAT2(h));
  EXPECT_EQ(d->patternSetCount, 0);
  EXPECT_TRUE(d->patternSets.empty());
  EXPECT_EQ(d->lineSetCount, 0);
  EXPECT_EQ(d->quadCount, 0);
  EXPECT_EQ(d->styleCount, s.dpat2->styles.size());
  ASSERT_NE(d->trailer, nullptr);
}

TEST_F(Dpat2, GlyphListsMustLieWhereTheirRecordsSay) {
  // A glyph count with no list address behind it.
  MapDiscSpec s = recipe(2);
  MapDisc map = buildMapDisc(s);
  const auto bytes = map.disc.imageBytes(map.disc.layout().section("dpat2").byteAddress(), 42);
  const std::size_t sets = bytes[dpat2dir::kGlyphSets] << 8 | bytes[dpat2dir::kGlyphSets + 1];
  // The first record starts 2 bytes into the table and address A takes its bytes 7 to 9, so for a
  // table at 300 the patch goes to 309. The glyph count stays as built, so the reader still has to
  // look for the list.
  patch(map, "dpat2", sets + 2 + 7, {0xFF, 0xFF, 0xFF});  // address A of the first set
  const std::int16_t h = open(map);
  EXPECT_EQ(codeOf([&] { terrava_getDPAT2(h); }), 1049u);
}

}  // namespace
