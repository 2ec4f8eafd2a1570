#pragma once
// A drawing context with the state and rules of a GDI device context, over a 32-bit QImage.
//
// The state lives in a shared handle (HDC), so that, as with GDI, a second context object can be
// attached to the same device, draw with its colours and selections and be detached again. A
// context draws either on an image its owner keeps (a window's or a DIB's picture) or, as a
// memory context, on the Bitmap selected into it (a 1 x 1 monochrome one until another is
// selected).
//
// Coordinates are device pixels with y growing downwards; rectangles exclude their right column
// and bottom row. Everything drawn is clipped to the surface and to the clip rectangle.
// Operations that cannot draw (no surface, a form of pixel rows that is not taken) report it
// through their result and change nothing.
//
// Colour and monochrome surfaces meet as in GDI: a colour source copied to a monochrome surface
// gives white (1) where it has the source context's background colour and black (0) elsewhere;
// a monochrome source copied to a colour surface gives the destination's text colour for 0 and
// its background colour for 1. Solid colours and DIB pixels on a monochrome surface become the
// nearer of black and white.
//
// Lines, rectangles, polygons and ellipses are drawn with the selected pen and brush in the
// selected raster mode (R2_XORPEN and the others combine the pen's or brush's colour with the
// pixels already there), in logical coordinates that the viewport origin moves. One-pixel pens are
// stepped as GDI steps them: the last point of a line is not drawn and dashes follow GDI's
// patterns, so that a line drawn twice in XOR mode leaves no trace. Pixel, blit and DIB calls
// take device coordinates.
//
// Text is drawn by QPainter (see paint()); the font state is added by the code that draws it.

#include <QImage>
#include <QRegion>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/gdi_bitmap.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/platform_ui_export.h"

class QPainter;
class QPainterPath;

namespace platform::ui {

// Raster operations of bitBlt and stretchDIBits (D destination, S source).
inline constexpr DWORD SRCCOPY = 0x00CC0020;      // S
inline constexpr DWORD SRCPAINT = 0x00EE0086;     // S | D
inline constexpr DWORD SRCAND = 0x008800C6;       // S & D
inline constexpr DWORD SRCINVERT = 0x00660046;    // S ^ D
inline constexpr DWORD SRCERASE = 0x00440328;     // S & ~D
inline constexpr DWORD NOTSRCCOPY = 0x00330008;   // ~S
inline constexpr DWORD NOTSRCERASE = 0x001100A6;  // ~(S | D)
inline constexpr DWORD MERGEPAINT = 0x00BB0226;   // ~S | D
inline constexpr DWORD DSTINVERT = 0x00550009;    // ~D
inline constexpr DWORD BLACKNESS = 0x00000042;    // 0
inline constexpr DWORD WHITENESS = 0x00FF0062;    // 1

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Region kinds that the clip calls answer.
inline constexpr int ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;

// Raster modes of the pen and brush (SetROP2).
inline constexpr int R2_BLACK = 1;
inline constexpr int R2_NOTMERGEPEN = 2;
inline constexpr int R2_MASKNOTPEN = 3;
inline constexpr int R2_NOTCOPYPEN = 4;
inline constexpr int R2_MASKPENNOT = 5;
inline constexpr int R2_NOT = 6;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_NOTMASKPEN = 8;
inline constexpr int R2_MASKPEN = 9;
inline constexpr int R2_NOTXORPEN = 10;
inline constexpr int R2_NOP = 11;
inline constexpr int R2_MERGENOTPEN = 12;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_MERGEPENNOT = 14;
inline constexpr int R2_MERGEPEN = 15;
inline constexpr int R2_WHITE = 16;

// Polygon fill modes.
inline constexpr int ALTERNATE = 1;
inline constexpr int WINDING = 2;

// Pen styles.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_DASHDOT = 3;
inline constexpr int PS_DASHDOTDOT = 4;
inline constexpr int PS_NULL = 5;

// Brush styles and hatches.
inline constexpr int BS_SOLID = 0;
inline constexpr int BS_NULL = 1;
inline constexpr int BS_HATCHED = 2;
inline constexpr int BS_PATTERN = 3;
inline constexpr int HS_HORIZONTAL = 0;
inline constexpr int HS_VERTICAL = 1;
inline constexpr int HS_FDIAGONAL = 2;
inline constexpr int HS_BDIAGONAL = 3;
inline constexpr int HS_CROSS = 4;
inline constexpr int HS_DIAGCROSS = 5;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;

struct PLATFORM_UI_EXPORT Point {
  int x = 0;
  int y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

// A logical pen: a value, selected by copy. Width 0 and 1 draw one pixel wide.
struct PLATFORM_UI_EXPORT Pen {
  int style = PS_SOLID;
  int width = 0;
  COLORREF colour = 0;

