/*
 * Exercises user-defined characters from disc data to pixels. Disc recipes with tiny hand-made
 * glyphs are built through StylesFixture, which fills the glyph index; the tests then look up
 * cells, composites and bounds, draw glyphs into a white QImage, and finally run whole text lines
 * through MapTextOutput. The fixtures stack in that order: Glyphs builds the disc, GlyphDrawing
 * adds an image and its TextDC, and MapText adds fonts and a recording TextDC. Expected pixels and
 * rectangles follow from the pixel positions in the glyph constants, so changing a constant moves
 * expectations across the tests.
 */
#include <QCoreApplication>
#include <QFontInfo>
#include <QImage>
#include <mutex>

#include "pictora/map_text.h"
#include "pictora/view_point.h"
#include "platform/ui/application.h"
#include "styles_fixture.h"

using namespace discbuilder;
using pictora::GaijiGlyphIndex;
using pictora::Rect;

namespace {

using Image = std::array<std::uint8_t, 32>;

// A 16 x 16 glyph with the given pixels set (x, y from the top-left).
Image glyphImage(std::initializer_list<std::pair<int, int>> pixels) {
  Image image{};
  // Each row takes two bytes with the leftmost pixel in the top bit. Pixel (3, 5) is byte 10, bit
  // 0x10; pixel (15, 15) is byte 31, bit 0x01.
  for (auto [x, y] : pixels) image[2 * y + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return image;
}
const Image kDot = glyphImage({{3, 5}});
const Image kBlock = glyphImage({{2, 4}, {3, 4}, {2, 5}, {3, 5}});
// Ink in both opposite corners, so stretching tests see the first and the last source row and
// column.
const Image kBar = glyphImage({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {15, 15}});

std::vector<std::uint8_t> rowsOf(const Image& image) { return {image.begin(), image.end()}; }

Dpat2Glyph glyph(std::uint16_t code, const Image& image) { return Dpat2Glyph{code, image}; }

// Lays out three sets whose order matters, since the tests address them by index: kind 0, an
// unsupported kind 9, and kind 3. A composite is written as code, base colour, base glyph and part
// list; a part is colour, dy, dx and code, with dy before dx.
Dpat2Spec glyphSpec() {
  Dpat2Spec d = sampleDpat2(2);
  d.glyphSets.clear();
  Dpat2GlyphSet plain;
  plain.kind = 0;
  plain.name = "PLAIN";
  plain.glyphs = {glyph(0xF040, kDot), glyph(0xF041, kBlock), glyph(0xF043, Image{}), glyph(0xF080, kBar)};
  // Base blank in colour 1, then the block in colour 3 one pixel right, and again in colour 4 one
  // more pixel right.
  plain.composites.push_back({0xF042, 1, 0xF043, {{3, 0, 1, 0xF041}, {4, 0, 1, 0xF041}}});
  // Offsets add up; dy on the disc counts upwards.
  plain.composites.push_back({0xF044, 2, 0xF040, {{5, 2, 4, 0xF040}}});
  Dpat2GlyphSet unknown;
  unknown.kind = 9;
  unknown.name = "K9";
  unknown.glyphs = {glyph(0xF050, kDot)};
  Dpat2GlyphSet range;
  range.kind = 3;
  range.name = "K3";
  // The codes are deliberately unsorted and land in different places: 0xF480 is an ordinary glyph,
  // 0x1234 goes to the part bank, and 0xF440 is dropped because its trail is below the range.
  range.glyphs = {glyph(0xF480, kBar), glyph(0x1234, kBlock), glyph(0xF440, kDot)};
  // An empty part list leaves just the base, drawn in colour 6 and taken from the part bank.
  range.composites.push_back({0xF481, 6, 0x1234, {}});
  d.glyphSets = {plain, unknown, range};
  return d;
}

class Glyphs : public StylesFixture {
 protected:
  void buildFormat22() {
    MapDiscSpec s = recipe(2);
    s.dpat2 = glyphSpec();
    styles = build(buildMapDisc(s));
  }
  std::unique_ptr<pictora::DisplayStyles> styles;
};

TEST_F(Glyphs, Format22GlyphSetsByKind) {
  buildFormat22();
  // The unsupported set keeps its slot as a null pointer, so the kind 3 set stays at index 2. Code
  // that walks the sets must allow for null.
  ASSERT_EQ(glyphs.setCount(), 3u);
  EXPECT_EQ(glyphs.set(1), nullptr);  // kind 9
  EXPECT_FALSE(glyphs.FindGlyph(0xF0, 0x50));

  ASSERT_TRUE(glyphs.FindGlyph(0xF0, 0x40));
  EXPECT_EQ(glyphs.setIndexOf(0xF0, 0x40), 0);
  EXPECT_EQ(glyphs.set(0)->cellRows(0xF0, 0x40), rowsOf(kDot));
  EXPECT_EQ(glyphs.set(0)->cellRows(0xF0, 0x41), rowsOf(kBlock));
  // Trail 0x80 lies outside a kind 0 set (0x40-0x7E): not stored.
  EXPECT_FALSE(glyphs.FindGlyph(0xF0, 0x80));

  // The part bank is reachable only through the range set's own type, hence the cast.
  const auto* range = dynamic_cast<const pictora::GaijiGlyphRangeSet*>(glyphs.set(2));
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(glyphs.setIndexOf(0xF4, 0x80), 2);
  EXPECT_EQ(range->cellRows(0xF4, 0x80), rowsOf(kBar));
  // Lead 0x12 lies in kind 3's part bank (0x10-0x17): stored there, usable as a component.
  EXPECT_TRUE(range->bankHolds(0x12, 0x34));
  EXPECT_EQ(range->bankCellRows(0x12, 0x34), rowsOf(kBlock));
  EXPECT_FALSE(glyphs.FindGlyph(0xF4, 0x40));  // below the range's trails 0x80-0xFC

  ASSERT_NE(glyphs.set(0)->composite(0xF0, 0x42), nullptr);
  // The base becomes parts[0], so one part on the disc yields two entries. The disc's upward dy of
  // 2 is stored as -2 because image rows count downwards.
  const auto& parts = glyphs.set(0)->composite(0xF0, 0x44)->parts;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].dx, 4);
  EXPECT_EQ(parts[1].dy, -2);
  EXPECT_EQ(parts[1].colourIndex, 5);
  EXPECT_EQ(glyphs.set(2)->composite(0xF4, 0x81)->parts.size(), 1u);
}

