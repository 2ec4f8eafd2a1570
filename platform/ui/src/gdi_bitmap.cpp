/*
 * Owns a bitmap's pixels as an RGB32 image, with monochrome kept as a flag beside them.
 */
#include "platform/ui/gdi_bitmap.h"

namespace platform::ui {

Bitmap::Bitmap(const QImage& picture) {
  if (picture.isNull()) return;
  image_ = picture.convertToFormat(QImage::Format_RGB32);
}

bool Bitmap::create(int width, int height, bool monochrome) {
  // The old picture goes first, so a refused size leaves the bitmap empty.
  destroy();
  if (width <= 0 || height <= 0) return false;
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return false;  // Qt refuses sizes it cannot allocate
  image.fill(0xFF000000u);
  image_ = std::move(image);
  monochrome_ = monochrome;
  return true;
}

void Bitmap::destroy() {
  image_ = QImage();
  monochrome_ = false;
}

}  // namespace platform::ui