  static Pen stock(int object);
  bool isNull() const { return style == PS_NULL; }
  friend bool operator==(const Pen&, const Pen&) = default;
};

// A logical brush. A pattern brush is 8 x 8 one-bit pixels (rows top first, bit 7 leftmost): its
// 0 bits take the text colour and its 1 bits the background colour at the time it fills, as a
// monochrome pattern does in GDI. A hatched brush draws its lines in its colour and, in OPAQUE
// background mode, the gaps in the background colour. Patterns line up with the device origin.
struct PLATFORM_UI_EXPORT Brush {
  int style = BS_SOLID;
  COLORREF colour = 0;
  int hatch = HS_HORIZONTAL;
  std::array<std::uint8_t, 8> pattern{};

  static Brush solid(COLORREF colour) { return Brush{BS_SOLID, colour & 0xFFFFFF, 0, {}}; }
  static Brush hatched(int hatch, COLORREF colour) { return Brush{BS_HATCHED, colour & 0xFFFFFF, hatch, {}}; }
  static Brush patterned(const std::array<std::uint8_t, 8>& rows) { return Brush{BS_PATTERN, 0, 0, rows}; }
  static Brush stock(int object);
  bool isNull() const { return style == BS_NULL; }
  friend bool operator==(const Brush&, const Brush&) = default;
};

// A piece of coverage to paint: an 8-bit alpha image (Format_Alpha8, 255 fully covered) whose
// top-left lands at logical (x, y). The image must live until the call that paints it returns.
struct PLATFORM_UI_EXPORT CoverageStamp {
  int x = 0;
  int y = 0;
  const QImage* coverage = nullptr;
};

namespace detail {
struct DcState;
}
using HDC = std::shared_ptr<detail::DcState>;

class PLATFORM_UI_EXPORT DeviceContext {
 public:
  // No device: every drawing call fails until one is attached or made.
  DeviceContext();
  // A context drawing on `surface`, which must be a 32-bit image (RGB32 or ARGB32, kept opaque)
  // and outlive every context attached to it; a null or other image gives a context without a
  // device.
  explicit DeviceContext(QImage& surface);
  virtual ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  HDC getSafeHdc() const { return hdc_; }
  // Draws on the device of `hdc` with its state; false when this context already has one.
  bool attach(HDC hdc);
  HDC detach();
  // A memory context like `dc` (null: like the screen) with a 1 x 1 monochrome bitmap selected.
  bool createCompatibleDC(const DeviceContext* dc);
  // Forgets the device; the state is freed with the last context holding it.
  bool deleteDC();

  // Memory contexts only: selects `bitmap` (which must be non-null and not empty) and returns the
  // bitmap it replaces (null for the initial one, and on failure).
  Bitmap* selectObject(Bitmap* bitmap);
  // Makes `bitmap` a black bitmap of that size, monochrome when this context's surface is.
  bool createCompatibleBitmap(Bitmap& bitmap, int width, int height) const;

  COLORREF setTextColor(COLORREF colour);
  COLORREF getTextColor() const;
  COLORREF setBkColor(COLORREF colour);
  COLORREF getBkColor() const;
  int setBkMode(int mode);
  int getBkMode() const;

  // The clip region in device coordinates (the whole surface when none is set). Each call
  // answers the kind of region that results.
  int intersectClipRect(const Rect& rect);
  int excludeClipRect(const Rect& rect);
  // Null clears the clip.
  int selectClipRect(const Rect* rect);
  int selectClipRgn(const QRegion* region);
  // The clip within the surface.
  QRegion getClipRegion() const;
  Rect getClipBox() const;

  // --- Pens, brushes and shapes (logical coordinates) ---
  Pen selectPen(const Pen& pen);
  Pen getPen() const;
  Brush selectBrush(const Brush& brush);
  Brush getBrush() const;
  int setROP2(int mode);
  int getROP2() const;
  int setPolyFillMode(int mode);
  int getPolyFillMode() const;
  // Logical (0, 0) lands on device (x, y); returns the previous origin.
  Point setViewportOrg(int x, int y);
  Point getViewportOrg() const;

