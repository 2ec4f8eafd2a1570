// The GDI-like drawing context over QImage surfaces.
#include "platform/ui/gdi_context.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace platform::ui {
namespace {

QImage filled(int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

TEST(GdiContextTest, BitBltCombinesSourceAndDestinationByRasterOperation) {
  struct Case {
    const char* name;
    DWORD rop;
    QRgb expected;
  };
  constexpr QRgb s = 0xFF00FF0Fu;
  constexpr QRgb d = 0xFF0F0FF0u;
  const Case cases[] = {
      {"SRCCOPY", SRCCOPY, s},
      {"SRCAND", SRCAND, 0xFF000F00u},
      {"SRCPAINT", SRCPAINT, 0xFF0FFFFFu},
      {"SRCINVERT", SRCINVERT, 0xFF0FF0FFu},
      {"SRCERASE", SRCERASE, 0xFF00F00Fu},
      {"NOTSRCCOPY", NOTSRCCOPY, 0xFFFF00F0u},
      {"NOTSRCERASE", NOTSRCERASE, 0xFFF00000u},
      {"MERGEPAINT", MERGEPAINT, 0xFFFF0FF0u},
      {"DSTINVERT", DSTINVERT, 0xFFF0F00Fu},
      {"BLACKNESS", BLACKNESS, 0xFF000000u},
      {"WHITENESS", WHITENESS, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage source = filled(1, 1, s);
    QImage target = filled(1, 1, d);
    DeviceContext from(source), to(target);
    EXPECT_TRUE(to.bitBlt(0, 0, 1, 1, &from, 0, 0, c.rop));
    EXPECT_EQ(target.pixel(0, 0), c.expected);
  }
}

TEST(GdiContextTest, BitBltClipsToSurfaceClipAndSourceAndReadsItsOwnSurfaceAsItWas) {
  QImage source(3, 1, QImage::Format_RGB32);
  for (int x = 0; x < 3; ++x) source.setPixel(x, 0, qRgb(x + 1, 0, 0));
  QImage target = filled(4, 2, 0xFFFFFFFFu);
  DeviceContext from(source), to(target);
  // The source lies from column -1 on: column 0 of the target has no source pixel.
  ASSERT_TRUE(to.bitBlt(0, 0, 4, 2, &from, -1, 0, SRCCOPY));
  EXPECT_EQ(target.pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(target.pixel(1, 0), qRgb(1, 0, 0));
  EXPECT_EQ(target.pixel(3, 0), qRgb(3, 0, 0));
  EXPECT_EQ(target.pixel(1, 1), 0xFFFFFFFFu);  // source row 1 does not exist

  target.fill(0xFFFFFFFFu);
  EXPECT_EQ(to.intersectClipRect(Rect{2, 0, 9, 9}), SIMPLEREGION);
  EXPECT_EQ(to.getClipBox(), (Rect{2, 0, 4, 2}));
  to.bitBlt(0, 0, 4, 1, &from, -1, 0, SRCCOPY);
  EXPECT_EQ(target.pixel(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(target.pixel(2, 0), qRgb(2, 0, 0));
  EXPECT_EQ(to.intersectClipRect(Rect{0, 0, 1, 1}), NULLREGION);
  to.bitBlt(0, 0, 4, 1, &from, 0, 0, BLACKNESS);
  EXPECT_EQ(target.pixel(3, 0), qRgb(3, 0, 0));  // an empty clip draws nothing
  to.selectClipRect(nullptr);
  EXPECT_EQ(to.getClipBox(), (Rect{0, 0, 4, 2}));

  // Scrolling a surface onto itself moves the old pixels.
  to.bitBlt(1, 0, 3, 1, &to, 0, 0, SRCCOPY);
  EXPECT_EQ(target.pixel(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(target.pixel(2, 0), 0xFFFFFFFFu);
  EXPECT_EQ(target.pixel(3, 0), qRgb(2, 0, 0));

  EXPECT_FALSE(to.bitBlt(0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
  EXPECT_TRUE(to.bitBlt(0, 0, 1, 1, nullptr, 0, 0, WHITENESS));
}

TEST(GdiContextTest, ColourAndMonochromeMeetThroughTheBackgroundAndTextColours) {
  QImage picture(3, 1, QImage::Format_RGB32);
  picture.setPixel(0, 0, qRgb(255, 0, 255));
  picture.setPixel(1, 0, qRgb(0, 0, 0));
  picture.setPixel(2, 0, qRgb(255, 255, 255));
  Bitmap colour(picture);

  DeviceContext source, mask;
  ASSERT_TRUE(source.createCompatibleDC(nullptr));
  ASSERT_TRUE(mask.createCompatibleDC(nullptr));
  EXPECT_TRUE(mask.isMonochrome());  // a new memory context holds a 1 x 1 monochrome bitmap
  Bitmap maskBitmap;
  ASSERT_TRUE(maskBitmap.create(3, 1, true));
  Bitmap* initial = source.selectObject(&colour);
  ASSERT_NE(initial, nullptr);
  ASSERT_NE(mask.selectObject(&maskBitmap), nullptr);
  EXPECT_FALSE(source.isMonochrome());

  source.setBkColor(rgb(255, 0, 255));
  ASSERT_TRUE(mask.bitBlt(0, 0, 3, 1, &source, 0, 0, SRCCOPY));
  EXPECT_EQ(maskBitmap.image().pixel(0, 0), 0xFFFFFFFFu);  // the background colour gives 1
  EXPECT_EQ(maskBitmap.image().pixel(1, 0), 0xFF000000u);
  EXPECT_EQ(maskBitmap.image().pixel(2, 0), 0xFF000000u);

  QImage target = filled(3, 1, 0xFF808080u);
  DeviceContext to(target);
  to.setTextColor(rgb(1, 2, 3));
  to.setBkColor(rgb(4, 5, 6));
  ASSERT_TRUE(to.bitBlt(0, 0, 3, 1, &mask, 0, 0, SRCCOPY));
  EXPECT_EQ(target.pixel(0, 0), qRgb(4, 5, 6));  // 1: the background colour
  EXPECT_EQ(target.pixel(1, 0), qRgb(1, 2, 3));  // 0: the text colour

  Bitmap compatible;
  DeviceContext fresh;
  ASSERT_TRUE(fresh.createCompatibleDC(&to));
  ASSERT_TRUE(fresh.createCompatibleBitmap(compatible, 2, 2));
  EXPECT_TRUE(compatible.isMonochrome());  // as with GDI: like the 1 x 1 bitmap selected
  ASSERT_TRUE(to.createCompatibleBitmap(compatible, 2, 2));
  EXPECT_FALSE(compatible.isMonochrome());

  EXPECT_EQ(source.selectObject(initial), &colour);
  EXPECT_EQ(to.selectObject(&colour), nullptr);  // only memory contexts select bitmaps
  EXPECT_EQ(source.selectObject(nullptr), nullptr);
}

TEST(GdiContextTest, AttachedContextsShareOneStateAndFillSolidRectKeepsItsColour) {
  QImage image = filled(3, 3, 0xFF000000u);
  DeviceContext owner(image);
  DeviceContext borrower;
  ASSERT_TRUE(borrower.attach(owner.getSafeHdc()));
  EXPECT_FALSE(borrower.attach(owner.getSafeHdc()));
  borrower.setTextColor(rgb(9, 9, 9));
  EXPECT_EQ(owner.getTextColor(), rgb(9, 9, 9));
  EXPECT_EQ(borrower.setBkMode(TRANSPARENT), OPAQUE);
  EXPECT_EQ(owner.getBkMode(), TRANSPARENT);

  borrower.fillSolidRect(1, 1, 5, 5, rgb(10, 20, 30));
  EXPECT_EQ(owner.getBkColor(), rgb(10, 20, 30));
  EXPECT_EQ(image.pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(image.pixel(2, 2), qRgb(10, 20, 30));
  EXPECT_EQ(owner.getPixel(1, 1), rgb(10, 20, 30));
  EXPECT_EQ(owner.getPixel(3, 0), CLR_INVALID);
  EXPECT_EQ(owner.setPixel(-1, 0, 0), CLR_INVALID);

  EXPECT_TRUE(borrower.detach());
  EXPECT_EQ(borrower.surface(), nullptr);
  borrower.fillSolidRect(0, 0, 3, 3, 0);  // without a device: nothing
  EXPECT_EQ(image.pixel(2, 2), qRgb(10, 20, 30));

  QImage indexed(2, 2, QImage::Format_Indexed8);
  DeviceContext refused(indexed);
  EXPECT_EQ(refused.surface(), nullptr);
}

// A 32-bit DIB of w x h pixels whose pixel in memory row r, column c is {c, r, tag, 0}.
std::vector<std::uint8_t> dibRows(int w, int h, int tag) {
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(w) * h * 4);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      std::uint8_t* p = bits.data() + (static_cast<std::size_t>(r) * w + c) * 4;
      p[0] = static_cast<std::uint8_t>(c);
      p[1] = static_cast<std::uint8_t>(r);
      p[2] = static_cast<std::uint8_t>(tag);
    }
  return bits;
}

BitmapInfoHeader header(int w, int h) {
  BitmapInfoHeader info;
  info.width = w;
  info.height = h;
  return info;
}

TEST(GdiContextTest, SetDIBitsToDeviceTurnsBottomUpRowsAndTakesBands) {
  const auto bits = dibRows(2, 3, 5);
  QImage image = filled(2, 3, 0xFFFFFFFFu);
  DeviceContext dc(image);
  EXPECT_EQ(dc.setDIBitsToDevice(0, 0, 2, 3, 0, 0, 0, 3, bits.data(), header(2, 3)), 3);
  EXPECT_EQ(image.pixel(0, 0), qRgb(5, 2, 0));  // memory row 2 is the top line
  EXPECT_EQ(image.pixel(1, 2), qRgb(5, 0, 1));

  // Top-down rows land in memory order.
  image.fill(0xFFFFFFFFu);
  EXPECT_EQ(dc.setDIBitsToDevice(0, 0, 2, 3, 0, 0, 0, 3, bits.data(), header(2, -3)), 3);
  EXPECT_EQ(image.pixel(0, 0), qRgb(5, 0, 0));

  // A band of rows 1..2 (bottom-up) given from its own first row: the bottom line is not drawn.
  image.fill(0xFFFFFFFFu);
  EXPECT_EQ(dc.setDIBitsToDevice(0, 0, 2, 3, 0, 0, 1, 2, bits.data(), header(2, 3)), 2);
  EXPECT_EQ(image.pixel(0, 0), qRgb(5, 1, 0));  // scan 2 is memory row 1 of the band
  EXPECT_EQ(image.pixel(0, 1), qRgb(5, 0, 0));
  EXPECT_EQ(image.pixel(0, 2), 0xFFFFFFFFu);

  BitmapInfoHeader eightBit = header(2, 3);
  eightBit.bitCount = 8;
  EXPECT_EQ(dc.setDIBitsToDevice(0, 0, 2, 3, 0, 0, 0, 3, bits.data(), eightBit), 0);
  EXPECT_EQ(dc.setDIBitsToDevice(0, 0, 2, 3, 0, 0, 0, 3, nullptr, header(2, 3)), 0);
}

TEST(GdiContextTest, StretchDIBitsScalesAndMirrors) {
  const auto bits = dibRows(2, 1, 7);
  QImage image = filled(4, 1, 0xFFFFFFFFu);
  DeviceContext dc(image);
  EXPECT_EQ(dc.stretchDIBits(0, 0, 4, 1, 0, 0, 2, 1, bits.data(), header(2, 1), SRCCOPY), 1);
  EXPECT_EQ(image.pixel(1, 0), qRgb(7, 0, 0));
  EXPECT_EQ(image.pixel(2, 0), qRgb(7, 0, 1));
  EXPECT_EQ(dc.stretchDIBits(4, 0, -4, 1, 0, 0, 2, 1, bits.data(), header(2, 1), SRCCOPY), 1);
  EXPECT_EQ(image.pixel(0, 0), qRgb(7, 0, 1));
  EXPECT_EQ(image.pixel(3, 0), qRgb(7, 0, 0));
}

TEST(GdiContextTest, GetDIBitsReadsRowsFromTheBottomWithZeroFourthBytes) {
  QImage picture(2, 3, QImage::Format_RGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) picture.setPixel(x, y, qRgb(9, y, x));
  Bitmap bitmap(picture);
  DeviceContext dc;
  ASSERT_TRUE(dc.createCompatibleDC(nullptr));
  std::vector<std::uint8_t> bits(3 * 2 * 4, 0xAA);
  // Three pixels per row from a bitmap two wide: the third reads black.
  EXPECT_EQ(dc.getDIBits(bitmap, 1, 5, bits.data(), header(3, 2)), 2);
  const std::vector<std::uint8_t> expected{0, 1, 9, 0, 1, 1, 9, 0, 0, 0, 0, 0,   // picture row 1
                                           0, 0, 9, 0, 1, 0, 9, 0, 0, 0, 0, 0};  // picture row 0
  EXPECT_EQ(bits, expected);
  EXPECT_EQ(dc.getDIBits(bitmap, 3, 1, bits.data(), header(3, 2)), 0);
}

TEST(GdiContextTest, PaintKeepsToTheClip) {
  QImage image = filled(4, 1, 0xFF000000u);
  DeviceContext dc(image);
  dc.intersectClipRect(Rect{1, 0, 3, 1});
  EXPECT_TRUE(dc.paint([](QPainter& painter) { painter.fillRect(QRect(0, 0, 4, 1), Qt::white); }));
  EXPECT_EQ(image.pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(image.pixel(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(image.pixel(3, 0), 0xFF000000u);
  EXPECT_FALSE(DeviceContext().paint([](QPainter&) {}));
}

// Coverage stamps (a text's characters drawn once and reused) take the colour where fully
// covered, blend where partly covered, leave uncovered pixels, and keep to the context's clip,
// the extra clip and the surface, in logical coordinates.
TEST(GdiContextTest, PaintCoverageStampsTheColourThroughTheCoverageWithinTheClips) {
  QImage image = filled(8, 2, 0xFF000000u);
  DeviceContext dc(image);
  dc.setViewportOrg(1, 0);
  dc.excludeClipRect(Rect{5, 0, 6, 2});  // device column 5
  QImage coverage(8, 1, QImage::Format_Alpha8);
  const uchar alphas[8] = {255, 0, 128, 255, 255, 255, 255, 255};
  std::copy_n(alphas, 8, coverage.scanLine(0));
  const CoverageStamp stamps[2] = {{0, 0, &coverage}, {-1, 1, &coverage}};
  const Rect clip{-1, 0, 5, 2};  // logical: device columns 0 to 5
  ASSERT_TRUE(dc.paintCoverage(stamps, 2, 0x00FF00, &clip));
  // Row 0 from device column 1: covered, uncovered, half covered, covered; column 5 excluded and
  // column 6 beyond the extra clip.
  EXPECT_EQ(image.pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(image.pixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(image.pixel(2, 0), 0xFF000000u);
  EXPECT_EQ(image.pixel(3, 0), 0xFF008000u);
  EXPECT_EQ(image.pixel(4, 0), 0xFF00FF00u);
  EXPECT_EQ(image.pixel(5, 0), 0xFF000000u);
  EXPECT_EQ(image.pixel(6, 0), 0xFF000000u);
  // Row 1 starts at device column 0.
  EXPECT_EQ(image.pixel(0, 1), 0xFF00FF00u);
  EXPECT_EQ(image.pixel(1, 1), 0xFF000000u);
  EXPECT_FALSE(DeviceContext().paintCoverage(stamps, 2, 0, nullptr));
}

}  // namespace
}  // namespace platform::ui