TEST_F(Glyphs, BoundsOfPlainAndCompositeGlyphs) {
  buildFormat22();
  Rect r;
  glyphs.GetGlyphBounds(0xF0, 0x40, &r);
  // Right and bottom are exclusive: a single pixel at (3, 5) gives {3, 5, 4, 6}.
  EXPECT_EQ(r, (Rect{3, 5, 4, 6}));
  glyphs.GetGlyphBounds(0xF0, 0x43, &r);
  // A blank glyph resets the rectangle instead of leaving the previous result in it.
  EXPECT_EQ(r, Rect{});
  glyphs.GetGlyphBounds(0xF0, 0x42, &r);  // block at +1 and +2
  // The block covers columns 2-3. Each part adds 1 to the running offset, giving columns 3-4 and
  // 4-5, whose union is 3 up to 6.
  EXPECT_EQ(r, (Rect{3, 4, 6, 6}));
  glyphs.GetGlyphBounds(0xF0, 0x44, &r);  // dot, and dot moved by (4, -2)
  // The moved dot lands on (7, 3), so the union with (3, 5) runs from column 3 to 8 and from row 3
  // to 6.
  EXPECT_EQ(r, (Rect{3, 3, 8, 6}));
  glyphs.GetGlyphBounds(0xF4, 0x81, &r);  // a composite of a bank part
  EXPECT_EQ(r, (Rect{2, 4, 4, 6}));
  glyphs.GetGlyphBounds(0xF1, 0x40, &r);
  EXPECT_EQ(r, Rect{});
}

