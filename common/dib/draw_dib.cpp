/*
 * Draws 32-bit bitmaps held in memory onto a device context, behind a handle that Open creates and
 * Close releases. Draw does the real work by attaching the caller's context to a temporary one and
 * stretching the pixels through it; DrawDib feeds it a whole Dibits. Begin, End and the palette
 * setter only store values in the handle's state, and the timing calls just report whether a
 * handle exists. ProfileDisplay works without a handle.
 */
#include "basalis/draw_dib.h"

#include "basalis/dibits.h"

namespace basalis {

// What a DrawDib handle remembers between Begin and End.
struct DrawDibState {
  bool begun = false;
  HPALETTE palette = nullptr;
};

}  // namespace basalis

using platform::ui::BitmapInfoHeader;
using platform::ui::DeviceContext;
using platform::ui::HDC;

CDrawDib::CDrawDib() = default;

CDrawDib::~CDrawDib() { Close(); }

// The object keeps ownership: the returned pointer is valid until Close, another Open or
// destruction, since a second Open replaces the state and deletes the earlier one.
basalis::HDRAWDIB CDrawDib::Open() {
  handle_ = std::make_unique<basalis::DrawDibState>();
  return handle_.get();
}

int CDrawDib::Close() {
  if (!handle_) return 0;
  handle_.reset();
  return 1;
}

int CDrawDib::Begin(HDC dc, int dxDst, int dyDst, BitmapInfoHeader* info, int dxSrc, int dySrc,
                    unsigned int flags) {
  (void)dc, (void)dxDst, (void)dyDst, (void)dxSrc, (void)dySrc, (void)flags;
  // A null header is accepted here, so the format is checked only when one is given. Draw does not
  // look at begun and works without Begin.
  if (!handle_ || (info != nullptr && !info->isPlain32())) return 0;
  handle_->begun = true;
  return 1;
}

int CDrawDib::End() {
  if (!handle_) return 0;
  handle_->begun = false;
  return 1;
}

int CDrawDib::Draw(HDC dc, int xDst, int yDst, int dxDst, int dyDst, BitmapInfoHeader* info, const void* bits,
                   int xSrc, int ySrc, int dxSrc, int dySrc, unsigned int flags) {
  (void)flags;
  if (!handle_ || !dc || info == nullptr || bits == nullptr || !info->isPlain32()) return 0;
  // A negative height marks a top-down bitmap, so -480 still means 480 rows.
  const int dibHeight = info->height < 0 ? -info->height : info->height;
  // The source size must be settled first because the destination falls back to it: with all four
  // sizes -1, a 640x480 bitmap is drawn unscaled at 640x480.
  if (dxSrc == -1) dxSrc = info->width;
  if (dySrc == -1) dySrc = dibHeight;
  if (dxDst == -1) dxDst = dxSrc;
  if (dyDst == -1) dyDst = dySrc;
  DeviceContext target;
  target.attach(dc);
  const int rows = target.stretchDIBits(xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, bits, *info,
                                        platform::ui::SRCCOPY);
  // The context belongs to the caller, so it is let go before target is destroyed.
  target.detach();
  return rows > 0 ? 1 : 0;
}

void* CDrawDib::GetBuffer(BitmapInfoHeader* info, void* bits, unsigned int flags) {
  (void)info, (void)bits, (void)flags;
  return nullptr;
}

basalis::HPALETTE CDrawDib::GetPalette() { return handle_ ? handle_->palette : nullptr; }

int CDrawDib::SetPalette(basalis::HPALETTE palette) {
  if (!handle_) return 0;
  handle_->palette = palette;
  return 1;
}

int CDrawDib::ChangePalette(basalis::HDRAWDIB unused, int start, int count, basalis::PaletteEntry* entries) {
  (void)unused, (void)start, (void)count, (void)entries;
  return handle_ ? 1 : 0;
}

unsigned int CDrawDib::Realize(HDC dc, int background) {
  (void)dc, (void)background;
  return 0;  // no palette entries change on a 32-bit surface
}

int CDrawDib::Start(long rate) {
  (void)rate;
  return handle_ ? 1 : 0;
}

int CDrawDib::Stop() { return handle_ ? 1 : 0; }

int CDrawDib::Time(basalis::DrawDibTime* time) {
  if (!handle_ || time == nullptr) return 0;
  *time = basalis::DrawDibTime{};
  return 1;
}

int CDrawDib::ProfileDisplay(BitmapInfoHeader* info) {
  if (info == nullptr || !info->isPlain32()) return 0;
  return basalis::PD_CAN_DRAW_DIB | basalis::PD_CAN_STRETCHDIB;
}

int CDrawDib::DrawDib(Dibits* dib, HDC dc, int x, int y, int width, int height, unsigned int flags) {
  if (dib == nullptr || dib->bits == nullptr) return 0;
  return Draw(dc, x, y, width, height, &dib->info.header, dib->bits, 0, 0, dib->width, dib->height, flags);
}
