/*
 * Emulates GDI device contexts on 32-bit QImages. A context holds shared state with its colours,
 * its clip and the surface to draw on: a caller's image, or the bitmap selected into a memory
 * context. Fills, blits and coverage stamps first cut their target down to rectangles inside both
 * clip and surface, then write pixels straight into the image. Images and bitmaps handed in are
 * held by pointer, so they must outlive their use here.
 */
#include "platform/ui/gdi_context.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>

#include "gdi_pixels.h"
#include "gdi_state.h"

namespace platform::ui {

namespace {

// The pixel loops treat a row as an array of 32-bit QRgb values, so an image of another depth
// leaves the context without a state.
bool isSurfaceFormat(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      return true;
    default:
      return false;
  }
}

// The result of the three operations named here does not depend on a source, so bitBlt accepts
// them with a null source context.
bool needsSource(DWORD rop) { return rop != BLACKNESS && rop != WHITENESS && rop != DSTINVERT; }

}  // namespace

DeviceContext::DeviceContext() = default;

DeviceContext::DeviceContext(QImage& surface) {
  if (surface.isNull() || !isSurfaceFormat(surface)) return;
  hdc_ = std::make_shared<detail::DcState>();
  hdc_->external = &surface;
}

DeviceContext::~DeviceContext() = default;

bool DeviceContext::attach(HDC hdc) {
  if (hdc_ || !hdc) return false;
  hdc_ = std::move(hdc);
  return true;
}

HDC DeviceContext::detach() { return std::exchange(hdc_, HDC()); }

bool DeviceContext::createCompatibleDC(const DeviceContext* dc) {
  (void)dc;  // every surface here is 32-bit, so any context is like any other
  if (hdc_) return false;
  auto state = std::make_shared<detail::DcState>();
  state->memory = true;
  // A fresh memory context starts on its own 1 by 1 monochrome bitmap, as in GDI. That bitmap
  // lives inside the shared state, so the pointer to it stays good when the handle moves to
  // another context.
  if (!state->initial.create(1, 1, true)) return false;
  state->selected = &state->initial;
  hdc_ = std::move(state);
  return true;
}

bool DeviceContext::deleteDC() {
  if (!hdc_) return false;
  hdc_.reset();
  return true;
}

Bitmap* DeviceContext::selectObject(Bitmap* bitmap) {
  if (!hdc_ || !hdc_->memory || bitmap == nullptr || bitmap->isNull()) return nullptr;
  // Hands back the previous bitmap, so that the caller can select it again before destroying its
  // own. No ownership changes hands.
  return std::exchange(hdc_->selected, bitmap);
}

bool DeviceContext::createCompatibleBitmap(Bitmap& bitmap, int width, int height) const {
  return bitmap.create(width, height, isMonochrome());
}

