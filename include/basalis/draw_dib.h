#pragma once
// CDrawDib: a handle-keeping wrapper of the DrawDib drawing functions, for 32-bit DIBs drawn on
// the drawing contexts of the platform layer. There is no palette on these surfaces, and no
// decompression: the palette calls succeed without effect, GetBuffer has no buffer to give, and
// Draw stretches the DIB's pixel rows onto the context.

#include <cstdint>
#include <memory>

#include "basalis/basalis_export.h"
#include "platform/ui/gdi_bitmap.h"
#include "platform/ui/gdi_context.h"

class Dibits;

namespace basalis {

struct DrawDibState;
using HDRAWDIB = DrawDibState*;
using HPALETTE = void*;

struct BASALIS_EXPORT PaletteEntry {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t flags = 0;
};

// The times DrawDibTime reports, in milliseconds.
struct BASALIS_EXPORT DrawDibTime {
  long timeCount = 0;
  long timeDraw = 0;
  long timeDecompress = 0;
  long timeDither = 0;
  long timeStretch = 0;
  long timeBlt = 0;
  long timeSetDIBits = 0;
};

// What ProfileDisplay answers for a format the display draws directly (stretched too).
inline constexpr int PD_CAN_DRAW_DIB = 0x0001;
inline constexpr int PD_CAN_STRETCHDIB = 0x0002;

}  // namespace basalis

class BASALIS_EXPORT CDrawDib {
 public:
  CDrawDib();
  virtual ~CDrawDib();
  CDrawDib(const CDrawDib&) = delete;
  CDrawDib& operator=(const CDrawDib&) = delete;

  basalis::HDRAWDIB Open();
  int Close();

  int Begin(platform::ui::HDC dc, int dxDst, int dyDst, platform::ui::BitmapInfoHeader* info, int dxSrc,
            int dySrc, unsigned int flags);
  int End();
  // Draws the area (xSrc, ySrc, dxSrc, dySrc) of the DIB into (xDst, yDst, dxDst, dyDst) of the
  // context; a destination or source extent of -1 takes the DIB's own size.
  int Draw(platform::ui::HDC dc, int xDst, int yDst, int dxDst, int dyDst,
           platform::ui::BitmapInfoHeader* info, const void* bits, int xSrc, int ySrc, int dxSrc, int dySrc,
           unsigned int flags);
  void* GetBuffer(platform::ui::BitmapInfoHeader* info, void* bits, unsigned int flags);
  basalis::HPALETTE GetPalette();
  int SetPalette(basalis::HPALETTE palette);
  // The first argument (the handle to use) is not used: the kept handle is.
  int ChangePalette(basalis::HDRAWDIB unused, int start, int count, basalis::PaletteEntry* entries);
  unsigned int Realize(platform::ui::HDC dc, int background);
  int Start(long rate);
  int Stop();
  int Time(basalis::DrawDibTime* time);
  static int ProfileDisplay(platform::ui::BitmapInfoHeader* info);

  // Draws the whole buffer into (x, y, width, height) of the context.
  int DrawDib(Dibits* dib, platform::ui::HDC dc, int x, int y, int width, int height, unsigned int flags);

 private:
  std::unique_ptr<basalis::DrawDibState> handle_;
};
