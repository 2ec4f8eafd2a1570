// Opening builder discs with a disc context: the label texts, the management data as the DPAT2
// writer wrote it, the sheet table, and the discs a context refuses.

#include "disc/disc_context.h"

#include <gtest/gtest.h>

#include "disc/byte_order.h"
#include "disc/label_texts.h"
#include "disc_fixture.h"

namespace tilewright::testing {
namespace {

using discbuilder::LabelIdentifier;

// Counts the reads that reach the disc.
class CountingReader : public DiscReader {
 public:
  explicit CountingReader(std::unique_ptr<DiscReader> inner) : inner_(std::move(inner)) {}
  using DiscReader::readAt;
  void readAt(void* destination, const DiscAddress& address, std::uint32_t offset,
              std::uint32_t size) override {
    // Counted before forwarding, so a read that throws is counted as well.
    ++reads;
    inner_->readAt(destination, address, offset, size);
  }
  int reads = 0;

 private:
  std::unique_ptr<DiscReader> inner_;
};

class DiscContextTest : public DiscFixture {
 protected:
  // 4 MiB, which a successful open sets as the budget of the context's heap.
  static constexpr std::uint32_t kBudget = 4 * 1024 * 1024;

  // A map whose display attribute section is `dpat2`, written unchecked (the label points at
  // the later section).
  static discbuilder::MapDisc mapWith(const discbuilder::Dpat2Spec& dpat2) {
    discbuilder::MapDisc map = discbuilder::buildMapDisc(spec22());
    discbuilder::writeDpat2(map.disc, dpat2, false);
    // Keeps the map's record in step with the section the label now names.
    map.dpat2 = dpat2;
    return map;
  }
};

// Compares the loaded management data with the spec field by field. The size assertions come
// before the loops so that no index runs past a shorter list. A failed assertion ends only this
// function, and the calling test carries on.
void expectManagementAsWritten(const DiscManagement& m, const discbuilder::Dpat2Spec& w) {
  ASSERT_EQ(m.colourSets().size(), w.colourSets.size());
  for (std::size_t i = 0; i < w.colourSets.size(); ++i) {
    EXPECT_EQ(m.colourSets()[i].position, i);
    for (int c = 0; c < 16; ++c) {
      const auto& rgb = w.colourSets[i][c];
      // Red is in the lowest byte: red 0x12, green 0x34 and blue 0x56 make 0x563412.
      EXPECT_EQ(m.colourSets()[i].colours[c], rgb.red | (rgb.green << 8) | (rgb.blue << 16));
    }
  }
  ASSERT_EQ(m.patternSets().size(), w.patternSets.size());
  for (std::size_t i = 0; i < w.patternSets.size(); ++i) {
    for (int p = 0; p < 16; ++p) {
      // A set holds sixteen patterns of eight bytes in a row, so pattern 3 starts at byte 24.
      const std::uint8_t* written = w.patternSets[i].data() + 8 * p;
      EXPECT_TRUE(std::equal(written, written + 8, m.patternSets()[i].patterns[p].begin()));
      // Eight bytes of 0xFF mark a pattern as absent. A single other byte makes it a real one.
      EXPECT_EQ(m.patternSets()[i].noPattern[p],
                std::all_of(written, written + 8, [](auto b) { return b == 0xFF; }));
    }
  }
  ASSERT_EQ(m.lineSets().size(), w.lineSets.size());
  for (std::size_t i = 0; i < w.lineSets.size(); ++i) EXPECT_EQ(m.lineSets()[i].values, w.lineSets[i]);
  for (const auto& layer : w.layers) {
    const DiscLayer* l = m.layer(layer.number);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, layer.kind);
    EXPECT_EQ(l->name, layer.name);
  }
  // A layer number the spec does not use gives null, not an exception.
  EXPECT_EQ(m.layer(200), nullptr);
  ASSERT_EQ(m.styles().size(), w.styles.size());
  for (std::size_t i = 0; i < w.styles.size(); ++i) {
    const DiscStyle& s = m.styles()[i];
    const auto& ws = w.styles[i];
    EXPECT_EQ(s.key, DiscLevelKey(ws.level, ws.viewSet));
    EXPECT_EQ(s.colourSets, ws.colourSets);
    EXPECT_EQ(s.patternSet, ws.patternSet);
    EXPECT_EQ(s.lineSet, ws.lineSet);
    EXPECT_EQ(s.divisor, ws.scale);
    EXPECT_EQ(s.mode, ws.mode);
    EXPECT_EQ(s.layerNumber, ws.layer);
  }
  ASSERT_EQ(m.glyphSets().size(), w.glyphSets.size());
  for (std::size_t g = 0; g < w.glyphSets.size(); ++g) {
    const DiscGlyphSet& set = m.glyphSets()[g];
    const auto& ws = w.glyphSets[g];
    EXPECT_EQ(set.kind, ws.kind);
    EXPECT_EQ(set.second, ws.second);
    EXPECT_EQ(std::string(set.name.begin(), set.name.end()), ws.name);
    ASSERT_EQ(set.glyphs.size(), ws.glyphs.size());
    for (std::size_t i = 0; i < ws.glyphs.size(); ++i) {
      EXPECT_EQ(set.glyphs[i].code, ws.glyphs[i].code);
      EXPECT_EQ(set.glyphs[i].image, ws.glyphs[i].image);
    }
    ASSERT_EQ(set.composites.size(), ws.composites.size());
    for (std::size_t i = 0; i < ws.composites.size(); ++i) {
      const DiscCompositeSymbol& c = set.composites[i];
      const auto& wc = ws.composites[i];
      EXPECT_EQ(c.code, wc.code);
      // The loaded list has one part more than the written one, because the base glyph comes
      // first. Written part p is therefore found at p + 1.
      ASSERT_EQ(c.parts.size(), wc.parts.size() + 1);
      // A loaded part holds an index into the set's glyphs where the disc has a glyph code, so the
      // code is compared through that index.
      EXPECT_EQ(set.glyphs[c.parts[0].glyph].code, wc.baseCode);
      EXPECT_EQ(c.parts[0].key, wc.key);
      EXPECT_EQ(c.parts[0].xStep, 0);
      for (std::size_t p = 0; p < wc.parts.size(); ++p) {
        EXPECT_EQ(set.glyphs[c.parts[p + 1].glyph].code, wc.parts[p].code);
        EXPECT_EQ(c.parts[p + 1].key, wc.parts[p].key);
        EXPECT_EQ(c.parts[p + 1].yStep, wc.parts[p].dy);
        EXPECT_EQ(c.parts[p + 1].xStep, wc.parts[p].dx);
      }
      // The lookup must return the set's own entry, not an equal one. Two composites sharing a
      // code in one set would fail here.
      EXPECT_EQ(set.composite(wc.code), &c);
    }
  }
  ASSERT_EQ(m.quads().size(), w.quads.size());
  for (std::size_t i = 0; i < w.quads.size(); ++i) {
    EXPECT_EQ(m.quads()[i].a, w.quads[i][0]);
    EXPECT_EQ(m.quads()[i].b, w.quads[i][1]);
    // The last two written bytes form one number, high byte first: 0x01 and 0x02 give 0x0102.
    EXPECT_EQ(m.quads()[i].c, (w.quads[i][2] << 8) | w.quads[i][3]);
  }
}

TEST_F(DiscContextTest, OpensAFormat22DiscInBothAddressFormsAndKeepsWhatTheBuilderWrote) {
  for (auto id : {LabelIdentifier::Standard, LabelIdentifier::SupplierDvd}) {
    SCOPED_TRACE(static_cast<int>(id));
    discbuilder::MapDisc map = discbuilder::buildMapDisc(spec22(id));
    DiscContext context;
    auto reader = readerOf(map.disc);
    // Taken before the call because a successful open empties the caller's pointer. The address
    // then shows that the context holds this very reader.
    DiscReader* given = reader.get();
    ASSERT_TRUE(context.open(reader, kBudget));
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(context.reader(), given);
    EXPECT_EQ(context.heap().budget(), kBudget);

    EXPECT_EQ(context.mapName(), "Kanto area");
    EXPECT_EQ(context.firstDate(), "2001/04/01");
    EXPECT_EQ(context.secondDate(), "2003/10/15");
    expectManagementAsWritten(context.management(), *map.dpat2);
    EXPECT_EQ(context.management().datum(), 1);  // "TOKYO97"
    ASSERT_EQ(context.sheetTable().sheetCount(), map.sheets.size());
    EXPECT_EQ(context.sheet(5)->dataSize, map.sheets[5].dataSize);
    // A sheet number beyond the table gives null, so callers have to check before using the
    // result.
    EXPECT_EQ(context.sheet(0xFFFF), nullptr);

    // The label copy keeps its numbers in machine order.
    EXPECT_EQ(loadU32(context.label().data() + 930), map.sheets.size() * 48);
    // Both numbers are loaded in machine order, so a label copy left in the disc's byte order
    // would fail on a little-endian machine.
    EXPECT_EQ(loadU16(context.label().data() + 948), map.disc.label().dpat2Bytes);

    // Closing drops the styles and the sheet table, not just the reader. The loop then opens the
    // second address form with a fresh context.
    context.close();
    EXPECT_FALSE(context.isOpen());
    EXPECT_TRUE(context.management().styles().empty());
    EXPECT_EQ(context.sheetTable().sheetCount(), 0u);
  }
}

TEST_F(DiscContextTest, RefusesFormats20And21AfterReadingOnlyTheLabel) {
  for (std::uint8_t minor : {0, 1}) {
    discbuilder::MapDiscSpec s = spec22();
    s.label.minorVersion = minor;
    s.grid.detailSplit = 0;
    discbuilder::MapDisc map = discbuilder::buildMapDisc(s);
    DiscContext context;
    auto counting = std::make_unique<CountingReader>(readerOf(map.disc));
    // The plain pointer outlives the move below, since the reader itself stays put. It is still
    // valid after the refusal because ownership remains with the caller.
    CountingReader* reads = counting.get();
    std::unique_ptr<DiscReader> reader = std::move(counting);
    EXPECT_FALSE(context.open(reader, kBudget)) << int(minor);
    ASSERT_NE(reader, nullptr);  // stays with the caller
    // One read means the minor version is judged from the label before any other section is
    // fetched.
    EXPECT_EQ(reads->reads, 1);
    EXPECT_FALSE(context.isOpen());
  }
}

TEST_F(DiscContextTest, RefusesADiscWithoutDisplayAttributeSectionOrSheetTable) {
  {
    discbuilder::MapDisc map = discbuilder::buildMapDisc(spec22());
    // Sector 0 in the label counts as having no section. Open answers false here and does not
    // throw, and the reader stays with the caller.
    map.disc.label().dpat2Sector = 0;
    DiscContext context;
    auto reader = readerOf(map.disc);
    EXPECT_FALSE(context.open(reader, kBudget));
    EXPECT_NE(reader, nullptr);
  }
  {
    discbuilder::MapDiscSpec s = spec22();
    s.writeSheets = false;
    discbuilder::MapDisc map = discbuilder::buildMapDisc(s);
    DiscContext context;
    auto reader = readerOf(map.disc);
    EXPECT_FALSE(context.open(reader, kBudget));
    EXPECT_NE(reader, nullptr);
    // A refused open leaves no styles behind in the context.
    EXPECT_TRUE(context.management().styles().empty());
  }
}

TEST_F(DiscContextTest, DatumFromTheTrailerText) {
  // The text only has to begin with a known name: "TOKYOXYZ" still gives 1, while "TOKY" and
  // "WGS8" are one letter short and give -1. A missing trailer also gives -1.
  const std::pair<std::optional<std::string>, int> cases[] = {
      {"WGS84", 0}, {"TOKYO", 1},   {"TOKYOXYZ", 1},   {"WGS8", -1},
      {"TOKY", -1}, {"BESSEL", -1}, {std::nullopt, -1}};
  for (const auto& [text, datum] : cases) {
    discbuilder::MapDiscSpec s = spec22();
    s.dpat2 = discbuilder::sampleDpat2(s.grid.topLevel);
    if (text) {
      s.dpat2->trailer->datum = *text;
    } else {
      s.dpat2->trailer.reset();
    }
    discbuilder::MapDisc map = discbuilder::buildMapDisc(s);
    DiscContext context;
    auto reader = readerOf(map.disc);
    ASSERT_TRUE(context.open(reader, kBudget));
    EXPECT_EQ(context.management().datum(), datum) << text.value_or("no trailer");
  }
}

TEST_F(DiscContextTest, StyleLookupsByKeyKindLayerAndSymbolicUse) {
  discbuilder::MapDiscSpec s = spec22();
  discbuilder::Dpat2Spec d = discbuilder::sampleDpat2(s.grid.topLevel);
  // Each style gets level 3 and view set 11, so that only mode and layer tell them apart. The
  // colour goes into the first of four slots.
  auto style = [](int mode, int layer, std::uint8_t colour) {
    discbuilder::Dpat2Style st;
    st.level = 3;
    st.viewSet = 11;
    st.mode = static_cast<std::uint8_t>(mode);
    st.layer = static_cast<std::uint8_t>(layer);
    st.colourSets = {colour, 0, 0, 0};
    return st;
  };
  // Level 3 view set 11: mode 3 (by layer 7 only), mode 1, mode 2, then mode 0.
  d.styles = {style(3, 7, 0), style(1, 8, 1), style(2, 9, 0), style(0, 1, 1)};
  // It gets view set 12 below, so lookups for view set 11 never meet it.
  d.styles.push_back(style(0, 1, 9));  // a colour set the disc does not have
  d.styles.back().viewSet = 12;
  discbuilder::MapDisc map = mapWith(d);
  DiscContext context;
  auto reader = readerOf(map.disc);
  ASSERT_TRUE(context.open(reader, kBudget));
  const DiscManagement& m = context.management();
  const auto& st = m.styles();
  const DiscLevelKey key(3, 11);

  // With the key alone, the first style in table order wins, even one of mode 3.
  EXPECT_EQ(m.findStyle(key), &st[0]);
  EXPECT_EQ(m.findStyle(DiscLevelKey(3, 10)), nullptr);
  // Style 0 has the right key but is bound to layer 7, so layer 99 passes it over and the mode 1
  // style is next in the table. The three lookups from here differ only in kind and layer.
  EXPECT_EQ(m.findStyle(key, 6, 99), &st[1]);  // mode 1, whatever its layer
  EXPECT_EQ(m.findStyle(key, 3, 99), &st[2]);  // mode 2: no record-list kind
  EXPECT_EQ(m.findStyle(key, 3, 7), &st[0]);   // mode 3 only by its layer number
  // This form takes no layer, so the mode 3 style at the front is skipped both times: true finds
  // mode 1 and false finds mode 2.
  EXPECT_EQ(m.findStyle(key, true), &st[1]);
  EXPECT_EQ(m.findStyle(key, false), &st[2]);
  // Tested directly because the lookups above stop at an earlier style and would not show that
  // mode 0 matches as well.
  EXPECT_TRUE(DiscManagement::styleMatches(st[3], key));
  EXPECT_EQ(m.colourSet(st[1], 0), &m.colourSets()[1]);
  // Slot 0 names colour set 9, which is missing, so the result is null. Loading the disc did not
  // fail over it.
  EXPECT_EQ(m.colourSet(st[4], 0), nullptr);
  // The slots run from 0 to 3, so slot 4 gives null too.
  EXPECT_EQ(m.colourSet(st[4], 4), nullptr);
  // The missing colour set does not affect the style's pattern set.
  EXPECT_EQ(m.patternSet(st[4]), &m.patternSets()[0]);
}

TEST_F(DiscContextTest, AStylesLevelIsItsHighNibbleAsASignedNumber) {
  // The nibble is read as four bits with a sign: 0x8A has 8, which becomes 8 - 16 = -8, and 0x9B
  // gives 9 - 16 = -7. Levels up to 7 stay as written.
  discbuilder::Dpat2Spec d = discbuilder::sampleDpat2(spec22().grid.topLevel);
  d.styles.clear();
  // Written as the bytes 0x7A, 0x8A, 0x9B and 0xFC.
  for (const auto& [level, viewSet] : std::vector<std::pair<int, int>>{{7, 10}, {8, 10}, {9, 11}, {-1, 12}}) {
    discbuilder::Dpat2Style st;
    st.level = static_cast<std::int8_t>(level);
    st.viewSet = static_cast<std::uint8_t>(viewSet);
    d.styles.push_back(st);
  }
  discbuilder::MapDisc map = mapWith(d);
  DiscContext context;
  auto reader = readerOf(map.disc);
  ASSERT_TRUE(context.open(reader, kBudget));
  const auto& st = context.management().styles();
  ASSERT_EQ(st.size(), 4u);
  EXPECT_EQ(st[0].key, DiscLevelKey(7, 10));
  EXPECT_EQ(st[1].key, DiscLevelKey(-8, 10));
  EXPECT_EQ(st[2].key, DiscLevelKey(-7, 11));
  EXPECT_EQ(st[3].key, DiscLevelKey(-1, 12));
  // The style written with level 9 is now filed under -7, so asking for 9 finds nothing.
  EXPECT_EQ(context.management().findStyle(DiscLevelKey(9, 11)), nullptr);
}

// Parts are resolved to glyphs while the disc is opened, so one unknown code fails the whole open
// and not a later drawing step. This refusal is an exception, not a false result, yet the caller
// still keeps the reader and the context stays closed.
TEST_F(DiscContextTest, ACompositeNamingAMissingGlyphIsRefused) {
  discbuilder::Dpat2Spec d = discbuilder::sampleDpat2(spec22().grid.topLevel);
  d.glyphSets[0].composites[1].parts[1].code = 0xF0FF;
  discbuilder::MapDisc map = mapWith(d);
  DiscContext context;
  auto reader = readerOf(map.disc);
  EXPECT_EQ(tvCodeOf([&] { context.open(reader, kBudget); }), TVException::kUnknownEntry);
  EXPECT_NE(reader, nullptr);
  EXPECT_FALSE(context.isOpen());
}

TEST_F(DiscContextTest, ADisplayAttributeSectionWhoseTablesLeaveItIsRefused) {
  // Directory field offset, value: a colour count far beyond the section; a style table offset
  // at the section's end; a trailer beyond it; a section shorter than its directory.
  const std::pair<std::size_t, std::uint16_t> damages[] = {{14, 0x7000}, {6, 0xFFF0}, {38, 0xFF00}};
  for (const auto& [field, value] : damages) {
    discbuilder::MapDisc map = discbuilder::buildMapDisc(spec22());
    const auto at = map.disc.layout().section("dpat2").byteAddress() + field;
    // The directory's numbers are stored high byte first, so 0x7000 goes out as 0x70, 0x00.
    map.disc.writeBytesAt(at, std::vector<std::uint8_t>{std::uint8_t(value >> 8), std::uint8_t(value)});
    DiscContext context;
    // The stream is taken unchecked so that the damaged disc reaches open, which has to detect the
    // fault itself.
    auto reader = std::unique_ptr<DiscReader>(new StreamDiscReader(uncheckedStreamOf(map.disc)));
    EXPECT_EQ(tvCodeOf([&] { context.open(reader, kBudget); }), TVException::kInconsistentData) << field;
  }
  discbuilder::MapDisc map = discbuilder::buildMapDisc(spec22());
  // Only the label's length changes and the section's bytes stay intact. The directory takes 42
  // bytes, so 40 cut it short.
  map.disc.label().dpat2Bytes = 40;
  DiscContext context;
  auto reader = std::unique_ptr<DiscReader>(new StreamDiscReader(uncheckedStreamOf(map.disc)));
  EXPECT_EQ(tvCodeOf([&] { context.open(reader, kBudget); }), TVException::kInconsistentData);
}

// Each patch writes an offset followed by a count of zero. The offset points far outside the
// section, so judging it before the count would refuse the disc.
TEST_F(DiscContextTest, ATableOfNoRecordsIsEmptyWhereverItsOffsetPoints) {
  discbuilder::MapDisc map = discbuilder::buildMapDisc(spec22());
  const auto at = map.disc.layout().section("dpat2").byteAddress();
  map.disc.writeBytesAt(at + 12, std::vector<std::uint8_t>{0xFF, 0xF0, 0, 0});  // colours
  map.disc.writeBytesAt(at + 24, std::vector<std::uint8_t>{0xFF, 0xFF, 0, 0});  // lines
  DiscContext context;
  auto reader = std::unique_ptr<DiscReader>(new StreamDiscReader(uncheckedStreamOf(map.disc)));
  ASSERT_TRUE(context.open(reader, kBudget));
  EXPECT_TRUE(context.management().colourSets().empty());
  EXPECT_TRUE(context.management().lineSets().empty());
  // Style 0 may still name a colour set. With the table empty it gets null instead of an entry out
  // of range.
  EXPECT_EQ(context.management().colourSet(context.management().styles()[0], 0), nullptr);
  // The tables that were not patched still load in full.
  EXPECT_EQ(context.management().patternSets().size(), map.dpat2->patternSets.size());
}

TEST_F(DiscContextTest, AGlyphListShorterThanItsCountIsRefused) {
  discbuilder::MapDisc map = discbuilder::buildMapDisc(spec22());
  // The first glyph set's record follows the glyph-set table's count; its list A size is at 12.
  const auto dpat2 = map.disc.layout().section("dpat2");
  const auto directory = map.disc.imageBytes(dpat2.byteAddress(), 42);
  // Bytes 30 and 31 of the directory give the table's offset from the section's start, high byte
  // first.
  const std::size_t table = (directory[30] << 8) | directory[31];
  // The 2 skips the table's count and the 12 leads to the size field, which now says 34 bytes
  // while the glyph count stays as it was.
  map.disc.writeBytesAt(dpat2.byteAddress() + table + 2 + 12, std::vector<std::uint8_t>{0, 34});
  DiscContext context;
  auto reader = std::unique_ptr<DiscReader>(new StreamDiscReader(uncheckedStreamOf(map.disc)));
  EXPECT_EQ(tvCodeOf([&] { context.open(reader, kBudget); }), TVException::kInconsistentData);
}

TEST(LabelTexts, DatesAndNamesAsTheCardFilesWantThem) {
  // Pads with blanks to 16 bytes, so the empty text arrives as sixteen blanks and not as an empty
  // field.
  auto bytes = [](std::string text) {
    text.resize(16, ' ');
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  // Blanks, tabs and line ends around the text are dropped first. A two-digit year then gains "20"
  // in front, a full date passes unchanged, and text that is no date becomes 2001/01/01.
  const std::pair<const char*, const char*> dates[] = {
      {"01/04/01", "2001/04/01"},   {"2001/04/01", "2001/04/01"}, {" \t03/12/31\n", "2003/12/31"},
      {"April 2001", "2001/01/01"}, {"01", "2001/01/01"},         {"", "2001/01/01"}};
  for (const auto& [text, date] : dates) EXPECT_EQ(normalisedDate(bytes(text)), date) << text;
  // The field may also be filled up with zero bytes, which must not count as part of the date.
  std::vector<std::uint8_t> zeroPadded(16, 0);
  std::copy_n("02/01/01", 8, zeroPadded.begin());
  EXPECT_EQ(normalisedDate(zeroPadded), "2002/01/01");
  EXPECT_EQ(trimmedLabelText(bytes(" \n Kanto \t")), "Kanto");
  // A field of blanks alone trims to an empty text.
  EXPECT_EQ(trimmedLabelText(bytes("   ")), "");
}

}  // namespace
}  // namespace tilewright::testing
