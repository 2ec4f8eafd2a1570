// Dibits transfers to and from drawing contexts, TraGraDC and CDrawDib, on QImage surfaces.
#include <gtest/gtest.h>

#include <QImage>
#include <array>

#include "basalis/dibits.h"
#include "basalis/draw_dib.h"
#include "basalis/tra_gra_dc.h"

namespace {

using platform::ui::Bitmap;
using platform::ui::COLORREF;
using platform::ui::DeviceContext;
using platform::ui::Rect;
using platform::ui::rgb;

constexpr QRgb kWhite = 0xFFFFFFFFu;

// A buffer whose pixel (x, y) has blue x, green y, red `tag` and fourth byte 0x55.
void numbered(Dibits& d, int w, int h, int tag) {
  ASSERT_EQ(d.Create(w, h), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = d.bits + (static_cast<std::size_t>(y) * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(tag);
      p[3] = 0x55;
    }
}

// The opaque surface pixel of buffer pixel (x, y) of numbered().
QRgb numberedPixel(int x, int y, int tag) { return qRgb(tag, y, x); }

std::array<int, 4> bytesAt(const Dibits& d, int x, int y) {
  const std::uint8_t* p = d.bits + (static_cast<std::size_t>(y) * d.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

QImage whiteImage(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(kWhite);
  return image;
}

TEST(DibitsDrawingTest, RenderSetsTheBottomLinesUpsideUpAtTheOrigin) {
  Dibits d;
  numbered(d, 3, 2, 7);
  QImage image = whiteImage(4, 3);
  DeviceContext dc(image);
  d.Render(&dc, 3, 2);
  // Buffer row 1 is the top line of the picture.
  EXPECT_EQ(image.pixel(0, 0), numberedPixel(0, 1, 7));
  EXPECT_EQ(image.pixel(2, 0), numberedPixel(2, 1, 7));
  EXPECT_EQ(image.pixel(1, 1), numberedPixel(1, 0, 7));
  EXPECT_EQ(image.pixel(3, 0), kWhite);
  EXPECT_EQ(image.pixel(0, 2), kWhite);

  // Fewer lines and columns: the bottom-left part only.
  image = whiteImage(4, 3);
  DeviceContext again(image);
  d.Render(&again, 2, 1);
  EXPECT_EQ(image.pixel(0, 0), numberedPixel(0, 0, 7));
  EXPECT_EQ(image.pixel(1, 0), numberedPixel(1, 0, 7));
  EXPECT_EQ(image.pixel(2, 0), kWhite);
  EXPECT_EQ(image.pixel(0, 1), kWhite);

  // More lines than the buffer has read nothing beyond it.
  image = whiteImage(4, 3);
  DeviceContext tall(image);
  d.Render(&tall, 9, 9);
  EXPECT_EQ(image, whiteImage(4, 3));
}

TEST(DibitsDrawingTest, CopyDCDrawsTheWholeBufferWithItsTopLeftAtThePoint) {
  Dibits d;
  numbered(d, 2, 2, 3);
  QImage image = whiteImage(4, 4);
  DeviceContext dc(image);
  d.CopyDC(&dc, 1, 2);
  EXPECT_EQ(image.pixel(1, 2), numberedPixel(0, 1, 3));
  EXPECT_EQ(image.pixel(2, 3), numberedPixel(1, 0, 3));
  EXPECT_EQ(image.pixel(0, 2), kWhite);
  EXPECT_EQ(image.pixel(1, 1), kWhite);
  d.CopyDC(&dc, 3, 3);  // clipped at the surface's edges
  EXPECT_EQ(image.pixel(3, 3), numberedPixel(0, 1, 3));
}

TEST(DibitsDrawingTest, PasteDCGrabsTheAreaBottomUpWithOutsidePartsBlack) {
  QImage image(4, 3, QImage::Format_RGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) image.setPixel(x, y, qRgb(10 * x, 10 * y, 99));
  DeviceContext dc(image);
  Dibits d;
  d.PasteDC(&dc, 2, 1, 3, 3);
  ASSERT_EQ(d.width, 3);
  ASSERT_EQ(d.height, 3);
  // Buffer row 2 is the area's top line, picture row 1.
  EXPECT_EQ(bytesAt(d, 0, 2), (std::array<int, 4>{99, 10, 20, 0}));
  EXPECT_EQ(bytesAt(d, 1, 2), (std::array<int, 4>{99, 10, 30, 0}));
  EXPECT_EQ(bytesAt(d, 2, 2), (std::array<int, 4>{0, 0, 0, 0}));  // column 4 is outside
  EXPECT_EQ(bytesAt(d, 0, 1), (std::array<int, 4>{99, 20, 20, 0}));
  EXPECT_EQ(bytesAt(d, 0, 0), (std::array<int, 4>{0, 0, 0, 0}));  // row 3 is outside

  // Grabbed and drawn back in place, the picture is unchanged.
  Dibits whole;
  whole.PasteDC(&dc, 0, 0, 4, 3);
  const QImage before = image.copy();
  image.fill(kWhite);
  whole.CopyDC(&dc, 0, 0);
  EXPECT_EQ(image, before);
}

TEST(DibitsDrawingTest, SetBitmapReadsTheBitmapsBottomLineIntoBufferRowZero) {
  QImage picture(3, 2, QImage::Format_RGB32);
  picture.fill(qRgb(1, 2, 3));
  picture.setPixel(0, 1, qRgb(200, 100, 50));
  Bitmap bitmap(picture);
  QImage surface = whiteImage(1, 1);
  DeviceContext dc(surface);

  Dibits empty;
  empty.SetBitmap(&dc, &bitmap);  // no buffer: nothing to read into
  EXPECT_EQ(empty.bits, nullptr);

  Dibits d;
  ASSERT_EQ(d.Create(3, 2), 1);
  d.SetBitmap(&dc, &bitmap);
  EXPECT_EQ(bytesAt(d, 0, 0), (std::array<int, 4>{50, 100, 200, 0}));
  EXPECT_EQ(bytesAt(d, 0, 1), (std::array<int, 4>{3, 2, 1, 0}));
}

TEST(TraGraDCTest, TransparentBltLeavesOutTheKeyColourAndDrawsEveryOtherColour) {
  constexpr QRgb kMagenta = 0xFFFF00FFu;
  constexpr QRgb kBlue = 0xFF0000FFu;
  QImage picture(3, 2, QImage::Format_RGB32);
  picture.setPixel(0, 0, kMagenta);
  picture.setPixel(1, 0, 0xFF000000u);  // black and white are opaque colours like any other
  picture.setPixel(2, 0, kMagenta);
  picture.setPixel(0, 1, 0xFFFFFFFFu);
  picture.setPixel(1, 1, kMagenta);
  picture.setPixel(2, 1, qRgb(1, 2, 3));
  Bitmap bitmap(picture);

  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(kBlue);
  DeviceContext window(image);
  TraGraDC dc;
  ASSERT_TRUE(dc.attach(window.getSafeHdc()));
  EXPECT_TRUE(dc.TransparentBlt(1, 1, 2, 2, &bitmap, 1, 0, rgb(255, 0, 255)));
  dc.detach();

  EXPECT_EQ(image.pixel(1, 1), 0xFF000000u);
  EXPECT_EQ(image.pixel(2, 1), kBlue);  // magenta left out
  EXPECT_EQ(image.pixel(1, 2), kBlue);
  EXPECT_EQ(image.pixel(2, 2), qRgb(1, 2, 3));
  for (const QPoint p : {QPoint(0, 0), QPoint(3, 1), QPoint(0, 2), QPoint(1, 0)})
    EXPECT_EQ(image.pixel(p), kBlue);

  // A bitmap of nothing but the key colour leaves the destination unchanged.
  QImage key(2, 2, QImage::Format_RGB32);
  key.fill(kMagenta);
  Bitmap keyBitmap(key);
  image.fill(qRgb(9, 8, 7));
  const QImage before = image.copy();
  ASSERT_TRUE(dc.attach(window.getSafeHdc()));
  EXPECT_TRUE(dc.TransparentBlt(0, 0, 2, 2, &keyBitmap, 0, 0, rgb(255, 0, 255)));
  EXPECT_FALSE(dc.TransparentBlt(0, 0, 2, 2, nullptr, 0, 0, 0));
  dc.detach();
  EXPECT_EQ(image, before);
  EXPECT_FALSE(dc.TransparentBlt(0, 0, 2, 2, &keyBitmap, 0, 0, 0));  // detached: no device
}

// The red of column `x`, picture row `y`, or -1 where the grey background still shows.
int redAt(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return p == qRgb(128, 128, 128) ? -1 : qRed(p);
}

TEST(TraGraDCTest, DrawGradientFillsBandsFromTheTopOfTheSurfaceOneColumnPastTheRightEdge) {
  QImage image(4, 110, QImage::Format_RGB32);
  image.fill(qRgb(128, 128, 128));
  TraGraDC dc;
  DeviceContext window(image);
  ASSERT_TRUE(dc.attach(window.getSafeHdc()));
  // Black to red 255 over a rectangle 100 high: 256 bands 100/255 high, the first black; bands
  // less than a pixel high draw nothing, so row 0 shows band 2.
  dc.DrawGradient(Rect{1, 10, 2, 100}, 0, rgb(0, 0, 0), rgb(255, 0, 0));
  dc.detach();
  EXPECT_EQ(redAt(image, 1, 0), 2);  // from y = 0 although the rectangle's top is 10
  EXPECT_EQ(redAt(image, 2, 0), 2);  // the column right of the right edge
  EXPECT_EQ(redAt(image, 0, 0), -1);
  EXPECT_EQ(redAt(image, 3, 0), -1);
  EXPECT_EQ(redAt(image, 1, 50), 130);
  EXPECT_EQ(redAt(image, 1, 99), 254);
  EXPECT_EQ(qGreen(image.pixel(1, 50)), 0);
  EXPECT_EQ(redAt(image, 1, 100), -1);

  // Falling from red 10 to 0 over 10 rows: one row per step, the end colour below the bottom.
  image.fill(qRgb(128, 128, 128));
  ASSERT_TRUE(dc.attach(window.getSafeHdc()));
  dc.DrawGradient(Rect{0, 0, 0, 10}, 0, rgb(10, 0, 0), rgb(0, 0, 0));
  EXPECT_EQ(redAt(image, 0, 0), 10);
  EXPECT_EQ(redAt(image, 0, 3), 7);
  EXPECT_EQ(redAt(image, 0, 10), 0);
  EXPECT_EQ(redAt(image, 0, 11), -1);

  // Equal colours: one fill from y = 0 to the bottom.
  image.fill(qRgb(128, 128, 128));
  dc.DrawGradient(Rect{0, 5, 1, 20}, 0, rgb(60, 0, 0), rgb(60, 0, 0));
  dc.detach();
  EXPECT_EQ(redAt(image, 0, 0), 60);
  EXPECT_EQ(redAt(image, 1, 19), 60);
  EXPECT_EQ(redAt(image, 0, 20), -1);
  EXPECT_EQ(redAt(image, 2, 0), -1);
}

TEST(CDrawDibTest, DrawsABufferStretchedOnlyWhileOpen) {
  Dibits d;
  numbered(d, 2, 1, 4);
  QImage image = whiteImage(4, 3);
  DeviceContext dc(image);
  CDrawDib drawDib;
  EXPECT_EQ(drawDib.DrawDib(&d, dc.getSafeHdc(), 0, 0, 4, 2, 0), 0);
  ASSERT_NE(drawDib.Open(), nullptr);
  EXPECT_EQ(drawDib.DrawDib(&d, dc.getSafeHdc(), 0, 0, 4, 2, 0), 1);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(image.pixel(0, y), numberedPixel(0, 0, 4));
    EXPECT_EQ(image.pixel(1, y), numberedPixel(0, 0, 4));
    EXPECT_EQ(image.pixel(2, y), numberedPixel(1, 0, 4));
    EXPECT_EQ(image.pixel(3, y), numberedPixel(1, 0, 4));
  }
  EXPECT_EQ(image.pixel(0, 2), kWhite);
  EXPECT_EQ(CDrawDib::ProfileDisplay(&d.info.header), basalis::PD_CAN_DRAW_DIB | basalis::PD_CAN_STRETCHDIB);
  EXPECT_EQ(drawDib.Close(), 1);
  EXPECT_EQ(drawDib.Close(), 0);
}

}  // namespace
