// The icon palette, the symbol icon table, and drawing, trimming and placing symbols.

#include <gtest/gtest.h>

#include <vector>

#include "cardfiles/icon_set.h"
#include "disc/disc_management.h"
#include "icons/handheld_palette.h"
#include "icons/icon_builder.h"
#include "icons/icon_sizes.h"
#include "icons/symbol_canvas.h"
#include "icons/symbol_icon_table.h"

namespace tilewright {
namespace {

// Checks the pieces that turn a disc's symbols into icons, from colours and the symbol table to
// drawing and placing. rgb() packs colours as the palette does, with red in the low byte. The
// canvas tests draw on a 64 x 48 bitmap filled with the background, trim the drawing to its
// bounds, choose the nearest icon size and cut the icon out; placed() runs the last three steps
// together. Drawing must come first, since a blank canvas trims to nothing.
constexpr std::uint32_t rgb(unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16; }

TEST(HandheldPaletteTest, CubeGreysAndFixedColoursInTheirPlaces) {
  // Green steps fastest, then three blues, then red, which makes 6 * 3 = 18 entries for each red
  // and 108 for each half. Red 0, blue 153, green 0 is thus 5 * 18 + 2 * 6 + 5 = 107.
  const auto& p = HandheldSystemPalette();
  EXPECT_EQ(p[0], rgb(255, 255, 255));
  EXPECT_EQ(p[1], rgb(255, 204, 255));
  EXPECT_EQ(p[6], rgb(255, 255, 204));
  EXPECT_EQ(p[18], rgb(204, 255, 255));
  EXPECT_EQ(p[107], rgb(0, 0, 153));      // last of the first half
  EXPECT_EQ(p[108], rgb(255, 255, 102));  // the second half starts with blue 102
  EXPECT_EQ(p[214], rgb(0, 51, 0));       // black is left out of the cube
  EXPECT_EQ(p[215], rgb(17, 17, 17));
  EXPECT_EQ(p[224], rgb(238, 238, 238));
  EXPECT_EQ(p[225], rgb(192, 192, 192));
  EXPECT_EQ(p[226], rgb(128, 0, 0));
  EXPECT_EQ(p[229], rgb(0, 128, 128));
  for (int i = 230; i < 256; ++i) EXPECT_EQ(p[static_cast<std::size_t>(i)], 0u);
}

// Colour 0 of a disc table is the symbols' background: it maps to the icons' background
// whatever colour the disc gives it; the others to their nearest palette colour.
TEST(SymbolColourMapTest, EntryZeroIsTheBackgroundWhateverTheDiscSays) {
  const auto& p = HandheldSystemPalette();
  std::array<std::uint32_t, 16> disc;
  disc.fill(rgb(0, 0, 153));
  const SymbolColourMap map = MakeSymbolColourMap(disc);
  EXPECT_EQ(map[0], kIconBackground);
  // Colours are compared rather than indexes, so the test does not depend on where the palette
  // holds this one.
  for (std::size_t i = 1; i < 16; ++i) EXPECT_EQ(p[map[i]], rgb(0, 0, 153)) << i;
}

TEST(SymbolIconTableTest, KeysAnyKeyMissesAndRepeatedAdds) {
  SymbolIconTable table;
  table.Add(0x40, 15, 400);
  table.Add(0x41, SymbolIconTable::kAnyKey, 3);
  table.Add(0x40, 15, 999);  // found already: nothing changes
  table.Add(0x41, 7, 998);   // key 99 already matches every key
  EXPECT_EQ(table.Entries().size(), 2u);
  EXPECT_EQ(table.Lookup(0x40, 15), 400);
  EXPECT_EQ(table.Lookup(0x41, 4), 3);
  EXPECT_EQ(table.Lookup(0x40, 9), SymbolIconTable::kNoIcon);
  // Asked twice on purpose: a miss is noted once, and the misses keep the order in which they
  // first came up.
  EXPECT_EQ(table.Lookup(0x77, 1), SymbolIconTable::kNoIcon);
  EXPECT_EQ(table.Lookup(0x77, 1), SymbolIconTable::kNoIcon);
  EXPECT_EQ(table.Misses(), (std::vector<SymbolIconTable::Entry>{{0x40, 9, -1}, {0x77, 1, -1}}));
}

// A glyph whose rows set the columns [first, last] of the rows [top, bottom].
DiscGlyph block(int first, int last, int top, int bottom) {
  DiscGlyph g;
  for (int row = top; row <= bottom; ++row) {
    unsigned bits = 0;
    // Column 0 is the highest bit of a 16-bit row, stored high byte first. Columns 1 to 14 give
    // 0x7FFE, stored as 0x7F, 0xFE.
    for (int c = first; c <= last; ++c) bits |= 0x8000u >> c;
    g.image[static_cast<std::size_t>(2 * row)] = static_cast<std::uint8_t>(bits >> 8);
    g.image[static_cast<std::size_t>(2 * row + 1)] = static_cast<std::uint8_t>(bits);
  }
  return g;
}

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(canvas.Create(64, 48, 8, true));
    canvas.Fill(kIconBackground);
    for (const IconSize& size : kIconSizes) {
      IconSet& set = sets.emplace_back();
      set.SetSize(size.width, size.height);
    }
    // The pointers are taken only once the vector is complete, because adding a set may move the
    // earlier ones.
    for (const IconSet& set : sets) candidates.push_back(&set);
  }
  std::vector<std::uint8_t> placed(int& chosen) {
    const auto drawing = TrimDrawing(canvas);
    EXPECT_TRUE(drawing);
    // The result indexes candidates, sets and kIconSizes alike, as all three are filled in the
    // same order.
    chosen = ChooseIconSet(candidates, drawing->Width(), drawing->Height());
    EXPECT_GE(chosen, 0);
    const IconSet& set = sets[static_cast<std::size_t>(chosen)];
    return PlaceIcon(canvas, *drawing, set.Width(), set.Height());
  }

