#pragma once
// Bitmaps of the GDI-like drawing context and the header that describes device-independent pixel
// rows.
//
// A Bitmap is a colour or a monochrome picture held as a 32-bit opaque QImage; a monochrome one
// holds only black (bit 0) and white (bit 1), so that the raster operations between colour and
// monochrome bitmaps work on plain RGB values. A bitmap selected into a memory context must
// outlive that selection, as with GDI.

#include <QImage>
#include <cstdint>

#include "platform/ui/platform_ui_export.h"

namespace platform::ui {

inline constexpr std::uint32_t BI_RGB = 0;

// The fields of BITMAPINFOHEADER. Only 32-bit BI_RGB rows are drawn or read; a positive height
// stores the rows bottom-up (row 0 of the memory is the bottom line of the picture), a negative
// one top-down. Each row is width * 4 bytes, blue, green, red and an unused byte per pixel.
struct PLATFORM_UI_EXPORT BitmapInfoHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 32;
  std::uint32_t compression = BI_RGB;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;

  // True for the 32-bit BI_RGB form with a non-zero size, the only one our contexts take.
  bool isPlain32() const {
    return bitCount == 32 && compression == BI_RGB && planes == 1 && width > 0 && height != 0;
  }
};

class PLATFORM_UI_EXPORT Bitmap {
 public:
  Bitmap() = default;
  // A bitmap from a picture (converted to the opaque 32-bit form).
  explicit Bitmap(const QImage& picture);

  // Makes a black bitmap of that size, colour or monochrome; false (and no bitmap) when the size
  // is not positive or the memory cannot be had.
  bool create(int width, int height, bool monochrome = false);
  void destroy();

  bool isNull() const { return image_.isNull(); }
  bool isMonochrome() const { return monochrome_; }
  int width() const { return image_.width(); }
  int height() const { return image_.height(); }

  QImage& image() { return image_; }
  const QImage& image() const { return image_; }

 private:
  QImage image_;
  bool monochrome_ = false;
};

using HBITMAP = Bitmap*;

}  // namespace platform::ui
