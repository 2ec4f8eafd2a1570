#pragma once
// Dibits: a 32-bit device-independent pixel buffer with whole-buffer and rectangle operations for
// filling, tinting (glass), stippling, blending and lines, and its transfers to and from drawing
// contexts.
//
// The buffer is bottom-up: buffer row 0 is the bottom line of the picture, and the pixel in
// column x of buffer row y is the 4-byte word at index y * width + x, its bytes blue, green, red
// and a fourth byte. Every y given to an operation is a buffer row counted from the bottom. The
// plain fills write 0 into the fourth byte; every other operation changes only the first three.
//
// The rectangle operations clip to the buffer; the operations with another buffer do nothing
// when it is null, and the whole-buffer ones also when the sizes differ. Lines plot only the
// points that lie inside the buffer.

#include <cstdint>
#include <memory>

#include "basalis/basalis_export.h"
#include "platform/ui/gdi_bitmap.h"
#include "platform/ui/gdi_context.h"

// The header of the buffer's pixel rows and its one (unused) colour entry.
struct BASALIS_EXPORT DibitsInfo {
  platform::ui::BitmapInfoHeader header;
  std::uint32_t colours[1] = {0};
};

class BASALIS_EXPORT Dibits {
 public:
  Dibits();
  virtual ~Dibits();
  Dibits(const Dibits&) = delete;
  Dibits& operator=(const Dibits&) = delete;

  // Replaces the buffer by a new one of that size (contents black); 1 on success, else 0 and an
  // empty buffer.
  int Create(int width, int height);
  int Destroy();

  // Sets `lines` rows, `width` pixels wide, from the bottom-left of the buffer to (0, 0) of `dc`.
  void Render(platform::ui::DeviceContext* dc, int width, int lines);
  // Reads the bitmap's bottom `height` rows into the buffer (when the buffer exists).
  void SetBitmap(platform::ui::DeviceContext* dc, platform::ui::Bitmap* bitmap);
  // Draws the whole buffer with its top-left corner at (x, y) of `dc`.
  void CopyDC(platform::ui::DeviceContext* dc, int x, int y);
  // Takes that area of `dc` (parts outside its surface black), re-creating the buffer at that
  // size when it differs.
  void PasteDC(platform::ui::DeviceContext* dc, int x, int y, int width, int height);

  void Fill(int r, int g, int b);
  void FillGlass(int r, int g, int b, int alpha);
  void FillStippledGlass(int r, int g, int b);

  void Copy(Dibits* target);
  void Paste(Dibits* source);
  void Blend(Dibits* other, int alpha);
  void Darken(Dibits* other);
  void Lighten(Dibits* other);
  void Difference(Dibits* other);
  void Multiply(Dibits* other);
  void Screen(Dibits* other);

  void CopyRect(Dibits* target, int x, int y);
  void PasteRect(Dibits* source, int x, int y);
  void FillRect(int x, int y, int w, int h, int r, int g, int b);
  void FillGlassRect(int x, int y, int w, int h, int r, int g, int b, int alpha);
  void FillStippledGlassRect(int x, int y, int w, int h, int r, int g, int b);
  void BlendRect(Dibits* other, int x, int y, int alpha);
  void DarkenRect(Dibits* other, int x, int y);
  void LightenRect(Dibits* other, int x, int y);
  void DifferenceRect(Dibits* other, int x, int y);
  void MultiplyRect(Dibits* other, int x, int y);
  void ScreenRect(Dibits* other, int x, int y);

  // Bresenham from (x0, y0) up to, not including, (x1, y1).
  void Line(int x0, int y0, int x1, int y1, int r, int g, int b);
  void LineGlass(int x0, int y0, int x1, int y1, int r, int g, int b, int alpha);

  // The pixel memory (null without a buffer), owned through `section`.
  std::uint8_t* bits = nullptr;
  DibitsInfo info;
  std::unique_ptr<std::uint8_t[]> section;
  int width = 0;
  int height = 0;
};
