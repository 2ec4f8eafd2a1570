#pragma once
// TraGraDC: a drawing context with a colour-keyed bitmap transfer and a vertical gradient fill.
// It has no state of its own: the caller attaches the handle of the context it draws on, draws
// and detaches it again.

#include "basalis/basalis_export.h"
#include "platform/ui/gdi_bitmap.h"
#include "platform/ui/gdi_context.h"
#include "platform/ui/gdi_types.h"

class BASALIS_EXPORT TraGraDC : public platform::ui::DeviceContext {
 public:
  TraGraDC();
  ~TraGraDC() override;

  // Draws the area (srcX, srcY, width, height) of `bitmap` at (x, y), leaving out every pixel of
  // the colour `transparent`. False when nothing can be drawn (no device, no bitmap, an empty
  // area).
  virtual bool TransparentBlt(int x, int y, int width, int height, platform::ui::HBITMAP bitmap, int srcX,
                              int srcY, platform::ui::COLORREF transparent);
  // Fills horizontal bands going from `from` to `to`, one band per step of the channel that
  // changes most. The bands start at y = 0 whatever the rectangle's top, reach one column past
  // its right edge, and the last one (the end colour) lies below its bottom. With both colours
  // equal the rectangle's columns from y = 0 to its bottom get that colour. `reserved` is not used.
  virtual void DrawGradient(const platform::ui::Rect& rect, const int& reserved, platform::ui::COLORREF from,
                            platform::ui::COLORREF to);
};
