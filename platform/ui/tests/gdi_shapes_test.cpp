// Pens, brushes, shapes, raster modes, clip regions and scrolling of the drawing context.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "platform/ui/gdi_context.h"

namespace platform::ui {
namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
// COLORREF keeps red in the low byte, the reverse of QRgb, where the same red is 0xFF0000.
constexpr COLORREF kRed = 0x0000FF;

QImage white(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(0xFFFFFFFFu);
  return image;
}

// One row of the picture as '#' (not white) and '.' (white).
std::string rowOf(const QImage& image, int y, int from = 0, int to = -1) {
  // A negative end, the default, means the full width; the end column itself is not read.
  if (to < 0) to = image.width();
  std::string s;
  for (int x = from; x < to; ++x) s += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF ? '.' : '#';
  return s;
}

int countNotWhite(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
  return n;
}

// The line runs from 0 to 30 and draws columns 0 to 29, so the last of the 31 characters is '.'
// for each style. Dots are 3 on and 3 off. The three dash styles repeat every 24 pixels: 18 on and
// 6 off for PS_DASH, 9-6-3-6 for PS_DASHDOT, and 9-3-3-3-3-3 for PS_DASHDOTDOT. The final six '#'
// therefore begin the second period.
TEST(GdiShapesTest, OnePixelLinesLeaveOutTheirLastPointAndFollowGdiDashes) {
  const struct {
    int style;
    const char* row;
  } cases[] = {
      {PS_SOLID, "##############################."},      {PS_DOT, "###...###...###...###...###...."},
      {PS_DASH, "##################......######."},       {PS_DASHDOT, "#########......###......######."},
      {PS_DASHDOTDOT, "#########...###...###...######."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    QImage image = white(31, 1);
    DeviceContext dc(image);
    dc.setBkMode(TRANSPARENT);
    dc.selectPen(Pen{c.style, 0, kRed});
    const Point line[2] = {{0, 0}, {30, 0}};
    ASSERT_TRUE(dc.polyline(line, 2));
    EXPECT_EQ(rowOf(image, 0), c.row);
  }
}

TEST(GdiShapesTest, OpaqueBackgroundFillsTheGapsOfADashedPen) {
  QImage image = white(6, 1);
  DeviceContext dc(image);
  dc.setBkMode(OPAQUE);
  dc.setBkColor(0x00FF00);
  dc.selectPen(Pen{PS_DOT, 0, kRed});
  const Point line[2] = {{0, 0}, {6, 0}};
  dc.polyline(line, 2);
  EXPECT_EQ(dc.getPixel(0, 0), kRed);
  // Columns 0 to 2 are the first dot, so column 3 is the first gap pixel.
  EXPECT_EQ(dc.getPixel(3, 0), 0x00FF00u);
}

// XOR with the same value twice restores a pixel, whatever its colour and however often shapes
// overlap within a pass. The coloured row at y = 10 makes sure this holds on more than a white
// background.
TEST(GdiShapesTest, XorShapesDrawnTwiceLeaveNoTrace) {
  QImage image = white(40, 30);
  for (int x = 0; x < 40; ++x) image.setPixel(x, 10, qRgb(10, 200, 30));
  // A deep copy, so drawing into the image cannot alter the reference.
  const QImage before = image.copy();
  DeviceContext dc(image);
  dc.setROP2(R2_XORPEN);
  dc.selectPen(Pen{PS_SOLID, 0, 0x123456});
  dc.selectBrush(Brush::solid(0x654321));
  const Point zigzag[5] = {{1, 1}, {30, 5}, {3, 20}, {35, 28}, {1, 1}};
  for (int pass = 0; pass < 2; ++pass) {
    dc.rectangle(Rect{2, 2, 20, 15});
    dc.polyline(zigzag, 5);
    dc.selectPen(Pen::stock(NULL_PEN));
    dc.rectangle(Rect{10, 5, 30, 25});
    // The pen is put back so that the second pass draws exactly what the first one did.
    dc.selectPen(Pen{PS_SOLID, 0, 0x123456});
    // Without this check, drawing nothing at all would also pass the final comparison.
    if (pass == 0) {
      EXPECT_NE(image, before);
    }
  }
  EXPECT_EQ(image, before);
}

TEST(GdiShapesTest, RectangleFramesWithThePenAndFillsInsideWithTheBrush) {
  QImage image = white(10, 10);
  DeviceContext dc(image);
  dc.selectPen(Pen{PS_SOLID, 0, 0x000000});
  dc.selectBrush(Brush::solid(kRed));
  dc.rectangle(Rect{1, 1, 6, 5});
  EXPECT_EQ(dc.getPixel(1, 1), 0u);
  EXPECT_EQ(dc.getPixel(5, 4), 0u);  // right and bottom edges are the last column and row
  EXPECT_EQ(dc.getPixel(6, 4), kWhite);
  EXPECT_EQ(dc.getPixel(3, 2), kRed);
  // A null pen fills one column and row less.
  dc.selectPen(Pen::stock(NULL_PEN));
  // Wipes the framed rectangle so that the count below sees only the next shape.
  dc.fillSolidRect(Rect{0, 0, 10, 10}, kWhite);
  dc.rectangle(Rect{0, 0, 4, 4});
  // Three columns by three rows give 9 pixels; with a pen the same rectangle would cover 4 * 4 =
  // 16.
  EXPECT_EQ(countNotWhite(image), 9);
}

TEST(GdiShapesTest, PolygonFillsByFillModeAndPatternBrushesTakeTextAndBackgroundColours) {
  QImage image = white(16, 8);
  DeviceContext dc(image);
  dc.selectPen(Pen::stock(NULL_PEN));
  dc.setTextColor(0x000000);
  dc.setBkColor(kRed);
  // Columns alternate: bit 7 (leftmost) set in every row.
  std::array<std::uint8_t, 8> rows;
  rows.fill(0xAA);
  dc.selectBrush(Brush::patterned(rows));
  const Point square[4] = {{0, 0}, {16, 0}, {16, 8}, {0, 8}};
  dc.polygon(square, 4);
  EXPECT_EQ(dc.getPixel(0, 3), kRed);  // 1 bits: background colour
  EXPECT_EQ(dc.getPixel(1, 3), 0u);    // 0 bits: text colour
  EXPECT_EQ(dc.getPixel(8, 3), kRed);  // the pattern repeats every 8 pixels

  // A square inside a square, both wound the same way: a hole in alternate mode only.
  QImage ring = white(12, 12);
  DeviceContext rc(ring);
  rc.selectPen(Pen::stock(NULL_PEN));
  rc.selectBrush(Brush::solid(kRed));
  // One point list traces the outer square, steps in to the inner one and traces that; the closing
  // edge retraces the step and cancels it. Around (5, 5) the winding number is 2: even, so
  // alternate mode leaves a hole, but not zero, so winding mode fills it.
  const Point star[10] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}};
  rc.polygon(star, 10);
  EXPECT_EQ(rc.getPixel(1, 1), kRed);
  EXPECT_EQ(rc.getPixel(5, 5), kWhite);
  // The first polygon relied on the default mode, which is the alternate one.
  rc.setPolyFillMode(WINDING);
  rc.polygon(star, 10);
  EXPECT_EQ(rc.getPixel(5, 5), kRed);
}

