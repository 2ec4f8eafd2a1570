#pragma once
// The state behind a drawing context's handle: the device it draws on and what is selected into
// it. Shared by the contexts attached to one handle.

#include <QImage>
#include <QRegion>
#include <optional>

#include "platform/ui/gdi_context.h"

namespace platform::ui::detail {

struct DcState {
  QImage* external = nullptr;  // the owner's picture, for a context that is not a memory one
  bool memory = false;
  Bitmap initial;              // the 1 x 1 monochrome bitmap of a new memory context
  Bitmap* selected = nullptr;  // what a memory context draws on
  COLORREF text = 0x000000;
  COLORREF background = 0xFFFFFF;
  int backgroundMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int polyFillMode = ALTERNATE;
  Pen pen = Pen::stock(BLACK_PEN);
  Brush brush = Brush::stock(WHITE_BRUSH);
  Point viewportOrigin;
  // Device coordinates; none: the whole surface.
  std::optional<QRegion> clip;

  QImage* surface() const {
    if (memory) return selected != nullptr && !selected->isNull() ? &selected->image() : nullptr;
    return external;
  }
  bool monochrome() const { return memory && selected != nullptr && selected->isMonochrome(); }
  QRect bounds() const {
    const QImage* image = surface();
    return image ? QRect(0, 0, image->width(), image->height()) : QRect();
  }
  QRegion clipOrBounds() const { return clip.value_or(QRegion(bounds())); }
  bool inClip(int x, int y) const {
    if (!bounds().contains(x, y)) return false;
    return !clip || clip->contains(QPoint(x, y));
  }
  int regionKind() const {
    const QRegion r = clipOrBounds().intersected(bounds());
    if (r.isEmpty()) return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
  }
};

}  // namespace platform::ui::detail