  // Lines with the pen, the last point of each polyline left out.
  bool polyline(const Point* points, int count);
  bool polyPolyline(const Point* points, const int* counts, int polylines);
  // Filled with the brush by the fill mode, then outlined with the pen.
  bool polygon(const Point* points, int count);
  // Right and bottom edges excluded; with a null pen the fill also leaves out the last column and
  // row, as GDI does.
  bool rectangle(const Rect& rect);
  bool ellipse(const Rect& rect);
  // Fills with a brush without pen and without changing the selection (R2_COPYPEN).
  void fillRect(const Rect& rect, const Brush& brush);
  void fillRgn(const QRegion& region, const Brush& brush);
  // Moves the pixels of scroll (clipped to clip) by (dx, dy) and returns in `update` what the
  // move uncovered within clip: the part to draw anew. Device coordinates, clip region ignored.
  bool scrollDC(int dx, int dy, const Rect& scroll, const Rect& clip, QRegion* update);

  // As CDC::FillSolidRect: fills with the colour and leaves it as the background colour.
  void fillSolidRect(const Rect& rect, COLORREF colour);
  void fillSolidRect(int x, int y, int cx, int cy, COLORREF colour) {
    fillSolidRect(Rect::fromSize(x, y, cx, cy), colour);
  }
  COLORREF setPixel(int x, int y, COLORREF colour);
  COLORREF getPixel(int x, int y) const;

  // Combines the area (sx, sy, width, height) of `source` with this context's area at (x, y).
  // Pixels whose source lies outside the source's surface are left alone. BLACKNESS, WHITENESS
  // and DSTINVERT take no source.
  bool bitBlt(int x, int y, int width, int height, const DeviceContext* source, int sx, int sy, DWORD rop);

  // Sets pixel rows of a 32-bit DIB: `bits` holds the rows startScan .. startScan + lines - 1
  // (counted from the picture's bottom for a bottom-up DIB); the area (xSrc, ySrc, width,
  // height) of the DIB, ySrc counted from its bottom, lands at (xDest, yDest). Returns the
  // number of rows given, 0 on failure.
  int setDIBitsToDevice(int xDest, int yDest, int width, int height, int xSrc, int ySrc, int startScan,
                        int lines, const void* bits, const BitmapInfoHeader& info);
  // Stretches the area (xSrc, ySrc, wSrc, hSrc) of a whole 32-bit DIB (ySrc counted from its
  // bottom for a bottom-up DIB) onto (xDest, yDest, wDest, hDest), nearest pixel, combined with
  // `rop`. A negative width or height mirrors. Returns the number of rows drawn, 0 on failure.
  int stretchDIBits(int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc, int hSrc,
                    const void* bits, const BitmapInfoHeader& info, DWORD rop);
  // Reads rows startScan .. startScan + lines - 1 of `bitmap`, counted from its bottom, into
  // `bits` as a DIB of info.width pixels per row (bottom-up for a positive height). Columns the
  // bitmap does not have read as black; the fourth byte of every pixel is 0. Returns the number
  // of rows read, 0 on failure.
  int getDIBits(const Bitmap& bitmap, int startScan, int lines, void* bits,
                const BitmapInfoHeader& info) const;

  // Paints `colour` through each stamp's coverage as QPainter paints an opaque pen over
  // antialiased coverage (fully covered pixels take the colour), clipped as every call is and,
  // when given, also to `clip` (logical). For text whose characters are drawn once and reused;
  // false without a device.
  bool paintCoverage(const CoverageStamp* stamps, int count, COLORREF colour, const Rect* clip);

  // The picture drawn on (null without a device), and whether it is monochrome.
  QImage* surface() const;
  bool isMonochrome() const;

  // Runs `draw` with a QPainter on the surface, clipped as this context is; false without a
  // device. For the shapes and text that the owners of pens, brushes and fonts draw.
  bool paint(const std::function<void(QPainter&)>& draw) const;

 private:
  // The surface area, clip applied, as a rectangle; empty without a device.
  Rect drawableArea() const;
  // The parts of `area` (device coordinates) that may be drawn.
  std::vector<Rect> drawableRects(const Rect& area) const;
  // Pixel-stepped one-pixel lines and fills through the raster mode.
  void strokeThin(const Point* points, int count, bool closed);
  void fillPath(const QPainterPath& path, const Brush& brush, int rop2);
  void strokeWide(const QPainterPath& path, int rop2);

  HDC hdc_;
};

using CDC = DeviceContext;

}  // namespace platform::ui