TEST_F(Glyphs, Format20GlyphsFromSlutAndEslut) {
  MapDiscSpec s = recipe(0);
  DpatSpec d = sampleDpat(2);
  d.slutCount = 2;
  d.slut.clear();
  // Each record is the code with its high byte first, followed by the 32 image bytes, so 34 bytes
  // per glyph.
  for (auto [code, image] : {std::pair{0xF140, kDot}, std::pair{0xFCFC, kBar}}) {
    d.slut.push_back(static_cast<std::uint8_t>(code >> 8));
    d.slut.push_back(static_cast<std::uint8_t>(code));
    d.slut.insert(d.slut.end(), image.begin(), image.end());
  }
  // Base 0xF140 in colour 7, one part 0xFCFC: dx -3, dy 2 on the disc (up), colour 9.
  const std::uint16_t v = static_cast<std::uint16_t>(((-3 & 63) << 10) | (2 << 4) | 9);
  // dx sits in the top six bits as two's complement, dy starts at bit 4 and the colour fills the
  // low four bits. Here -3 & 63 is 61, so v is 0xF400 | 0x20 | 9 = 0xF429; reading dx without sign
  // extension would give 61.
  d.eslut = {{0xF2, 0x41, {7, 0xF1, 0x40}, {{v, 0xFC, 0xFC}}}};
  s.dpat = d;
  build(buildMapDisc(s));
  ASSERT_EQ(glyphs.setCount(), 1u);
  EXPECT_EQ(glyphs.set(0)->cellRows(0xF1, 0x40), rowsOf(kDot));
  EXPECT_EQ(glyphs.set(0)->cellRows(0xFC, 0xFC), rowsOf(kBar));
  const pictora::GaijiComposite* c = glyphs.set(0)->composite(0xF2, 0x41);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->parts.size(), 2u);
  EXPECT_EQ(c->parts[0].colourIndex, 7);
  EXPECT_EQ(c->parts[0].lead, 0xF1);
  EXPECT_EQ(c->parts[1].dx, -3);
  EXPECT_EQ(c->parts[1].dy, -2);
  EXPECT_EQ(c->parts[1].colourIndex, 9);
  EXPECT_TRUE(glyphs.FindGlyph(0xF2, 0x41));
}

TEST_F(Glyphs, BuildingAgainReplacesTheIndex) {
  buildFormat22();
  TerravaDPAT empty;
  glyphs.build(empty);
  // Building from an empty table still creates one set, so the count drops from 3 to 1, not to 0.
  EXPECT_EQ(glyphs.setCount(), 1u);
  EXPECT_FALSE(glyphs.FindGlyph(0xF0, 0x40));
  EXPECT_FALSE(glyphs.FindGlyph(0x12, 0x34));
}

TEST(GlyphTables, DamagedExtendedGlyphListsAreRefused) {
  TerravaDPAT d;
  d.eslutCount = 1;
  d.eslut = {0xF0, 0x40, 4, 0, 3, 0, 0xF0, 0x40};  // the list claims three units, holds one
  GaijiGlyphIndex glyphs;
  try {
    glyphs.build(d);
    // Reached only when build returns normally; the refusal has to come as an exception, not as a
    // silently shortened list.
    ADD_FAILURE() << "accepted";
  } catch (const TerravaException& e) {
    EXPECT_EQ(e.code, 1049u);
  }
}

// --- Drawing ---

constexpr QRgb kWhite = 0xFFFFFFFF;

QImage whiteImage(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  // QImage leaves new pixels uninitialised, so the fill is needed before comparing against white.
  image.fill(kWhite);
  return image;
}
QRgb rgbOf(pictora::GlyphColour c) { return platform::ui::toQRgb(c); }

class GlyphDrawing : public Glyphs {
 protected:
  void SetUp() override { buildFormat22(); }
  QImage image = whiteImage(80, 60);
  // Members initialise in declaration order, and dc is bound to image, so image has to stay above
  // it.
  pictora::TextDC dc{image};
  std::array<pictora::GlyphColour, 16> colours = pictora::defaultGlyphColours();
};

