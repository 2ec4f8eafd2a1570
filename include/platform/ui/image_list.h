#pragma once
// A list of small images of one size, each with a mask: images come from a strip bitmap cut
// into equal squares, and pixels of the key colour (such as magenta) are transparent.

#include <QBitmap>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRgb>
#include <QSize>
#include <vector>

#include "platform/ui/platform_ui_export.h"

class QPainter;

namespace platform::ui {

class PLATFORM_UI_EXPORT ImageList {
 public:
  ImageList(int width, int height) : size_(width, height) {}

  // Adds strip.width() / width images cut from the strip, left to right; pixels equal to `key`
  // (alpha ignored) become transparent. Returns the index of the first one, or -1 when the strip
  // is narrower than one image or not as high.
  int addMasked(const QImage& strip, QRgb key);
  // Adds one image scaled to the list's size, its own alpha as mask. Returns its index.
  int add(const QImage& image);
  int addIcon(const QIcon& icon);

  int count() const { return static_cast<int>(images_.size()); }
  QSize imageSize() const { return size_; }
  // The image with transparency (ARGB32 premultiplied); null outside the list.
  QImage image(int index) const;
  QPixmap pixmap(int index) const;
  QIcon icon(int index) const;
  // The mask: bit set (Qt::color1) where the image is opaque.
  QBitmap mask(int index) const;
  void draw(QPainter& painter, int index, const QPoint& at) const;

 private:
  QSize size_;
  std::vector<QImage> images_;
};

}  // namespace platform::ui