TEST(GdiShapesTest, HatchedBrushLeavesGapsAloneInTransparentMode) {
  QImage image = white(8, 8);
  DeviceContext dc(image);
  dc.setBkMode(TRANSPARENT);
  dc.fillRect(Rect{0, 0, 8, 8}, Brush::hatched(HS_HORIZONTAL, kRed));
  EXPECT_EQ(rowOf(image, 0), "########");
  EXPECT_EQ(rowOf(image, 1), "........");
  dc.setBkMode(OPAQUE);
  dc.setBkColor(0);
  dc.fillRect(Rect{0, 0, 8, 8}, Brush::hatched(HS_VERTICAL, kRed));
  // Row 1 was a gap in the horizontal hatch, so red here can only come from the vertical one.
  EXPECT_EQ(dc.getPixel(0, 1), kRed);
  EXPECT_EQ(dc.getPixel(1, 1), 0u);
}

TEST(GdiShapesTest, ExcludedClipAndViewportOriginApplyToShapes) {
  QImage image = white(10, 10);
  DeviceContext dc(image);
  // Rows 5 to 9 remain, still one rectangle, hence SIMPLEREGION. The later cut inside that area
  // leaves a shape that is no longer a rectangle, hence COMPLEXREGION.
  EXPECT_EQ(dc.excludeClipRect(Rect{0, 0, 10, 5}), SIMPLEREGION);
  dc.selectPen(Pen::stock(NULL_PEN));
  dc.selectBrush(Brush::solid(kRed));
  dc.setViewportOrg(2, 0);
  dc.rectangle(Rect{0, 0, 5, 10});  // device columns 2..5, rows 0..8
  // A pixel outside the clip cannot be read through the context even though the surface has it, so
  // the image is read directly to show it stayed white.
  EXPECT_EQ(dc.getPixel(3, 4), CLR_INVALID);
  EXPECT_EQ(image.pixel(3, 4) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(dc.getPixel(3, 5), kRed);
  EXPECT_EQ(dc.getPixel(1, 5), kWhite);
  EXPECT_EQ(dc.excludeClipRect(Rect{4, 6, 6, 8}), COMPLEXREGION);
  dc.selectClipRgn(nullptr);
  EXPECT_EQ(dc.getClipBox(), (Rect{0, 0, 10, 10}));
}

TEST(GdiShapesTest, ScrollMovesPixelsAndReportsTheUncoveredStrip) {
  QImage image = white(10, 4);
  image.setPixel(2, 1, qRgb(255, 0, 0));
  DeviceContext dc(image);
  QRegion update;
  ASSERT_TRUE(dc.scrollDC(-2, 0, Rect{0, 0, 10, 4}, Rect{0, 0, 10, 4}, &update));
  EXPECT_EQ(dc.getPixel(0, 1), kRed);
  // Moving left by 2 leaves columns 8 and 9 of the ten without a source, over all four rows.
  EXPECT_EQ(update, QRegion(QRect(8, 0, 2, 4)));
}

TEST(GdiShapesTest, AFarAwayLineCrossingTheSurfaceIsDrawnWhereItCrosses) {
  QImage image = white(10, 10);
  DeviceContext dc(image);
  // The end points are 4,000,000,000 apart, more than a 32-bit int can hold (2,147,483,647), so a
  // length computed in int would overflow.
  const Point line[2] = {{-2000000000, 5}, {2000000000, 5}};
  dc.polyline(line, 2);
  EXPECT_EQ(rowOf(image, 5), "##########");
  // Ten pixels in total, all found in row 5 above, show that no other row was touched.
  EXPECT_EQ(countNotWhite(image), 10);
}

}  // namespace
}  // namespace platform::ui