TEST_F(GlyphDrawing, PlainGlyphTakesTheTextColourAndLeavesTheRest) {
  dc.setTextColor(platform::ui::rgb(10, 20, 30));
  glyphs.DrawGlyph(&dc, 10, 12, 0xF0, 0x40, colours.data(), 16, 16);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The dot at (3, 5) drawn at (10, 12) lands on (13, 17). Checking the whole image also
      // proves that the glyph's blank pixels are transparent.
      const bool ink = x == 13 && y == 17;
      ASSERT_EQ(image.pixel(x, y), ink ? rgbOf(platform::ui::rgb(10, 20, 30)) : kWhite) << x << "," << y;
    }
  }
}

TEST_F(GlyphDrawing, GlyphsStretchToTheCellOfEachTextSize) {
  dc.setTextColor(platform::ui::rgb(0, 0, 0));
  for (int size = 0; size < 4; ++size) {
    SCOPED_TRACE(size);
    image.fill(kWhite);
    const pictora::CellSize cell = pictora::textCell(size);
    glyphs.DrawGlyph(&dc, 5, 7, 0xF4, 0x80, colours.data(), cell.width, cell.height);
    // The bar's source pixels: row 0 columns 0-3 and (15, 15); destination pixels sample them.
    for (int v = 0; v < cell.height; ++v) {
      for (int u = 0; u < cell.width; ++u) {
        // Maps a destination pixel back to its source by integer division. In a cell 24 pixels
        // wide, u = 5 gives column 3 and u = 6 gives column 4, so the four-pixel bar becomes six
        // wide.
        const int sx = u * 16 / cell.width, sy = v * 16 / cell.height;
        const bool ink = (sy == 0 && sx <= 3) || (sx == 15 && sy == 15);
        ASSERT_EQ(image.pixel(5 + u, 7 + v), ink ? 0xFF000000u : kWhite) << u << "," << v;
      }
    }
  }
}

TEST_F(GlyphDrawing, CompositePartsAddTheirOffsetsInEveryTextSize) {
  for (int size = 0; size < 4; ++size) {
    SCOPED_TRACE(size);
    image.fill(kWhite);
    const pictora::CellSize cell = pictora::textCell(size);
    glyphs.DrawGlyph(&dc, 20, 10, 0xF0, 0x42, colours.data(), cell.width, cell.height);
    // The block's first destination column and row in the cell.
    const int u0 = cell.width / 8, v0 = cell.height / 4;
    const int y = 10 + v0;
    EXPECT_EQ(image.pixel(20 + 1 + u0, y), rgbOf(colours[3]));
    // Offsets are whole destination pixels and do not grow with the cell. In a 16-pixel cell the
    // first part also covers this column, so the expected colour shows that later parts paint over
    // earlier ones.
    EXPECT_EQ(image.pixel(20 + 2 + u0, y), rgbOf(colours[4]));
    EXPECT_EQ(image.pixel(20 + u0, y), kWhite);  // the base glyph is blank
  }
}

TEST_F(GlyphDrawing, BankPartsDrawOnlyAsComponents) {
  glyphs.DrawGlyph(&dc, 0, 0, 0xF4, 0x81, colours.data(), 16, 16);
  EXPECT_EQ(image.pixel(2, 4), rgbOf(colours[6]));
  EXPECT_EQ(image.pixel(3, 5), rgbOf(colours[6]));
  EXPECT_EQ(image.pixel(4, 5), kWhite);
}

// --- Text ---

// Records the text calls; draws nothing itself.
class RecordingDC : public pictora::TextDC {
 public:
  using TextDC::TextDC;
  // Serves both text calls: extTextOut fills the position and leaves rect zero, while drawText
  // leaves x and y zero and keeps a copy of the rectangle as it was passed.
  struct Call {
    int x, y;
    std::string text;
    platform::ui::Rect rect;
  };
  bool extTextOut(int x, int y, std::uint32_t, const platform::ui::Rect*, const char* text,
                  std::uint32_t count, const int*) override {
    calls.push_back({x, y, std::string(text, count), {}});
    return true;
  }
  int drawText(const char* text, int count, platform::ui::Rect* rect, std::uint32_t) override {
    calls.push_back({0, 0, std::string(text, static_cast<std::size_t>(count)), *rect});
    return 16;
  }
  std::vector<Call> calls;
};

