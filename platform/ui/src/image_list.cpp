/*
 * Keeps a row of equally sized pictures and hands them out by index as images, pixmaps, icons or
 * masks. Everything added is brought to the common size and to premultiplied ARGB, and the readers
 * go through image(), whose null result for a bad index stands for "nothing there".
 */
#include "platform/ui/image_list.h"

#include <QPainter>

namespace platform::ui {

int ImageList::addMasked(const QImage& strip, QRgb key) {
  if (size_.isEmpty() || strip.width() < size_.width() || strip.height() < size_.height()) return -1;
  QImage source = strip.convertToFormat(QImage::Format_ARGB32);
  int first = count();
  // Whole pieces only: a strip 50 wide with pictures 16 wide gives 3, and the last 2 columns are
  // dropped.
  int pieces = source.width() / size_.width();
  QRgb keyColour = key & 0x00FFFFFF;
  for (int piece = 0; piece < pieces; ++piece) {
    QImage image(size_, QImage::Format_ARGB32);
    for (int y = 0; y < size_.height(); ++y) {
      const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y)) + piece * size_.width();
      QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < size_.width(); ++x) {
        QRgb colour = in[x] & 0x00FFFFFF;
        // The key colour becomes fully transparent; the strip's own alpha is ignored.
        out[x] = colour == keyColour ? 0 : (0xFF000000u | colour);
      }
    }
    images_.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  // Index of the first new picture; the others follow it.
  return first;
}

int ImageList::add(const QImage& image) {
  QImage scaled =
      image.size() == size_ ? image : image.scaled(size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  images_.push_back(scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  return count() - 1;
}

int ImageList::addIcon(const QIcon& icon) { return add(icon.pixmap(size_).toImage()); }

QImage ImageList::image(int index) const {
  if (index < 0 || index >= count()) return QImage();
  return images_[static_cast<std::size_t>(index)];
}

QPixmap ImageList::pixmap(int index) const { return QPixmap::fromImage(image(index)); }

QIcon ImageList::icon(int index) const { return QIcon(pixmap(index)); }

QBitmap ImageList::mask(int index) const {
  QImage img = image(index);
  if (img.isNull()) return QBitmap();
  return QBitmap::fromImage(img.createAlphaMask());
}

void ImageList::draw(QPainter& painter, int index, const QPoint& at) const {
  QImage img = image(index);
  if (!img.isNull()) painter.drawImage(at, img);
}

}  // namespace platform::ui