  DibSection canvas{true};
  std::vector<IconSet> sets;
  std::vector<const IconSet*> candidates;
};

TEST_F(CanvasTest, AFullGlyphWithEmptySideColumnsTrimsTo14By16AndFitsQuen1616) {
  DrawGlyph(canvas, block(1, 14, 0, 15), kSymbolX, kSymbolY, 5);
  const auto drawing = TrimDrawing(canvas);
  ASSERT_TRUE(drawing);
  EXPECT_EQ(drawing->left, kSymbolX + 1);
  EXPECT_EQ(drawing->top, kSymbolY);
  EXPECT_EQ(drawing->Width(), 14);
  EXPECT_EQ(drawing->Height(), 16);
  int chosen = -1;
  const auto icon = placed(chosen);
  EXPECT_STREQ(kIconSizes[static_cast<std::size_t>(chosen)].name, "QUEN1616");
  // The 14 columns leave two spare in 16, one on each side.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(icon[static_cast<std::size_t>(16 * y + x)], x == 0 || x == 15 ? 255 : 5);
  }
}

TEST_F(CanvasTest, ANineByNineDrawingGetsItsExtraColumnAndRowRightAndBelow) {
  DrawGlyph(canvas, block(3, 11, 2, 10), kSymbolX, kSymbolY, 9);
  int chosen = -1;
  const auto icon = placed(chosen);
  EXPECT_STREQ(kIconSizes[static_cast<std::size_t>(chosen)].name, "QUEN1010");
  // With one spare column and row, half of it rounds down to 0 before the drawing, so both fall
  // after it.
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(icon[static_cast<std::size_t>(10 * y + x)], x == 9 || y == 9 ? 255 : 9);
  }
}

TEST_F(CanvasTest, OfIconSizesEquallyNearTheFirstIsChosen) {
  // 14 x 8 lies 16 (squared) from both QUEN1412 and QUEN1808.
  EXPECT_STREQ(kIconSizes[static_cast<std::size_t>(ChooseIconSet(candidates, 14, 8))].name, "QUEN1412");
  // Two columns wider, the drawing lies 4 (squared) from QUEN1808 but 4 + 16 = 20 from QUEN1412,
  // so there is no tie.
  EXPECT_STREQ(kIconSizes[static_cast<std::size_t>(ChooseIconSet(candidates, 16, 8))].name, "QUEN1808");
}

TEST_F(CanvasTest, BlankDrawingsTrimToNothingAndWideOnesFitNoSize) {
  EXPECT_FALSE(TrimDrawing(canvas));
  for (int x = 0; x < 43; ++x) canvas.SetPixel(x, 0, 1);
  const auto drawing = TrimDrawing(canvas);
  ASSERT_TRUE(drawing);
  // placed() cannot be used here, since it would index the sets with -1.
  EXPECT_EQ(ChooseIconSet(candidates, drawing->Width(), drawing->Height()), -1);
}

TEST_F(CanvasTest, PlacingAtTheBitmapsEdgeFillsTheOutsideWithBackground) {
  canvas.SetPixel(0, 0, 4);
  // The rectangle's edges are inclusive, so all zeros means one pixel. Of the nine spare columns
  // and rows, 9 / 2 = 4 go before it.
  const auto icon = PlaceIcon(canvas, PixelRect{0, 0, 0, 0}, 10, 10);
  ASSERT_EQ(icon.size(), 100u);
  EXPECT_EQ(icon[4 * 10 + 4], 4);  // four extra columns and rows fall before the bitmap
  EXPECT_EQ(std::count(icon.begin(), icon.end(), 255), 99);
}

TEST_F(CanvasTest, CompositePartsMoveByTheirSummedStepsAndKeysBeyondTheMapAreNotDrawn) {
  DiscGlyphSet set;
  set.glyphs = {block(0, 0, 0, 0)};  // a single pixel at its top left
  DiscCompositeSymbol symbol;
  // The second number is the colour key, the third a step up and the fourth a step right. Steps
  // add to the previous part's place: (24, 16), (29, 13), (31, 14). Key 16 lies past the map's
  // sixteen entries.
  symbol.parts = {{0, 1, 0, 0}, {0, 2, 3, 5}, {0, 3, -1, 2}, {0, 16, 0, 0}};
  SymbolColourMap map{};
  // Every key gets its own value, none of them the background 255, so a pixel tells which part
  // drew it.
  for (std::size_t i = 0; i < 16; ++i) map[i] = static_cast<std::uint8_t>(100 + i);
  DrawComposite(canvas, set, symbol, map);
  EXPECT_EQ(canvas.Pixel(24, 16), 101);
  EXPECT_EQ(canvas.Pixel(29, 13), 102);  // x + 5, y - 3
  EXPECT_EQ(canvas.Pixel(31, 14), 103);  // then x + 2, y + 1
  // Counting over the whole canvas shows that the part with key 16 left nothing anywhere.
  int drawn = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) drawn += canvas.Pixel(x, y) != 255;
  }
  EXPECT_EQ(drawn, 3);
}

}  // namespace
}  // namespace tilewright