class MapText : public GlyphDrawing {
 protected:
  void SetUp() override {
    GlyphDrawing::SetUp();
    // Has to precede fonts.create(), because a font cannot be created without a GUI application.
    platform::ui::ensureApplication();
    fonts.create();
    dc.selectFont(&fonts.font(2));
    recorder.selectFont(&fonts.font(2));
  }
  pictora::TextFontSet fonts;
  std::mutex glyphLock;
  pictora::MapTextOutput output{glyphs, glyphLock};
  // Shares image with dc, so glyphs drawn through the recorder still show up as pixels while its
  // text is only logged.
  RecordingDC recorder{image};
};

// The right and bottom edges are exclusive, and any pixel that differs from white counts as ink.
bool anyInk(const QImage& image, int left, int top, int right, int bottom) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (image.pixel(x, y) != kWhite) return true;
  return false;
}

TEST_F(MapText, HorizontalTextDrawsGlyphsInPlaceOfTheirFullWidthSpaces) {
  dc.setTextColor(platform::ui::rgb(0, 0, 200));
  dc.setBkMode(platform::ui::TRANSPARENT);
  // With bottom alignment y = 40 is the lower edge of the 16-pixel line, which therefore covers
  // rows 24 to 39.
  dc.setTextAlign(pictora::TA_BOTTOM);
  std::uint8_t text[] = {'A', 0xF0, 0x40, 0x82, 0xA0};  // "A", a user-defined character, "あ"
  output.DrawHorizontalText(&dc, 10, 40, text, 5, 2, colours.data(), nullptr);
  // The buffer must be writable: the glyph's two bytes are overwritten with 0x8140, the Shift-JIS
  // full-width space. It is as wide as the glyph, so the following character keeps its place and
  // the glyph is drawn into the gap.
  EXPECT_EQ(std::vector<std::uint8_t>(text, text + 5),
            (std::vector<std::uint8_t>{'A', 0x81, 0x40, 0x82, 0xA0}));
  // The glyph's cell: one byte (half a cell) after the line start, ending at y.
  for (int y = 24; y < 40; ++y)
    for (int x = 18; x < 34; ++x)
      ASSERT_EQ(image.pixel(x, y), x == 21 && y == 29 ? rgbOf(platform::ui::rgb(0, 0, 200)) : kWhite)
          << x << "," << y;
  EXPECT_TRUE(anyInk(image, 10, 24, 18, 40));  // "A"
  EXPECT_TRUE(anyInk(image, 34, 24, 50, 40));  // "あ"
  EXPECT_FALSE(anyInk(image, 0, 0, 80, 24));
}

