// Pens, brushes and the shapes of the drawing context.
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "gdi_pixels.h"
#include "gdi_state.h"
#include "platform/ui/gdi_context.h"

namespace platform::ui {

namespace {

// A raster mode's truth table: bit (P * 2 + D) of (mode - 1) is the result for pen bit P and
// destination bit D.
inline QRgb rop2(int mode, QRgb pen, QRgb dst) {
  // These three modes are answered directly; the general table walk below would give the same
  // values for them.
  switch (mode) {
    case R2_COPYPEN:
      return 0xFF000000u | pen;
    case R2_XORPEN:
      return 0xFF000000u | ((pen ^ dst) & 0xFFFFFF);
    case R2_NOP:
      return dst;
    default:
      break;
  }
  // R2_XORPEN is 7, so its table is 6, binary 0110: bits 1 and 2 are set, which are the cases
  // where exactly one of pen and destination is 1. Modes run from 1 to 16, hence the subtraction
  // before the mask.
  const unsigned table = static_cast<unsigned>(mode - 1) & 0xF;
  const std::uint32_t p = pen & 0xFFFFFF, d = dst & 0xFFFFFF;
  std::uint32_t r = 0;
  for (unsigned i = 0; i < 4; ++i)
    if ((table >> i) & 1) r |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
  // The complements above also set the top byte, so it is masked off before the opaque alpha is
  // put in.
  return 0xFF000000u | (r & 0xFFFFFF);
}

// GDI's one-pixel dash patterns: lengths of alternating drawn and skipped runs.
struct DashPattern {
  const int* runs;
  // Even in every table below, so that an even run index is a drawn run and an odd one a gap, also
  // after the index wraps to 0.
  int count;
};
constexpr int kDash[] = {18, 6};
constexpr int kDot[] = {3, 3};
constexpr int kDashDot[] = {9, 6, 3, 6};
constexpr int kDashDotDot[] = {9, 3, 3, 3, 3, 3};

// A count of 0 means an unbroken line; strokeThin tests for it before it touches the runs, which
// are null then.
DashPattern dashOf(int style) {
  switch (style) {
    case PS_DASH:
      return {kDash, 2};
    case PS_DOT:
      return {kDot, 2};
    case PS_DASHDOT:
      return {kDashDot, 4};
    case PS_DASHDOTDOT:
      return {kDashDotDot, 6};
    default:
      return {nullptr, 0};
  }
}

// The hatch repeats every 8 device pixels and is anchored at the surface's origin, not at the
// shape, so neighbouring fills join without a seam. The forward diagonal runs through (0,0) and
// (1,1), the backward one through (7,0) and (0,7).
bool hatchBit(int hatch, int x, int y) {
  const bool horizontal = (y & 7) == 0;
  const bool vertical = (x & 7) == 0;
  const bool forward = ((x - y) & 7) == 0;
  const bool backward = ((x + y) & 7) == 7;
  switch (hatch) {
    case HS_HORIZONTAL:
      return horizontal;
    case HS_VERTICAL:
      return vertical;
    case HS_FDIAGONAL:
      return forward;
    case HS_BDIAGONAL:
      return backward;
    case HS_CROSS:
      return horizontal || vertical;
    case HS_DIAGCROSS:
      return forward || backward;
    default:
      return false;
  }
}

// The device pixels of a surface that may be drawn, with the colour rules of the context. The
// surface's pixels are taken once (a non-const row access per pixel would make the image check
// its sharing on every call), and the clip is kept as plain edges.
class PixelSink {
 public:
  // The clip is copied here, so a sink doesn't see later changes to it and is built anew for each
  // drawing call. Cutting it to the surface's bounds is what lets row() and put() index the pixels
  // without a range test.
  PixelSink(detail::DcState& state, QImage& image, bool mono) : state_(state), mono_(mono) {
    const QRegion r = state.clipOrBounds().intersected(state.bounds());
    // QRect's right() and bottom() name the last pixel inside, while Edges excludes its right and
    // bottom, hence the + 1.
    for (const QRect& q : r) rects_.push_back(Edges{q.left(), q.top(), q.right() + 1, q.bottom() + 1});
    const QRect b = r.boundingRect();
    bounds_ = b;
    box_ = Edges{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    if (!rects_.empty()) {
      // The non-const bits() gives the image its own copy of the pixels if they are shared, so the
      // writes reach this image alone. The pointer must not be used after the image is replaced or
      // resized.
      bits_ = image.bits();
      stride_ = image.bytesPerLine();
    }
  }
  bool empty() const { return rects_.empty(); }
  const QRect& bounds() const { return bounds_; }
  // Whether every pixel within the edges' rectangle (right and bottom included) may be drawn.
  bool wholly(long long left, long long top, long long right, long long bottom) const {
    // With several rectangles the answer is false even if one of them holds the whole area; the
    // caller then only falls back to testing each pixel.
    return rects_.size() == 1 && left >= box_.left && top >= box_.top && right < box_.right &&
           bottom < box_.bottom;
  }
  bool contains(int x, int y) const {
    if (!box_.contains(x, y)) return false;
    // With a single rectangle the bounding box is the clip itself, so passing the box test is
    // enough.
    if (rects_.size() == 1) return true;
    for (const Edges& r : rects_)
      if (r.contains(x, y)) return true;
    return false;
  }
  QRgb colour(COLORREF c) const { return mono_ ? pixels::nearestMono(c) : toQRgb(c); }
  QRgb* row(int y) const { return reinterpret_cast<QRgb*>(bits_ + static_cast<std::ptrdiff_t>(y) * stride_); }
  void put(int x, int y, QRgb pen, int mode) {
    // There is no clip test here: the caller must have checked the pixel through contains(),
    // wholly() or the rectangles of rects(), or the write may land outside the pixel buffer.
    QRgb& p = row(y)[x];
    p = rop2(mode, pen, p);
  }
  // The brush's colour at a device pixel; false where the brush leaves the pixel alone.
  bool brushAt(const Brush& b, int x, int y, QRgb& out) const {
    switch (b.style) {
      case BS_SOLID:
        out = colour(b.colour);
        return true;
      case BS_PATTERN: {
        // The leftmost pixel of each group of eight is the row's highest bit: for x = 10, x & 7 is
        // 2 and the shift is 5. A set bit takes the background colour and a clear one the text
        // colour, so the brush's own colour plays no part.
        const bool one = (b.pattern[static_cast<std::size_t>(y & 7)] >> (7 - (x & 7))) & 1;
        out = colour(one ? state_.background : state_.text);
        return true;
      }
      case BS_HATCHED:
        if (hatchBit(b.hatch, x, y)) {
          out = colour(b.colour);
          return true;
        }
        // Between the hatch lines the background mode decides: opaque paints the background
        // colour, otherwise the pixel keeps what it has.
        if (state_.backgroundMode != OPAQUE) return false;
        out = colour(state_.background);
        return true;
      default:
        return false;
    }
  }
  // The clip's rectangles as QRects.
  std::vector<QRect> rects() const {
    std::vector<QRect> out;
    out.reserve(rects_.size());
    for (const Edges& e : rects_) out.emplace_back(e.left, e.top, e.right - e.left, e.bottom - e.top);
    return out;
  }

 private:
  // A rectangle by its edges, right and bottom excluded.
  struct Edges {
    int left, top, right, bottom;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  };
  detail::DcState& state_;
  bool mono_;
  std::vector<Edges> rects_;
  QRect bounds_;
  Edges box_{};
  uchar* bits_ = nullptr;
  qsizetype stride_ = 0;
};

// The rectangles of a region don't overlap, so each pixel of the area is combined once; under a
// mode such as R2_XORPEN a second pass would undo the first.
void fillArea(PixelSink& sink, const QRect& area, const Brush& brush, int mode) {
  for (const QRect& r : sink.rects()) {
    const QRect a = r.intersected(area);
    if (a.isEmpty()) continue;
    if (brush.style == BS_SOLID && mode == R2_COPYPEN) {
      // The common case: whole rows of one colour.
      const QRgb c = sink.colour(brush.colour);
      for (int y = a.top(); y <= a.bottom(); ++y) std::fill_n(sink.row(y) + a.left(), a.width(), c);
      continue;
    }
    for (int y = a.top(); y <= a.bottom(); ++y)
      for (int x = a.left(); x <= a.right(); ++x) {
        // Set only when brushAt returns true, so it must not be read otherwise.
        QRgb c;
        if (sink.brushAt(brush, x, y, c)) sink.put(x, y, c, mode);
      }
  }
}

// Liang-Barsky: cuts the segment to the rectangle; false when nothing of it is inside.
bool clipSegment(const QRect& box, long long& x0, long long& y0, long long& x1, long long& y1) {
  // The segment is x0 + t * dx, y0 + t * dy with t from 0 to 1, and each edge narrows that range.
  // With a box from 0 to 99, the line from (-100, 50) to (100, 50) enters at t = 100/200 and
  // leaves at t = 199/200, which gives x = 0 and x = 99.
  const double dx = static_cast<double>(x1 - x0), dy = static_cast<double>(y1 - y0);
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {static_cast<double>(x0 - box.left()), static_cast<double>(box.right() - x0),
                       static_cast<double>(y0 - box.top()), static_cast<double>(box.bottom() - y0)};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge: it is either wholly on the outer side or not limited
    // by the edge at all. The test also keeps the division below from dividing by zero.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  // Both ends are worked out from the old x0 and y0, so nothing may be assigned back until all
  // four values are known.
  const long long ax = x0 + std::llround(t0 * dx), ay = y0 + std::llround(t0 * dy);
  const long long bx = x0 + std::llround(t1 * dx), by = y0 + std::llround(t1 * dy);
  x0 = ax, y0 = ay, x1 = bx, y1 = by;
  return true;
}

// Steps from (x0, y0) to (x1, y1) in device pixels, the end itself drawn when `withLast`.
template <class Plot>
void stepSegment(long long x0, long long y0, long long x1, long long y1, bool withLast, Plot& plot) {
  // dy is kept negative, so err weighs the two directions against each other in whole numbers.
  // From (0,0) to (3,1), err starts at 2 and the pixels plotted are (0,0), (1,0) and (2,1),
  // followed by (3,1) only with withLast.
  const long long dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  long long err = dx + dy;
  while (!(x0 == x1 && y0 == y1)) {
    plot(static_cast<int>(x0), static_cast<int>(y0));
    // Taken once before either update, so that both tests judge the same error; when both hold,
    // the step is diagonal.
    const long long e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
  if (withLast) plot(static_cast<int>(x1), static_cast<int>(y1));
}

// The origin is added here, so the path is in device coordinates, unlike the points passed to
// strokeThin, which adds the origin itself.
QPainterPath polygonPath(const Point* points, const int* counts, int polygons, int fillMode, Point origin) {
  QPainterPath path;
  path.setFillRule(fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  for (int k = 0; k < polygons; ++k) {
    const int n = counts[k];
    if (n < 2) {
      // A ring too short to draw still owns its points in the shared array, so they are stepped
      // over; a negative count must not move the pointer back.
      points += std::max(n, 0);
      continue;
    }
    QPolygonF ring;
    ring.reserve(n);
    for (int i = 0; i < n; ++i) ring << QPointF(points[i].x + origin.x, points[i].y + origin.y);
    path.addPolygon(ring);
    path.closeSubpath();
    points += n;
  }
  return path;
}

}  // namespace

// Any object other than the white and null pens yields the black one, which is also what the
// context reports when it has no handle.
Pen Pen::stock(int object) {
  switch (object) {
    case WHITE_PEN:
      return Pen{PS_SOLID, 0, 0xFFFFFF};
    case NULL_PEN:
      return Pen{PS_NULL, 0, 0};
    default:
      return Pen{PS_SOLID, 0, 0x000000};
  }
}

Brush Brush::stock(int object) {
  switch (object) {
    case LTGRAY_BRUSH:
      return solid(0xC0C0C0);
    case GRAY_BRUSH:
      return solid(0x808080);
    case DKGRAY_BRUSH:
      return solid(0x404040);
    case BLACK_BRUSH:
      return solid(0x000000);
    case NULL_BRUSH:
      return Brush{BS_NULL, 0, 0, {}};
    default:
      return solid(0xFFFFFF);
  }
}

// Returns the pen that was selected before, so that the caller can put it back. The colour is cut
// to its 24 colour bits on the way in.
Pen DeviceContext::selectPen(const Pen& pen) {
  if (!hdc_) return Pen::stock(BLACK_PEN);
  Pen p = pen;
  p.colour &= 0xFFFFFF;
  return std::exchange(hdc_->pen, p);
}
Pen DeviceContext::getPen() const { return hdc_ ? hdc_->pen : Pen::stock(BLACK_PEN); }
Brush DeviceContext::selectBrush(const Brush& brush) {
  if (!hdc_) return Brush::stock(WHITE_BRUSH);
  return std::exchange(hdc_->brush, brush);
}
Brush DeviceContext::getBrush() const { return hdc_ ? hdc_->brush : Brush::stock(WHITE_BRUSH); }
// The result is the previous mode; 0 is not a valid mode and so signals failure. The range check
// keeps the selected mode within the 16 entries that rop2 can turn into a truth table.
int DeviceContext::setROP2(int mode) {
  if (!hdc_ || mode < R2_BLACK || mode > R2_WHITE) return 0;
  return std::exchange(hdc_->rop2, mode);
}
int DeviceContext::getROP2() const { return hdc_ ? hdc_->rop2 : 0; }
int DeviceContext::setPolyFillMode(int mode) {
  if (!hdc_ || (mode != ALTERNATE && mode != WINDING)) return 0;
  return std::exchange(hdc_->polyFillMode, mode);
}
int DeviceContext::getPolyFillMode() const { return hdc_ ? hdc_->polyFillMode : 0; }
// The shapes add this origin to their logical coordinates when they draw; points already drawn
// don't move.
Point DeviceContext::setViewportOrg(int x, int y) {
  if (!hdc_) return Point{};
  return std::exchange(hdc_->viewportOrigin, Point{x, y});
}
Point DeviceContext::getViewportOrg() const { return hdc_ ? hdc_->viewportOrigin : Point{}; }

// Bresenham's steps from each point to the next, the last point left out; the dash pattern runs
// on across the segments as GDI's style counter does.
void DeviceContext::strokeThin(const Point* points, int count, bool closed) {
  QImage* image = surface();
  if (image == nullptr || count < 1 || hdc_->pen.isNull()) return;
  PixelSink sink(*hdc_, *image, isMonochrome());
  if (sink.empty()) return;
  const int mode = hdc_->rop2;
  const QRgb penColour = sink.colour(hdc_->pen.colour);
  const QRgb gapColour = sink.colour(hdc_->background);
  const bool opaqueGaps = hdc_->backgroundMode == OPAQUE;
  const DashPattern dash = dashOf(hdc_->pen.style);
  // Both counters live outside the segment loop, so a corner doesn't restart the pattern; left is
  // the number of pixels still to come in the current run.
  int run = 0, left = dash.count > 0 ? dash.runs[0] : 0;
  const Point o = hdc_->viewportOrigin;
  const auto plot = [&](int x, int y) {
    bool on = true;
    // The counter moves on before the clip test, so a pixel that is stepped over but clipped still
    // uses up its place in the dash. With PS_DOT, pixels 0 to 2 are drawn, 3 to 5 are gaps and 6
    // is drawn again.
    if (dash.count > 0) {
      on = (run & 1) == 0;
      if (--left == 0) {
        run = (run + 1) % dash.count;
        left = dash.runs[run];
      }
    }
    if (!sink.contains(x, y)) return;
    if (on)
      sink.put(x, y, penColour, mode);
    else if (opaqueGaps)
      sink.put(x, y, gapColour, mode);
  };
  // Solid lines whose segments lie wholly in a one-rectangle clip (most map lines) skip the dash
  // counter and the clip test of every pixel.
  const auto plotInside = [&](int x, int y) { sink.put(x, y, penColour, mode); };
  const auto copyInside = [&](int x, int y) { sink.row(y)[x] = penColour; };
  // A closed figure has one segment more, from the last point back to the first; the modulo below
  // supplies that end point.
  const int segments = closed ? count : count - 1;
  for (int i = 0; i < segments; ++i) {
    const Point a = points[i];
    const Point b = points[(i + 1) % count];
    const long long x0 = a.x + o.x, y0 = a.y + o.y;
    const long long x1 = b.x + o.x, y1 = b.y + o.y;
    // The steps never leave the rectangle spanned by the two ends, so testing that rectangle
    // covers every pixel of the segment.
    if (dash.count == 0 &&
        sink.wholly(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1))) {
      // The end pixel is left to the next segment, which starts on it; drawn by both, a corner
      // would cancel itself out under R2_XORPEN.
      if (mode == R2_COPYPEN)
        stepSegment(x0, y0, x1, y1, false, copyInside);
      else
        stepSegment(x0, y0, x1, y1, false, plotInside);
      continue;
    }
    // A segment that lies wholly beyond the clip on one side is skipped, however long it is.
    const QRect& box = sink.bounds();
    if ((x0 < box.left() && x1 < box.left()) || (x0 > box.right() && x1 > box.right()) ||
        (y0 < box.top() && y1 < box.top()) || (y0 > box.bottom() && y1 > box.bottom()))
      continue;
    // A segment far longer than the surface is cut to the surface first (points of a disc may
    // project far outside the window), so that stepping never runs through millions of pixels.
    if (std::max(std::llabs(x1 - x0), std::llabs(y1 - y0)) > 4LL * (box.width() + box.height()) + 64) {
      long long cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
      // The box is grown by two pixels so that the cut ends, which are rounded, fall outside the
      // visible area; plot still tests each pixel against the clip.
      if (!clipSegment(box.adjusted(-2, -2, 2, 2), cx0, cy0, cx1, cy1)) continue;
      // An end that was cut is no corner shared with the next segment, so it is drawn; an
      // untouched end is left out as usual.
      stepSegment(cx0, cy0, cx1, cy1, !(cx1 == x1 && cy1 == y1), plot);
      continue;
    }
    stepSegment(x0, y0, x1, y1, false, plot);
  }
}

void DeviceContext::fillPath(const QPainterPath& path, const Brush& brush, int mode) {
  QImage* image = surface();
  // R2_NOP leaves every destination pixel as it is, so the mask need not be built.
  if (image == nullptr || brush.isNull() || mode == R2_NOP) return;
  if (brush.style == BS_SOLID && mode == R2_COPYPEN) {
    const QColor colour =
        QColor::fromRgb(isMonochrome() ? pixels::nearestMono(brush.colour) : toQRgb(brush.colour));
    QPainter painter(image);
    if (hdc_->clip) painter.setClipRegion(getClipRegion());
    painter.fillPath(path, colour);
    return;
  }
  // Everything else is painted as a coverage mask and combined pixel by pixel.
  PixelSink sink(*hdc_, *image, isMonochrome());
  // The aligned rectangle takes in every pixel the path touches, and cutting it to the clip's
  // bounds keeps the mask small even for a huge path.
  const QRect area = path.boundingRect().toAlignedRect().intersected(sink.bounds());
  if (area.isEmpty()) return;
  QImage mask(area.size(), QImage::Format_Grayscale8);
  mask.fill(0);
  {
    // The inner scope ends the painter before the mask is read. The shift puts the area's top left
    // corner at the mask's (0,0).
    QPainter painter(&mask);
    painter.translate(-area.left(), -area.top());
    painter.fillPath(path, Qt::white);
  }
  for (int y = 0; y < mask.height(); ++y) {
    const uchar* m = mask.constScanLine(y);
    for (int x = 0; x < mask.width(); ++x) {
      if (m[x] < 128) continue;
      // Back to device coordinates, which the clip test needs and which keep patterns and hatches
      // aligned with those of other fills.
      const int px = area.left() + x, py = area.top() + y;
      QRgb c;
      if (sink.contains(px, py) && sink.brushAt(brush, px, py, c)) sink.put(px, py, c, mode);
    }
  }
}

// The stroke is turned into an outline and filled, so clip and raster mode are handled by fillPath
// alone. Callers must have checked that there is a surface and that the pen isn't null, and must
// pass a path in device coordinates.
void DeviceContext::strokeWide(const QPainterPath& path, int mode) {
  QPainterPathStroker stroker;
  stroker.setWidth(hdc_->pen.width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  // Wide pens draw solid whatever their style, as GDI's do.
  fillPath(stroker.createStroke(path), Brush::solid(hdc_->pen.colour), mode);
}

bool DeviceContext::polyline(const Point* points, int count) { return polyPolyline(points, &count, 1); }

bool DeviceContext::polyPolyline(const Point* points, const int* counts, int polylines) {
  if (surface() == nullptr || points == nullptr || counts == nullptr || polylines < 0) return false;
  const bool thin = hdc_->pen.width <= 1;
  for (int k = 0; k < polylines; ++k) {
    const int n = counts[k];
    // Lines before the short one have already been drawn when this returns false.
    if (n < 2) return false;
    if (thin) {
      // Takes the points without the origin and returns at once for a null pen, so only the wide
      // branch needs its own pen test.
      strokeThin(points, n, false);
    } else if (!hdc_->pen.isNull()) {
      QPainterPath path;
      path.moveTo(points[0].x + hdc_->viewportOrigin.x, points[0].y + hdc_->viewportOrigin.y);
      for (int i = 1; i < n; ++i)
        path.lineTo(points[i].x + hdc_->viewportOrigin.x, points[i].y + hdc_->viewportOrigin.y);
      strokeWide(path, hdc_->rop2);
    }
    points += n;
  }
  return true;
}

bool DeviceContext::polygon(const Point* points, int count) {
  if (surface() == nullptr || points == nullptr || count < 2) return false;
  // The path already includes the viewport origin; the thin outline below starts again from the
  // raw points because strokeThin adds the origin.
  const QPainterPath path = polygonPath(points, &count, 1, hdc_->polyFillMode, hdc_->viewportOrigin);
  // The interior goes first so that the outline lies on top of it along the edge.
  fillPath(path, hdc_->brush, hdc_->rop2);
  if (hdc_->pen.isNull()) return true;
  if (hdc_->pen.width <= 1)
    strokeThin(points, count, true);
  else
    strokeWide(path, hdc_->rop2);
  return true;
}

bool DeviceContext::rectangle(const Rect& r) {
  QImage* image = surface();
  if (image == nullptr) return false;
  const Point o = hdc_->viewportOrigin;
  const Rect d{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
  PixelSink sink(*hdc_, *image, isMonochrome());
  if (hdc_->pen.isNull()) {
    // Without a pen the right and bottom pixel rows are left out too: a 10 by 10 rectangle fills 9
    // by 9 pixels.
    if (d.right - d.left > 1 && d.bottom - d.top > 1)
      fillArea(sink, QRect(d.left, d.top, d.width() - 1, d.height() - 1), hdc_->brush, hdc_->rop2);
    return true;
  }
  if (d.isEmpty()) return true;
  // Pen width 0 also means one pixel. For a rectangle from 0 to 10 this puts the frame on pixels 0
  // and 9 and the interior on 1 to 8.
  const int w = hdc_->pen.width <= 1 ? 1 : hdc_->pen.width;
  // The interior inside the frame, then the frame, so that no pixel is combined twice.
  if (d.width() > 2 * w && d.height() > 2 * w)
    fillArea(sink, QRect(d.left + w, d.top + w, d.width() - 2 * w, d.height() - 2 * w), hdc_->brush,
             hdc_->rop2);
  if (w == 1) {
    // The corners are the last pixels inside, hence the - 1, and stay in logical coordinates for
    // strokeThin.
    const Point ring[4] = {
        {r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
    // A ring one pixel thick would run there and back over the same pixels and combine them twice,
    // so a single line is drawn. Its end lies one pixel further because strokeThin omits the last
    // point: for x from 0 to 5 it goes to 5 and draws 0 to 4.
    if (d.width() == 1 || d.height() == 1) {
      const Point line[2] = {
          ring[0], {r.right - 1 + (d.height() == 1 ? 1 : 0), r.bottom - 1 + (d.width() == 1 ? 1 : 0)}};
      strokeThin(line, 2, false);
    } else {
      strokeThin(ring, 4, true);
    }
  } else {
    const Brush pen = Brush::solid(hdc_->pen.colour);
    QRegion frame(d.toQRect());
    // If the pen is too wide to leave an interior, this rectangle is empty, nothing is subtracted
    // and the pen fills the whole rectangle. The frame grows inwards, never beyond the given
    // edges.
    frame -= QRegion(QRect(d.left + w, d.top + w, d.width() - 2 * w, d.height() - 2 * w));
    for (const QRect& q : frame) fillArea(sink, q, pen, hdc_->rop2);
  }
  return true;
}

bool DeviceContext::ellipse(const Rect& r) {
  if (surface() == nullptr) return false;
  const Point o = hdc_->viewportOrigin;
  QPainterPath path;
  // One less in each direction, so that the outline runs through the last pixel column and row
  // inside the rectangle.
  path.addEllipse(QRectF(r.left + o.x, r.top + o.y, r.width() - 1, r.height() - 1));
  fillPath(path, hdc_->brush, hdc_->rop2);
  if (hdc_->pen.isNull()) return true;
  if (hdc_->pen.width <= 1) {
    for (const QPolygonF& ring : path.toSubpathPolygons()) {
      std::vector<Point> pts;
      // The curve is flattened to a polygon and its points are cut to whole pixels; the origin is
      // taken off again because strokeThin adds it. Neighbouring points that fall on the same
      // pixel do no harm, as a segment of no length plots nothing.
      for (const QPointF& p : ring)
        pts.push_back(Point{static_cast<int>(p.x()) - o.x, static_cast<int>(p.y()) - o.y});
      if (pts.size() >= 2) strokeThin(pts.data(), static_cast<int>(pts.size()), true);
    }
  } else {
    strokeWide(path, hdc_->rop2);
  }
  return true;
}

void DeviceContext::fillRect(const Rect& r, const Brush& brush) {
  QImage* image = surface();
  if (image == nullptr || r.isEmpty()) return;
  PixelSink sink(*hdc_, *image, isMonochrome());
  const Point o = hdc_->viewportOrigin;
  // Uses plain copying whatever raster mode is selected, and the given brush rather than the
  // selected one.
  fillArea(sink, QRect(r.left + o.x, r.top + o.y, r.width(), r.height()), brush, R2_COPYPEN);
}

void DeviceContext::fillRgn(const QRegion& region, const Brush& brush) {
  QImage* image = surface();
  if (image == nullptr) return;
  PixelSink sink(*hdc_, *image, isMonochrome());
  const Point o = hdc_->viewportOrigin;
  for (const QRect& q : region.translated(o.x, o.y)) fillArea(sink, q, brush, R2_COPYPEN);
}

bool DeviceContext::scrollDC(int dx, int dy, const Rect& scroll, const Rect& clip, QRegion* update) {
  QImage* image = surface();
  if (image == nullptr) return false;
  const QRect bounds(0, 0, image->width(), image->height());
  const QRect within = clip.toQRect().intersected(bounds);
  const QRect source = scroll.toQRect().intersected(within);
  // Only the part of the moved area that still lies within the clip is written. The viewport
  // origin is not added, so both rectangles count from the surface's corner.
  const QRect target = source.translated(dx, dy).intersected(within);
  if (!target.isEmpty()) {
    // The pixels are copied out first because source and target usually overlap; moved row by row
    // in place, a downward scroll would read rows it had already overwritten.
    const QImage copy = image->copy(target.translated(-dx, -dy));
    for (int y = 0; y < target.height(); ++y)
      std::copy_n(reinterpret_cast<const QRgb*>(copy.constScanLine(y)), target.width(),
                  pixels::row(*image, target.top() + y) + target.left());
  }
  // The uncovered part is what was scrolled but not written over: scrolling 0 to 99 right by 10
  // writes 10 to 99 and reports 0 to 9. If nothing is left to move, the whole scrolled area is
  // reported.
  if (update) *update = QRegion(scroll.toQRect().intersected(within)).subtracted(QRegion(target));
  return true;
}

}  // namespace platform::ui
