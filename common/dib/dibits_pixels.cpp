// The pixel operations of Dibits: fills, glass, stipples, blends and lines.
#include <algorithm>
#include <cstdlib>

#include "basalis/dibits.h"
#include "dibits_area.h"

namespace {

using basalis::dib::Area;

// Keeps the low eight bits without clamping, so 256 becomes 0 and -1 becomes 255.
std::uint8_t byteOf(int value) { return static_cast<std::uint8_t>(value); }

void fillArea(Dibits& d, const Area& a, int r, int g, int b) {
  basalis::dib::forEachPixel(d.bits, d.width, a, [&](std::uint8_t* p, int, int) {
    // Pixels lie in memory as blue, green, red and a fourth byte, which a plain fill sets to 0.
    p[0] = byteOf(b);
    p[1] = byteOf(g);
    p[2] = byteOf(r);
    p[3] = 0;
  });
}

void glassArea(Dibits& d, const Area& a, int r, int g, int b, int alpha) {
  basalis::dib::forEachPixel(d.bits, d.width, a, [&](std::uint8_t* p, int, int) {
    // With alpha 128 a channel of 100 and a target of 200 give a step of 50 and so 150. Alpha 0
    // changes nothing and 256 lands on the target. The fourth byte is left as it was.
    p[0] = basalis::dib::glass(p[0], b, alpha);
    p[1] = basalis::dib::glass(p[1], g, alpha);
    p[2] = basalis::dib::glass(p[2], r, alpha);
  });
}

// The parity counts from the area's first pixel.
void stippleArea(Dibits& d, const Area& a, int r, int g, int b) {
  basalis::dib::forEachPixel(d.bits, d.width, a, [&](std::uint8_t* p, int i, int j) {
    // Paints a checkerboard and leaves the other pixels untouched. When a rectangle is cut at the
    // left or top, the pattern starts at the first visible pixel, so it can shift against the
    // rectangle's own corner.
    if (((i + j) & 1) != 0) return;
    p[0] = byteOf(b);
    p[1] = byteOf(g);
    p[2] = byteOf(r);
    p[3] = 0;
  });
}

std::optional<Area> whole(const Dibits& d) {
  if (d.bits == nullptr) return std::nullopt;
  return Area{0, 0, d.width, d.height, 0, 0};
}

// The channel formulas of the operations with another buffer.
int blend(int c, int o, int alpha) {
  // Moves c towards o by alpha / 256 of the distance. Adding 255 before the shift rounds the
  // amount subtracted up, so the result rounds down, just as in glass with o as the target: 200
  // and 100 at alpha 128 give 13055 >> 8 = 50, hence 150.
  return static_cast<int>(c - ((static_cast<long long>(alpha) * (c - o) + 255) >> 8));
}
// Worked out channel by channel, so the resulting colour may occur in neither picture.
int darken(int c, int o) { return std::min(c, o); }
int lighten(int c, int o) { return std::max(c, o); }
int difference(int c, int o) { return std::abs(o - c); }
// Divides by 256 and not 255, so 255 with 255 gives 254.
int multiply(int c, int o) { return (c * o) >> 8; }
// Multiply applied to the inverted channels: 0 with 0 gives 1, while 255 with anything stays 255.
int screen(int c, int o) { return 255 - (((255 - c) * (255 - o)) >> 8); }

// The whole-buffer form: only between buffers of one size.
template <typename Op>
void combineWhole(Dibits& d, Dibits* other, Op op) {
  if (other == nullptr || d.bits == nullptr || other->bits == nullptr) return;
  // Differing sizes make the call do nothing. Passing the buffer itself needs no copy here,
  // because each pixel is read and written at the same place.
  if (other->width != d.width || other->height != d.height) return;
  basalis::dib::combine(d.bits, d.width, other->bits, other->width, *whole(d), op);
}

// The rectangle form: the other buffer placed at (x, y), clipped.
template <typename Op>
void combineAt(Dibits& d, Dibits* other, int x, int y, Op op) {
  if (other == nullptr || d.bits == nullptr || other->bits == nullptr) return;
  // The sizes may differ here. A negative x or y skips the first columns or rows of the other
  // buffer: x = -10 starts reading at its column 10.
  const auto area = basalis::dib::clip(d.width, d.height, x, y, other->width, other->height);
  if (!area) return;
  if (other == &d) {
    // Shifted onto itself, rows would be read after being written: read from a copy.
    Dibits copy;
    d.Copy(&copy);
    basalis::dib::combine(d.bits, d.width, copy.bits, copy.width, *area, op);
    return;
  }
  basalis::dib::combine(d.bits, d.width, other->bits, other->width, *area, op);
}

// Bresenham: the end point itself is not plotted; points outside the buffer are skipped.
template <typename Plot>
void walkLine(int x0, int y0, int x1, int y1, Plot plot) {
  // Lengths are doubled so that the half step in the starting error stays a whole number, and 64
  // bits keep the difference of two far-apart ints from overflowing.
  const long long dx2 = 2 * std::llabs(static_cast<long long>(x1) - x0);
  const long long dy2 = 2 * std::llabs(static_cast<long long>(y1) - y0);
  const int sx = x1 >= x0 ? 1 : -1;
  const int sy = y1 >= y0 ? 1 : -1;
  int x = x0;
  int y = y0;
  // The longer axis advances on each pass, which leaves no gaps. Equal lengths take the second
  // branch, and so does a line of no length, which plots nothing.
  if (dy2 < dx2) {
    // From (0, 0) to (4, 2) the error runs 0, -4, 0, -4, and y steps whenever it is not negative:
    // the points are (0, 0), (1, 1), (2, 1) and (3, 2).
    long long e = dy2 - (dx2 >> 1);
    while (x != x1) {
      plot(x, y);
      if (e >= 0) y += sy;
      x += sx;
      e = dy2 + (e < 0 ? e : e - dx2);
    }
  } else {
    // The same walk with the axes exchanged.
    long long e = dx2 - (dy2 >> 1);
    while (y != y1) {
      plot(x, y);
      y += sy;
      if (e >= 0) x += sx;
      e = dx2 + (e < 0 ? e : e - dy2);
    }
  }
}

}  // namespace

