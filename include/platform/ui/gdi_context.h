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
// Shapes and text are drawn by QPainter (see paint()); the pen, brush and font state that they
// need is added by the code that draws them.

#include <QImage>
#include <functional>
#include <memory>

#include "platform/ui/gdi_bitmap.h"
#include "platform/ui/gdi_types.h"

class QPainter;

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

namespace detail {
struct DcState;
}
using HDC = std::shared_ptr<detail::DcState>;

class DeviceContext {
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

  // The clip rectangle in device coordinates (the whole surface when none is set).
  int intersectClipRect(const Rect& rect);
  // Null clears the clip.
  int selectClipRect(const Rect* rect);
  Rect getClipBox() const;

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

  // The picture drawn on (null without a device), and whether it is monochrome.
  QImage* surface() const;
  bool isMonochrome() const;

  // Runs `draw` with a QPainter on the surface, clipped as this context is; false without a
  // device. For the shapes and text that the owners of pens, brushes and fonts draw.
  bool paint(const std::function<void(QPainter&)>& draw) const;

 private:
  // The surface area, clip applied, as a rectangle; empty without a device.
  Rect drawableArea() const;

  HDC hdc_;
};

using CDC = DeviceContext;

}  // namespace platform::ui
