/*
 * Makes sample attribute tables from simple formulas and builds a whole disc from a recipe.
 * sampleStyles gives the style list that sampleDpat and sampleDpat2 each turn into their own
 * entries, and sampleDpat2WithSymbols extends the result of sampleDpat2. buildMapDisc writes the
 * sheet blocks, the sheet table and then one attribute table, a sample if the recipe has none, and
 * returns that table with the disc for comparison.
 */
#include "testing/discbuilder/map_disc.h"

namespace discbuilder {

std::vector<SampleStyle> sampleStyles(int topLevel, bool detailViewSets) {
  std::vector<SampleStyle> out;
  for (int level = topLevel; level >= 0; --level) {
    const auto l = static_cast<std::int8_t>(level);
    // Scales are kept in a byte: level 0 gives 5, 10 and 20 and level 5 gives 55, 110 and 220, but
    // at level 6 the third, 260, would wrap to 4.
    const auto base = static_cast<std::uint8_t>(5 + 10 * level);
    out.push_back({l, 10, base});
    out.push_back({l, 11, static_cast<std::uint8_t>(base * 2)});
    out.push_back({l, 12, static_cast<std::uint8_t>(base * 4)});
    if (level == 0 && detailViewSets) {
      out.push_back({l, 1, static_cast<std::uint8_t>(base * 4)});
      out.push_back({l, 2, static_cast<std::uint8_t>(base * 8)});
      out.push_back({l, 3, static_cast<std::uint8_t>(base * 16)});
      out.push_back({l, 4, base});
    }
  }
  // front() needs an entry, so topLevel must be at least 0; the level 5 entry below stays foreign
  // to the grid only while topLevel is under 5.
  out.push_back(out.front());
  out.push_back({0, 15, 9});
  out.push_back({5, 10, 3});
  return out;
}

DpatSpec sampleDpat(int topLevel) {
  DpatSpec d;
  d.slutCount = 2;
  for (int i = 0; i < 2 * 34; ++i) d.slut.push_back(static_cast<std::uint8_t>(i * 7));
  d.eslut.push_back({1, 2, {0xA1, 0xA2, 0xA3}, {{0x1234, 5, 6}, {0xBEEF, 7, 8}}});
  d.eslut.push_back({3, 4, {0, 0, 0}, {}});
  std::uint8_t colour = 0;
  // The counter sets equal pairs apart: with topLevel 2 the first entry gets colours 0, 1, 2 and
  // its repeat, entry 9, gets 9, 10, 11, which shows which of them a reader took.
  for (const SampleStyle& s : sampleStyles(topLevel, false)) {
    d.pset.push_back({s.level, s.viewSet, colour, static_cast<std::uint8_t>(colour + 1),
                      static_cast<std::uint8_t>(colour + 2), s.scale, 0x5A});
    ++colour;
  }
  // One colour entry of 16 words in each of the four blocks.
  for (std::uint16_t i = 0; i < 64; ++i) d.clut.push_back(static_cast<std::uint16_t>(0x8000 | (i * 0x421)));
  // A block of 16 two-byte words takes 32 bytes, so the second to fourth blocks begin at 32, 64
  // and 96.
  d.clutSub = {32, 64, 96};
  d.clutCount = 1;
  d.tlutCount = 2;
  for (int i = 0; i < 256; ++i) d.tlut.push_back(static_cast<std::uint8_t>(0xAA ^ i));
  d.llutCount = 3;
  d.llut = {0xFFFF, 0xF0F0, 0xCCCC, 0x0102};
  d.opt.push_back({1, 0, 0, "\x93\xb9\x98\x48"});  // CP932 for "road"
  d.opt.push_back({2, 1, 9, "RIVER"});
  d.opt.push_back({3, 3, 0, ""});
  return d;
}

Dpat2Spec sampleDpat2(int topLevel) {
  Dpat2Spec d;
  d.layers.push_back({1, 0, "\x93\xb9\x98\x48"});
  d.layers.push_back({2, 1, "RIVER"});
  d.layers.push_back({7, 3, ""});
  for (const SampleStyle& s : sampleStyles(topLevel, true)) {
    Dpat2Style style;
    style.level = s.level;
    style.viewSet = s.viewSet;
    style.colourSets = {static_cast<std::uint8_t>(s.viewSet == 4 ? 1 : 0), 1, 0, 1};
    style.patternSet = 1;
    style.lineSet = 0;
    style.scale = s.scale;
    // The remainder spreads the modes over 0..5: view sets 10, 11 and 12 give 4, 5 and 0, and the
    // detail sets 1, 2 and 3 give themselves.
    style.mode = static_cast<std::uint8_t>(s.viewSet % 6);
    style.layer = static_cast<std::uint8_t>(s.level + 1);
    d.styles.push_back(style);
  }
  for (int set = 0; set < 2; ++set) {
    std::array<Rgb, 16> colours{};
    for (int i = 0; i < 16; ++i) {
      colours[i] = {static_cast<std::uint8_t>(16 * i + set), static_cast<std::uint8_t>(255 - i),
                    static_cast<std::uint8_t>(set * 100 + i)};
    }
    d.colourSets.push_back(colours);
  }
  for (int set = 0; set < 2; ++set) {
    std::array<std::uint8_t, 128> p{};
    for (int i = 0; i < 128; ++i) p[i] = static_cast<std::uint8_t>(set == 0 ? 0xFF : i * 3);
    d.patternSets.push_back(p);
  }
  std::array<std::uint16_t, 16> line{};
  // The remainder keeps the last word within 16 bits: i = 14 gives 0xEEFC and i = 15 gives 0x000F.
  for (int i = 0; i < 16; ++i) line[i] = static_cast<std::uint16_t>(0x1111 * (i % 15) + i);
  d.lineSets.push_back(line);

  Dpat2GlyphSet glyphs;
  glyphs.kind = 1;
  glyphs.second = 2;
  glyphs.name = "GAIJI";
  for (std::uint16_t code : {0xF040, 0xF041, 0xF09E}) {
    Dpat2Glyph g;
    g.code = code;
    for (int i = 0; i < 32; ++i) g.image[i] = static_cast<std::uint8_t>(code + i);
    glyphs.glyphs.push_back(g);
  }
  glyphs.composites.push_back({0xF140, 3, 0xF040, {}});
  glyphs.composites.push_back({0xF141, 4, 0xF041, {{5, -3, 7, 0xF09E}, {15, 31, -32, 0xF040}}});
  d.glyphSets.push_back(glyphs);
  Dpat2GlyphSet empty;
  empty.kind = 2;
  empty.name = "E";
  d.glyphSets.push_back(empty);

  d.quads = {{1, 2, 0x03, 0x04}, {0xFF, 0xFE, 0xFD, 0xFC}};
  Dpat2Trailer t;
  t.datum = "TOKYO97";
  t.groups = {{{0x0102, 3}, {0xFFFE, 4}, {0x8000, 5}}};
  for (int i = 0; i < 64; ++i) t.tail[i] = static_cast<std::uint8_t>(200 - i);
  d.trailer = t;
  return d;
}

Dpat2Spec sampleDpat2WithSymbols(int topLevel) {
  Dpat2Spec d = sampleDpat2(topLevel);
  std::array<Rgb, 16> symbolic{}, plain{};
  symbolic.fill({255, 255, 255});
  plain.fill({255, 255, 255});
  symbolic[15] = {255, 0, 0};
  symbolic[3] = {0, 0, 255};
  plain[5] = {0, 128, 0};
  // Taken before the two sets are appended, so it is the index the symbolic set will get: 2 after
  // the two sample sets, with the plain set at 3.
  const auto first = static_cast<std::uint8_t>(d.colourSets.size());
  d.colourSets.push_back(symbolic);
  d.colourSets.push_back(plain);
  Dpat2Style symbols;
  symbols.level = 0;
  symbols.viewSet = 10;
  symbols.mode = 1;
  // The scale of the level-0 entry of view set 10, so that the level table stays as it was.
  for (const Dpat2Style& style : d.styles)
    if (style.level == 0 && style.viewSet == 10) {
      symbols.scale = style.scale;
      break;
    }
  symbols.colourSets = {first, first, first, first};
  Dpat2Style plainSymbols = symbols;
  plainSymbols.mode = 2;
  const auto second = static_cast<std::uint8_t>(first + 1);
  plainSymbols.colourSets = {second, second, second, second};
  // Placed at the front, these become the first entries for level 0 and view set 10, which is why
  // their scale must equal that of the entry they precede.
  d.styles.insert(d.styles.begin(), {symbols, plainSymbols});
  return d;
}

MapDisc buildMapDisc(MapDiscSpec recipe) {
  MapDisc out{DiscBuilder(recipe.label), {}, std::move(recipe.dpat), std::move(recipe.dpat2), {}};
  const bool is22 = recipe.label.minorVersion >= 2;
  if (recipe.writeSheets) {
    SheetTableWriter sheets(makeSheetGrid(recipe.grid));
    // Blocks go to the disc before the sheet table, because the table holds the sectors where the
    // sheets' data lies. An index that the grid lacks makes at() throw.
    for (const auto& [index, block] : recipe.sheetBlocks) {
      out.sheetBlocks[index] = writeSheetBlock(out.disc, index, sheets.sheets().at(index), block);
    }
    sheets.writeTo(out.disc);
    out.sheets = sheets.sheets();
  }
  // Only the minor version chooses the format. A table of the other format in the recipe is passed
  // on in the result but not written.
  if (is22) {
    if (!out.dpat2) out.dpat2 = sampleDpat2(recipe.grid.topLevel);
    writeDpat2(out.disc, *out.dpat2, recipe.checkDpat2);
  } else {
    if (!out.dpat) out.dpat = sampleDpat(recipe.grid.topLevel);
    writeDpat(out.disc, *out.dpat);
  }
  return out;
}

}  // namespace discbuilder