void Dibits::Fill(int r, int g, int b) {
  if (const auto a = whole(*this)) fillArea(*this, *a, r, g, b);
}

void Dibits::FillGlass(int r, int g, int b, int alpha) {
  if (const auto a = whole(*this)) glassArea(*this, *a, r, g, b, alpha);
}

void Dibits::FillStippledGlass(int r, int g, int b) {
  if (const auto a = whole(*this)) stippleArea(*this, *a, r, g, b);
}

// Alpha 0 keeps this buffer's colours and 256 takes those of the other.
void Dibits::Blend(Dibits* other, int alpha) {
  combineWhole(*this, other, [alpha](int c, int o) { return blend(c, o, alpha); });
}
void Dibits::Darken(Dibits* other) { combineWhole(*this, other, darken); }
void Dibits::Lighten(Dibits* other) { combineWhole(*this, other, lighten); }
void Dibits::Difference(Dibits* other) { combineWhole(*this, other, difference); }
void Dibits::Multiply(Dibits* other) { combineWhole(*this, other, multiply); }
void Dibits::Screen(Dibits* other) { combineWhole(*this, other, screen); }

void Dibits::FillRect(int x, int y, int w, int h, int r, int g, int b) {
  if (bits == nullptr) return;
  // A zero or negative width or height clips to nothing, so no pixel is drawn.
  if (const auto a = basalis::dib::clip(width, height, x, y, w, h)) fillArea(*this, *a, r, g, b);
}

void Dibits::FillGlassRect(int x, int y, int w, int h, int r, int g, int b, int alpha) {
  if (bits == nullptr) return;
  if (const auto a = basalis::dib::clip(width, height, x, y, w, h)) glassArea(*this, *a, r, g, b, alpha);
}

void Dibits::FillStippledGlassRect(int x, int y, int w, int h, int r, int g, int b) {
  if (bits == nullptr) return;
  if (const auto a = basalis::dib::clip(width, height, x, y, w, h)) stippleArea(*this, *a, r, g, b);
}

void Dibits::BlendRect(Dibits* other, int x, int y, int alpha) {
  combineAt(*this, other, x, y, [alpha](int c, int o) { return blend(c, o, alpha); });
}
void Dibits::DarkenRect(Dibits* other, int x, int y) { combineAt(*this, other, x, y, darken); }
void Dibits::LightenRect(Dibits* other, int x, int y) { combineAt(*this, other, x, y, lighten); }
void Dibits::DifferenceRect(Dibits* other, int x, int y) { combineAt(*this, other, x, y, difference); }
void Dibits::MultiplyRect(Dibits* other, int x, int y) { combineAt(*this, other, x, y, multiply); }
void Dibits::ScreenRect(Dibits* other, int x, int y) { combineAt(*this, other, x, y, screen); }

void Dibits::Line(int x0, int y0, int x1, int y1, int r, int g, int b) {
  if (bits == nullptr) return;
  walkLine(x0, y0, x1, y1, [&](int x, int y) {
    // Points are tested one by one instead of shortening the line first, so the visible part keeps
    // exactly the pixels of the full line. The walk still covers the whole length, even far
    // outside the buffer.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = basalis::dib::pixel(bits, width, x, y);
    p[0] = byteOf(b);
    p[1] = byteOf(g);
    p[2] = byteOf(r);
    p[3] = 0;
  });
}

void Dibits::LineGlass(int x0, int y0, int x1, int y1, int r, int g, int b, int alpha) {
  if (bits == nullptr) return;
  walkLine(x0, y0, x1, y1, [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = basalis::dib::pixel(bits, width, x, y);
    // Tinting depends on what is already there, so a pixel visited twice would be tinted twice.
    // The walk visits each point once, and as it omits the end point, two joined segments tint
    // their shared corner once.
    p[0] = basalis::dib::glass(p[0], b, alpha);
    p[1] = basalis::dib::glass(p[1], g, alpha);
    p[2] = basalis::dib::glass(p[2], r, alpha);
  });
}
