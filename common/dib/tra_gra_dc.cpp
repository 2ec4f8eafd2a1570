/*
 * Adds two drawing operations to a device context: a bitmap copy that leaves out one key colour,
 * and a gradient that changes from top to bottom. The copy is assembled in memory contexts from a
 * mask and the image, then combined with the destination by two raster operations. The gradient is
 * a series of solid bands. The two operations share no state.
 */
#include "basalis/tra_gra_dc.h"

#include <algorithm>
#include <cstdlib>

using platform::ui::Bitmap;
using platform::ui::COLORREF;
using platform::ui::DeviceContext;
using platform::ui::Rect;

TraGraDC::TraGraDC() = default;

TraGraDC::~TraGraDC() = default;

bool TraGraDC::TransparentBlt(int x, int y, int width, int height, platform::ui::HBITMAP bitmap, int srcX,
                              int srcY, COLORREF transparent) {
  if (surface() == nullptr || bitmap == nullptr || bitmap->isNull()) return false;

  // The copy of the source area, a mask with 1 where the source has the key colour, and the
  // source itself.
  DeviceContext imageDC, maskDC, sourceDC, colourMaskDC;
  // Declared after the contexts, so these bitmaps are destroyed first; they must be selected out
  // again before the function returns.
  Bitmap image, mask, colourMask;
  if (!imageDC.createCompatibleDC(this) || !maskDC.createCompatibleDC(this) ||
      !sourceDC.createCompatibleDC(this) || !colourMaskDC.createCompatibleDC(this))
    return false;
  // Both early failure exits come before anything is selected, so there is nothing to restore on
  // them.
  if (!createCompatibleBitmap(image, width, height) || !mask.create(width, height, true) ||
      !createCompatibleBitmap(colourMask, width, height))
    return false;
  Bitmap* oldImage = imageDC.selectObject(&image);
  Bitmap* oldMask = maskDC.selectObject(&mask);
  Bitmap* oldSource = sourceDC.selectObject(bitmap);
  Bitmap* oldColourMask = colourMaskDC.selectObject(&colourMask);

  imageDC.bitBlt(0, 0, width, height, &sourceDC, srcX, srcY, platform::ui::SRCCOPY);
  maskDC.setBkColor(transparent);
  // Copying colour to monochrome turns pixels equal to the source's background colour into 1 and
  // the rest into 0, so this must be set before the mask is copied.
  sourceDC.setBkColor(transparent);
  maskDC.bitBlt(0, 0, width, height, &sourceDC, srcX, srcY, platform::ui::SRCCOPY);

  // The mask in colour: key pixels white, the others black.
  colourMaskDC.fillSolidRect(0, 0, width, height, 0xFFFFFF);
  colourMaskDC.bitBlt(0, 0, width, height, &maskDC, 0, 0, platform::ui::SRCCOPY);

  // White where the bitmap is opaque, then the copy with its key pixels white ANDed on top.
  bitBlt(x, y, width, height, &colourMaskDC, 0, 0, platform::ui::MERGEPAINT);
  // For a key pixel the mask is white: MERGEPAINT (NOT source OR destination) kept the
  // destination, this OR makes the image white, and the final AND keeps the destination again. For
  // an opaque pixel the mask is black: the destination became white, the image is unchanged here,
  // and the AND leaves the image colour.
  imageDC.bitBlt(0, 0, width, height, &colourMaskDC, 0, 0, platform::ui::SRCPAINT);
  bitBlt(x, y, width, height, &imageDC, 0, 0, platform::ui::SRCAND);

  colourMaskDC.selectObject(oldColourMask);
  sourceDC.selectObject(oldSource);
  maskDC.selectObject(oldMask);
  imageDC.selectObject(oldImage);
  return true;
}

void TraGraDC::DrawGradient(const Rect& rect, const int& reserved, COLORREF from, COLORREF to) {
  (void)reserved;
  const int fromR = platform::ui::getRValue(from);
  const int fromG = platform::ui::getGValue(from);
  const int fromB = platform::ui::getBValue(from);
  const int dR = platform::ui::getRValue(to) - fromR;
  const int dG = platform::ui::getGValue(to) - fromG;
  const int dB = platform::ui::getBValue(to) - fromB;
  // The channel that changes most sets the count, so no channel moves more than one level per
  // step. From (0,0,0) to (255,128,0) there are 255 steps and green grows by about 0.5 each time.
  const int steps = std::max({std::abs(dR), std::abs(dG), std::abs(dB)});
  if (steps == 0) {
    // One colour: no bands to step through (the band height and increments would divide by 0).
    fillSolidRect(Rect{rect.left, 0, rect.right + 1, rect.bottom}, from);
    return;
  }

  const float bandHeight = static_cast<float>(rect.bottom) / static_cast<float>(steps);
  const float incR = static_cast<float>(dR) / static_cast<float>(steps);
  const float incG = static_cast<float>(dG) / static_cast<float>(steps);
  const float incB = static_cast<float>(dB) / static_cast<float>(steps);
  for (int i = 0; i <= steps; ++i) {
    const int top = static_cast<int>(static_cast<float>(i) * bandHeight);
    // This is the same expression as the next band's top, so rounding leaves no gaps. With a
    // bottom of 100 and 255 steps, band 0 runs from 0 to 0 and is empty, while band 2 runs from 0
    // to 1.
    const int bottom = static_cast<int>(static_cast<float>(i + 1) * bandHeight);
    const COLORREF colour =
        platform::ui::rgb(static_cast<int>(static_cast<float>(fromR) + static_cast<float>(i) * incR),
                          static_cast<int>(static_cast<float>(fromG) + static_cast<float>(i) * incG),
                          static_cast<int>(static_cast<float>(fromB) + static_cast<float>(i) * incB));
    fillSolidRect(Rect{rect.left, top, rect.right + 1, bottom}, colour);
  }
}