COLORREF DeviceContext::setTextColor(COLORREF colour) {
  if (!hdc_) return CLR_INVALID;
  // Only the low 24 bits are kept, so a stored colour can never be mistaken for CLR_INVALID, which
  // reports a context without state.
  return std::exchange(hdc_->text, colour & 0xFFFFFF);
}
COLORREF DeviceContext::getTextColor() const { return hdc_ ? hdc_->text : CLR_INVALID; }
COLORREF DeviceContext::setBkColor(COLORREF colour) {
  if (!hdc_) return CLR_INVALID;
  return std::exchange(hdc_->background, colour & 0xFFFFFF);
}
COLORREF DeviceContext::getBkColor() const { return hdc_ ? hdc_->background : CLR_INVALID; }
int DeviceContext::setBkMode(int mode) {
  if (!hdc_ || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(hdc_->backgroundMode, mode);
}
int DeviceContext::getBkMode() const { return hdc_ ? hdc_->backgroundMode : 0; }

int DeviceContext::intersectClipRect(const Rect& rect) {
  if (!hdc_) return ERROR;
  // The result becomes the new clip, so repeated calls can only narrow the drawable area until
  // selectClipRect or selectClipRgn replaces it.
  hdc_->clip = hdc_->clipOrBounds().intersected(rect.toQRect());
  return hdc_->regionKind();
}

int DeviceContext::excludeClipRect(const Rect& rect) {
  if (!hdc_) return ERROR;
  hdc_->clip = hdc_->clipOrBounds().subtracted(rect.toQRect());
  return hdc_->regionKind();
}

int DeviceContext::selectClipRect(const Rect* rect) {
  if (!hdc_) return ERROR;
  if (rect == nullptr) {
    hdc_->clip.reset();
    return SIMPLEREGION;
  }
  hdc_->clip = QRegion(rect->toQRect());
  return rect->isEmpty() ? NULLREGION : SIMPLEREGION;
}

int DeviceContext::selectClipRgn(const QRegion* region) {
  if (!hdc_) return ERROR;
  if (region == nullptr) {
    hdc_->clip.reset();
    return SIMPLEREGION;
  }
  hdc_->clip = *region;
  return hdc_->regionKind();
}

QRegion DeviceContext::getClipRegion() const {
  if (!hdc_) return QRegion();
  // A clip may reach past the surface. Cutting it to the bounds here lets the drawing loops index
  // destination pixels without checks of their own.
  return hdc_->clipOrBounds().intersected(hdc_->bounds());
}

Rect DeviceContext::getClipBox() const { return drawableArea(); }

Rect DeviceContext::drawableArea() const {
  if (surface() == nullptr) return Rect{};
  const QRect r = getClipRegion().boundingRect();
  return r.isEmpty() ? Rect{} : Rect::fromSize(r.x(), r.y(), r.width(), r.height());
}

std::vector<Rect> DeviceContext::drawableRects(const Rect& area) const {
  std::vector<Rect> out;
  if (surface() == nullptr || area.isEmpty()) return out;
  const QRegion clipped = getClipRegion().intersected(area.toQRect());
  // A clip with holes yields several rectangles. Those of a QRegion do not overlap, so an
  // operation such as DSTINVERT touches each pixel once.
  for (const QRect& r : clipped) out.push_back(Rect::fromSize(r.x(), r.y(), r.width(), r.height()));
  return out;
}

QImage* DeviceContext::surface() const { return hdc_ ? hdc_->surface() : nullptr; }
bool DeviceContext::isMonochrome() const { return hdc_ && hdc_->monochrome(); }

void DeviceContext::fillSolidRect(const Rect& rect, COLORREF colour) {
  if (!hdc_) return;
  // The fill colour stays behind as the background colour, even when there is no surface or the
  // clip hides the whole rectangle.
  hdc_->background = colour & 0xFFFFFF;
  QImage* image = surface();
  if (image == nullptr) return;
  const QRgb pixel = isMonochrome() ? pixels::nearestMono(colour) : toQRgb(colour);
  const std::vector<Rect> areas = drawableRects(rect);
  if (areas.empty()) return;
  // The pixels are taken once: a non-const row access checks the image's sharing every time.
  uchar* bits = image->bits();
  const qsizetype stride = image->bytesPerLine();
  for (const Rect& area : areas)
    for (int y = area.top; y < area.bottom; ++y)
      std::fill_n(reinterpret_cast<QRgb*>(bits + y * stride) + area.left, area.width(), pixel);
}

COLORREF DeviceContext::setPixel(int x, int y, COLORREF colour) {
  QImage* image = surface();
  if (image == nullptr || !hdc_->inClip(x, y)) return CLR_INVALID;
  const QRgb pixel = isMonochrome() ? pixels::nearestMono(colour) : toQRgb(colour);
  pixels::row(*image, y)[x] = pixel;
  return fromQRgb(pixel);
}

COLORREF DeviceContext::getPixel(int x, int y) const {
  const QImage* image = surface();
  if (image == nullptr || !hdc_->inClip(x, y)) return CLR_INVALID;
  return fromQRgb(pixels::row(*image, y)[x]);
}

bool DeviceContext::bitBlt(int x, int y, int width, int height, const DeviceContext* source, int sx, int sy,
                           DWORD rop) {
  QImage* image = surface();
  if (image == nullptr) return false;
  const bool withSource = needsSource(rop);
  const QImage* sourceImage = withSource && source != nullptr ? source->surface() : nullptr;
  if (withSource && sourceImage == nullptr) return false;
  const std::vector<Rect> areas = drawableRects(pixels::areaOf(x, y, width, height));
  if (areas.empty()) return true;

  QImage sourceCopy;
  pixels::Conversion convert;
  if (withSource) {
    // A blit within one surface reads what was there before it started.
    if (sourceImage == image) {
      // The whole image is copied, not just the source rectangle, so source coordinates need no
      // adjustment.
      sourceCopy = sourceImage->copy();
      sourceImage = &sourceCopy;
    }
    convert = pixels::Conversion::between(source->isMonochrome(), source->getBkColor(), isMonochrome(),
                                          getTextColor(), getBkColor());
  }
  for (const Rect& area : areas)
    for (int dy = area.top; dy < area.bottom; ++dy) {
      QRgb* out = pixels::row(*image, dy);
      // Widened to 64 bits before adding, so a large sy cannot overflow. A blit to y 10 from sy 5
      // reads source row 7 for destination row 12.
      const long long srcY = static_cast<long long>(sy) + (dy - y);
      const bool rowInside = !withSource || (srcY >= 0 && srcY < sourceImage->height());
      // Destination pixels whose source would lie outside the source surface keep their value;
      // columns are treated likewise below.
      if (!rowInside) continue;
      const QRgb* in = withSource ? pixels::row(*sourceImage, static_cast<int>(srcY)) : nullptr;
      for (int dx = area.left; dx < area.right; ++dx) {
        QRgb s = 0xFF000000u;
        if (withSource) {
          const long long srcX = static_cast<long long>(sx) + (dx - x);
          if (srcX < 0 || srcX >= sourceImage->width()) continue;
          s = convert(in[srcX]);
        }
        out[dx] = pixels::rop3(rop, s, out[dx]);
      }
    }
  return true;
}

int DeviceContext::setDIBitsToDevice(int xDest, int yDest, int width, int height, int xSrc, int ySrc,
                                     int startScan, int lines, const void* bits,
                                     const BitmapInfoHeader& info) {
  QImage* image = surface();
  if (image == nullptr || bits == nullptr || !info.isPlain32() || width <= 0 || height <= 0 || lines <= 0 ||
      startScan < 0)
    return 0;
  const long long dibWidth = info.width;
  const long long dibHeight = std::llabs(static_cast<long long>(info.height));
  const bool bottomUp = info.height > 0;
  const long long lastScan = std::min<long long>(static_cast<long long>(startScan) + lines, dibHeight);
  if (lastScan <= startScan) return 0;
  const auto* base = static_cast<const unsigned char*>(bits);
  const bool mono = isMonochrome();

  for (const Rect& area : drawableRects(pixels::areaOf(xDest, yDest, width, height)))
    for (int dy = area.top; dy < area.bottom; ++dy) {
      const long long offset = dy - static_cast<long long>(yDest);
      // In a bottom-up DIB, ySrc is the lowest row of the source area. With ySrc 0 and height 10,
      // the top destination row takes scan 9 and the bottom one scan 0.
      const long long scan = bottomUp ? ySrc + (height - 1 - offset) : ySrc + offset;
      if (scan < startScan || scan >= lastScan) continue;
      // The buffer begins at startScan, not at scan 0, hence the subtraction. Rows of 32-bit
      // pixels need no padding.
      const unsigned char* in = base + static_cast<std::size_t>(scan - startScan) * dibWidth * 4;
      QRgb* out = pixels::row(*image, dy);
      for (int dx = area.left; dx < area.right; ++dx) {
        const long long column = xSrc + (dx - static_cast<long long>(xDest));
        if (column < 0 || column >= dibWidth) continue;
        const QRgb pixel = pixels::fromDibBytes(in + column * 4);
        out[dx] = mono ? pixels::nearestMono(fromQRgb(pixel)) : pixel;
      }
    }
  return static_cast<int>(lastScan - startScan);
}

int DeviceContext::stretchDIBits(int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc,
                                 int hSrc, const void* bits, const BitmapInfoHeader& info, DWORD rop) {
  QImage* image = surface();
  if (image == nullptr || bits == nullptr || !info.isPlain32() || wDest == 0 || hDest == 0 || wSrc == 0 ||
      hSrc == 0)
    return 0;
  // Held in 64 bits so that negating an extent of INT_MIN and the products further down stay in
  // range.
  long long dx0 = xDest, dy0 = yDest, dw = wDest, dh = hDest, sx0 = xSrc, sy0 = ySrc, sw = wSrc, sh = hSrc;
  bool mirrorX = false, mirrorY = false;
  // A negative extent runs from the given edge backwards: normalise it and remember the flip.
  if (dw < 0) dx0 += dw, dw = -dw, mirrorX = !mirrorX;
  if (dh < 0) dy0 += dh, dh = -dh, mirrorY = !mirrorY;
  // Toggling, not setting, the flag lets a negative source extent cancel a negative destination
  // one.
  if (sw < 0) sx0 += sw, sw = -sw, mirrorX = !mirrorX;
  if (sh < 0) sy0 += sh, sh = -sh, mirrorY = !mirrorY;

  const long long dibWidth = info.width;
  const long long dibHeight = std::llabs(static_cast<long long>(info.height));
  const bool bottomUp = info.height > 0;
  const auto* base = static_cast<const unsigned char*>(bits);
  const bool mono = isMonochrome();

  for (const Rect& area : drawableRects(pixels::areaOf(dx0, dy0, dw, dh)))
    for (int y = area.top; y < area.bottom; ++y) {
      long long v = y - dy0;
      if (mirrorY) v = dh - 1 - v;
      // Each destination row takes one source row, rounded down, with no blending. Shrinking 4
      // rows to 2 picks steps 0 and 2; stretching 2 rows to 4 picks 0, 0, 1, 1.
      const long long step = v * sh / dh;
      // ySrc is the source area's bottom row in a bottom-up DIB, its top row in a top-down one.
      const long long scan = bottomUp ? sy0 + sh - 1 - step : sy0 + step;
      if (scan < 0 || scan >= dibHeight) continue;
      const unsigned char* in = base + static_cast<std::size_t>(scan) * dibWidth * 4;
      QRgb* out = pixels::row(*image, y);
      for (int x = area.left; x < area.right; ++x) {
        long long u = x - dx0;
        if (mirrorX) u = dw - 1 - u;
        const long long column = sx0 + u * sw / dw;
        if (column < 0 || column >= dibWidth) continue;
        QRgb s = pixels::fromDibBytes(in + column * 4);
        if (mono) s = pixels::nearestMono(fromQRgb(s));
        out[x] = pixels::rop3(rop, s, out[x]);
      }
    }
  return static_cast<int>(dh);
}

int DeviceContext::getDIBits(const Bitmap& bitmap, int startScan, int lines, void* bits,
                             const BitmapInfoHeader& info) const {
  if (bitmap.isNull() || bits == nullptr || !info.isPlain32() || lines <= 0 || startScan < 0) return 0;
  const long long rows = std::llabs(static_cast<long long>(info.height));
  // The smallest of three limits wins: the rows asked for, those the bitmap has left after
  // startScan, and the DIB's own height. Asking for 5 lines from row 8 of a 10-row bitmap, into a
  // 10-row DIB, yields 2.
  const long long count = std::min<long long>(
      {static_cast<long long>(lines), static_cast<long long>(bitmap.height()) - startScan, rows});
  if (count <= 0) return 0;
  const bool bottomUp = info.height > 0;
  auto* base = static_cast<unsigned char*>(bits);
  const QImage& image = bitmap.image();
  const int columns = std::min(info.width, image.width());
  for (long long k = 0; k < count; ++k) {
    // Rows are counted from the bottom of a bottom-up DIB, from the top of a top-down one.
    const long long imageRow = bottomUp ? image.height() - 1 - (startScan + k) : startScan + k;
    const QRgb* in = pixels::row(image, static_cast<int>(imageRow));
    unsigned char* out = base + static_cast<std::size_t>(k) * info.width * 4;
    // Output rows keep the DIB's width, so columns past the bitmap's right edge are filled with
    // opaque black.
    for (int x = 0; x < info.width; ++x) pixels::toDibBytes(x < columns ? in[x] : 0xFF000000u, out + x * 4);
  }
  return static_cast<int>(count);
}

// Lays one colour through a series of alpha masks. Stamp positions and the optional clip are
// shifted by the viewport origin, while the context's own clip is already in surface pixels and is
// not.
bool DeviceContext::paintCoverage(const CoverageStamp* stamps, int count, COLORREF colour, const Rect* clip) {
  QImage* image = surface();
  if (image == nullptr || stamps == nullptr || count < 0) return false;
  const Point o = hdc_->viewportOrigin;
  QRegion allowed = getClipRegion();
  if (clip) allowed &= clip->toQRect().translated(o.x, o.y);
  if (allowed.isEmpty() || count == 0) return true;
  const std::vector<QRect> rects(allowed.begin(), allowed.end());
  const QRgb pen = toQRgb(colour);
  uchar* bits = image->bits();
  const qsizetype stride = image->bytesPerLine();
  for (int k = 0; k < count; ++k) {
    const QImage* coverage = stamps[k].coverage;
    // A stamp without an 8-bit alpha mask is passed over, and the call still succeeds.
    if (coverage == nullptr || coverage->format() != QImage::Format_Alpha8) continue;
    const QRect stamp(stamps[k].x + o.x, stamps[k].y + o.y, coverage->width(), coverage->height());
    for (const QRect& r : rects) {
      const QRect a = r.intersected(stamp);
      if (a.isEmpty()) continue;
      for (int y = a.top(); y <= a.bottom(); ++y) {
        // Shifted back by the stamp's left edge, so that one surface x indexes both mask and
        // target: for a stamp at 20, in[20] is mask column 0.
        const uchar* in = coverage->constScanLine(y - stamp.top()) - stamp.left();
        QRgb* out = reinterpret_cast<QRgb*>(bits + y * stride);
        for (int x = a.left(); x <= a.right(); ++x) {
          const unsigned alpha = in[x];
          if (alpha == 0) continue;
          // Full coverage writes the pen directly and zero was skipped above, so only partly
          // covered pixels cost a blend.
          out[x] = alpha == 255 ? pen : pixels::blend(pen, out[x], alpha);
        }
      }
    }
  }
  return true;
}

bool DeviceContext::paint(const std::function<void(QPainter&)>& draw) const {
  QImage* image = surface();
  if (image == nullptr) return false;
  QPainter painter(image);
  // The region is in surface pixels, so it must be set before the translation; afterwards Qt would
  // shift it by the viewport origin.
  if (hdc_->clip) painter.setClipRegion(getClipRegion());
  painter.translate(hdc_->viewportOrigin.x, hdc_->viewportOrigin.y);
  // The painter ends with this call, so the callback must not keep the reference.
  draw(painter);
  return true;
}

}  // namespace platform::ui