TEST_F(MapText, HorizontalLinesAndTextCalls) {
  std::uint8_t onlyGlyphs[] = {0xF0, 0x40, 0xF0, 0x41};
  output.DrawHorizontalText(&recorder, 0, 30, onlyGlyphs, 4, 2, colours.data(), nullptr);
  // A line made up only of glyphs has no text left to output, so no text call is made, yet the
  // glyphs themselves are drawn.
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_TRUE(anyInk(image, 0, 14, 32, 30));

  std::uint8_t lines[] = {'A', 'B', 'C', 0x0D, 'D', 'E', 'F'};
  output.DrawHorizontalText(&recorder, 5, 30, lines, 7, 2, colours.data(), nullptr);
  ASSERT_EQ(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[0].text, "ABC");
  EXPECT_EQ(recorder.calls[0].y, 30);
  EXPECT_EQ(recorder.calls[1].text, "DEF");
  // The 0x0D byte ends a line and is not passed on; the next line starts one 16-pixel cell lower,
  // at 30 + 16 = 46.
  EXPECT_EQ(recorder.calls[1].y, 46);

  recorder.calls.clear();
  // 0xFD takes 'A' with it as its trail byte, so the letter is not drawn on its own either.
  std::uint8_t skipped[] = {0xFD, 'A', 0xF0};  // a pair of 0xFD, and a lead byte with no trail
  output.DrawHorizontalText(&recorder, 5, 30, skipped, 3, 2, colours.data(), nullptr);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(MapText, VerticalColumnsGoLeftAndGlyphsFollowTheirRows) {
  std::uint8_t text[] = {0x82, 0xA0, 0xF0, 0x40, 0x0D, 'B'};
  output.DrawVerticalText(&recorder, 60, 5, text, 6, 2, colours.data(), nullptr);
  ASSERT_EQ(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[0].text, "\x82\xa0\x81\x40");
  // x is the right edge of the first column, so 60 gives 44 to 60, and the 0x0D byte moves the
  // next column 16 pixels left to 28 to 44.
  EXPECT_EQ(recorder.calls[0].rect, (platform::ui::Rect{44, 5, 60, 21}));
  EXPECT_EQ(recorder.calls[1].text, "B");
  EXPECT_EQ(recorder.calls[1].rect, (platform::ui::Rect{28, 5, 44, 21}));
  // The glyph on the column's second row.
  EXPECT_EQ(image.pixel(44 + 3, 5 + 16 + 5), rgbOf(recorder.getTextColor()));
}

TEST_F(MapText, VerticalTextRendersOneCharacterARow) {
  std::uint8_t text[] = {0x82, 0xA0, 0x82, 0xA2};  // "あい"
  output.DrawVerticalText(&dc, 40, 4, text, 4, 2, colours.data(), nullptr);
  EXPECT_TRUE(anyInk(image, 24, 4, 40, 20));
  EXPECT_TRUE(anyInk(image, 24, 20, 40, 36));
  EXPECT_FALSE(anyInk(image, 0, 0, 24, 60));
}

TEST_F(MapText, GlyphsAboveTheHorizonAreNotDrawn) {
  ViewPoint view;
  view.horizonLine = 20;
  const std::uint8_t code[] = {0xF0, 0x41};
  output.DrawGlyph(&dc, 0, 0, code, colours.data(), 2, &view);  // centre row 8
  EXPECT_FALSE(anyInk(image, 0, 0, 80, 60));
  output.DrawGlyph(&dc, 0, 13, code, colours.data(), 2, &view);  // centre row 21
  EXPECT_TRUE(anyInk(image, 0, 13, 16, 29));
}

TEST_F(MapText, EngineTextCalls) {
  Rect box;
  output.DrawIcon(&dc, pictora::Point{30, 30}, 0xF040, &box);
  // The reported box is 24 pixels square around the point, 30 - 12 to 30 + 12, whereas the glyph
  // itself is a 16-pixel cell starting at 30 - 8 = 22.
  EXPECT_EQ(box, (Rect{18, 18, 42, 42}));
  EXPECT_EQ(image.pixel(22 + 3, 22 + 5), rgbOf(dc.getTextColor()));

  // The second byte, 3, matches the number of text bytes that follow it, counting the glyph's pair
  // as two.
  std::uint8_t record[] = {0xEE, 3, 'Z', 0xF0, 0x40};
  output.DrawRecordText(&recorder, pictora::Point{5, 50}, record);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].text, "Z\x81\x40");
}

TEST(TextFonts, NeedAGuiApplication) {
  pictora::MapFont font;
  // An earlier test in the same process may already have created the application, in which case
  // the refusal cannot be observed.
  if (QCoreApplication::instance() == nullptr) {
    EXPECT_FALSE(font.create("ＭＳ ゴシック", 16, 0));
  }
  platform::ui::ensureApplication();
  ASSERT_TRUE(font.create("ＭＳ ゴシック", 16, 4));
  EXPECT_EQ(font.halfWidth(), 4);
  // QFontInfo reports the font actually matched, not the one requested, so this depends on
  // IPAGothic being installed.
  EXPECT_EQ(QFontInfo(font.qfont()).family(), "IPAGothic");
}

}  // namespace
