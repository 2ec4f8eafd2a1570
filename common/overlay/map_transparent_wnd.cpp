/*
 * Makes overlay windows look like tinted glass over a map. SetMapDC receives a map picture,
 * TransparentGlass copies the part under the overlay into snapshot_ and tints it, and the
 * DrawBaseWnd methods paint from that snapshot. When the snapshot is not valid, painting first
 * calls UpdateMapDIB, which borrows the view's picture and sends it through SetMapDC.
 * InitializeTransWnd registers the overlay with its manager, and that link lasts until
 * finalisation, forget or destruction.
 */
#include <QFont>
#include <QPainter>
#include <algorithm>

#include "basalis/map_trans_wnd.h"

namespace {

using platform::ui::Rect;

// The widget's rectangle in screen coordinates (a child widget has no frame of its own).
Rect screenRect(const QWidget* w) {
  const QPoint origin = w->mapToGlobal(QPoint(0, 0));
  return Rect::fromSize(origin.x(), origin.y(), w->width(), w->height());
}

Rect clientRect(const QWidget* w) { return Rect{0, 0, w->width(), w->height()}; }

// Red goes in the low byte, then green, then blue: (255, 128, 0) becomes 0x0080FF. Masking keeps
// an out-of-range value from spilling into the next channel.
constexpr std::uint32_t rgbOf(int r, int g, int b) {
  return static_cast<std::uint32_t>(r & 0xFF) | (static_cast<std::uint32_t>(g & 0xFF) << 8) |
         (static_cast<std::uint32_t>(b & 0xFF) << 16);
}

// The Qt alignment and flags of a DrawText format.
int qtFlagsOf(std::uint32_t format) {
  int flags = 0;
  if (format & basalis::DT_CENTER)
    flags |= Qt::AlignHCenter;
  else if (format & basalis::DT_RIGHT)
    flags |= Qt::AlignRight;
  else
    flags |= Qt::AlignLeft;
  // Vertical placement counts only for single-line text, and word wrapping only for text that is
  // not single-line.
  if (format & basalis::DT_SINGLELINE) {
    if (format & basalis::DT_VCENTER)
      flags |= Qt::AlignVCenter;
    else if (format & basalis::DT_BOTTOM)
      flags |= Qt::AlignBottom;
    else
      flags |= Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
    if (format & basalis::DT_WORDBREAK) flags |= Qt::TextWordWrap;
  }
  if (format & basalis::DT_NOCLIP) flags |= Qt::TextDontClip;
  return flags;
}

}  // namespace

MapTransparentWnd::MapTransparentWnd() = default;

MapTransparentWnd::~MapTransparentWnd() {
  // A successful finalise clears manager_ through forget, so the check below does not remove the
  // entry twice.
  if (manager_ && window_) FinalizeTransWnd();
  // Registered without a window any more (the widget went first): still leave the list, so the
  // manager keeps no pointer to a dead overlay.
  if (manager_ && position_) manager_->RemoveTransWnd(position_);
}

MapTransparentWnd::COLORREF MapTransparentWnd::glassColour() const { return rgbOf(red_, green_, blue_); }

// Changes only the tint: alpha and the text colours stay as they were, unlike in the overload that
// takes separate channels.
MapTransparentWnd::COLORREF MapTransparentWnd::SetTransColor(COLORREF c) {
  const COLORREF previous = glassColour();
  red_ = static_cast<int>(c & 0xFF);
  green_ = static_cast<int>((c >> 8) & 0xFF);
  blue_ = static_cast<int>((c >> 16) & 0xFF);
  return previous;
}

void MapTransparentWnd::SetTransColor(int r, int g, int b, int alpha) {
  red_ = r;
  green_ = g;
  blue_ = b;
  alpha_ = alpha;
  // Pure white glass gets black text with a white shadow; any other tint gets white text with a
  // black shadow.
  SetBlackText(r == 255 && g == 255 && b == 255 ? 1 : 0);
}

int MapTransparentWnd::SetAlphaValue(int alpha) {
  const int previous = alpha_;
  alpha_ = alpha;
  return previous;
}

void MapTransparentWnd::SetBlackText(BOOL on) {
  blackText_ = on;
  textColour_ = on ? 0 : 0xFFFFFF;
  shadowColour_ = on ? 0xFFFFFF : 0;
}

void MapTransparentWnd::SetTransparent(BOOL on) {
  transparent_ = on;
  if (on && window_)
    window_->update();
  else
    snapshot_.Fill(96, 96, 96);
}

void MapTransparentWnd::TransWndSizeChanged() {
  if (!window_ || window_->width() <= 0 || window_->height() <= 0) return;
  snapshot_.Create(window_->width(), window_->height());
  // The new snapshot holds only the tint, so it is marked invalid to make the next paint fetch the
  // map.
  snapshotValid_ = 0;
  snapshot_.Fill(red_, green_, blue_);
}

void MapTransparentWnd::TransparentGlass() {
  // Without a map picture the glass is plain tint. SetMapDC relies on this for overlays that are
  // not transparent.
  if (!mapDC_) {
    snapshot_.Fill(red_, green_, blue_);
    return;
  }
  QWidget* parent = GetParentWnd();
  if (window_ && parent) {
    const Rect client = clientRect(window_);
    const Rect window = screenRect(window_);
    const Rect view = screenRect(parent);
    if (!client.isEmpty()) {
      // The part of the overlay that lies over the map view, in the view's coordinates.
      const Rect part{std::max(window.left - view.left, 0), std::max(window.top - view.top, 0),
                      std::min(view.right, window.right) - view.left,
                      std::min(view.bottom, window.bottom) - view.top};
      // With the overlay spanning 50 to 250 on screen and the view 100 to 600, the part runs from
      // 0 to 150 in the view, 150 of the overlay's 200 pixels. No overlap gives an empty part.
      if (!part.isEmpty()) {
        if (part.width() != client.width() || part.height() != client.height())
          snapshot_.Create(part.width(), part.height());
        snapshot_.PasteDC(mapDC_, part.left, part.top, part.width(), part.height());
        snapshot_.FillGlass(red_, green_, blue_, alpha_);
        return;
      }
    }
  }
  // Reached when the window, the view or an overlap is missing. It takes back the 1 that SetMapDC
  // set beforehand, so the next paint tries again.
  snapshotValid_ = 0;
}

void MapTransparentWnd::UpdateTransWindow() {
  if (manager_) manager_->UpdateTransWindow(position_);
}
void MapTransparentWnd::UpdateAllTransWindow() {
  if (manager_) manager_->UpdateAllTransWindow();
}
void MapTransparentWnd::ReTransparentWindow() {
  if (manager_) manager_->ReTransparentWindow(position_);
}
void MapTransparentWnd::ReTransparentAllWindow() {
  if (manager_) manager_->ReTransparentAllWindow();
}

void MapTransparentWnd::UpdateMapDIB() {
  if (!manager_) return;
  QWidget* view = manager_->GetMapView();
  auto* source = dynamic_cast<basalis::TransMapView*>(view);
  // The cast gives null both for a missing view and for a widget that is not a TransMapView.
  if (!source) return;
  CDC* picture = nullptr;
  try {
    // No map window or no finished picture yet, or one that is borrowed elsewhere, is normal:
    // the overlay paints its fake colour and tries again at its next paint.
    picture = source->LockMapPicture();
    if (picture) SetMapDC(picture);
  } catch (...) {
  }
  // A non-null picture means the lock was obtained, so it is released even if SetMapDC threw. That
  // is why the pointer is declared outside the try block.
  if (picture) {
    try {
      source->UnlockMapPicture(picture);
    } catch (...) {
    }
  }
}

void MapTransparentWnd::InitializeTransWnd(CWnd* window, MapTransWndMgr* manager) {
  window_ = window;
  manager_ = manager;
  position_ = manager ? manager->AddTransWnd(this) : nullptr;
}

MapTransparentWnd::BOOL MapTransparentWnd::FinalizeTransWnd() {
  if (!manager_ || !window_) return 0;
  // Must come before forget, which clears both manager_ and position_.
  manager_->RemoveTransWnd(position_);
  forget();
  snapshot_.Destroy();
  return 1;
}

// Only drops the links and does not leave the manager's list. The manager's destructor calls it
// for overlays whose widget is already gone.
void MapTransparentWnd::forget() {
  window_ = nullptr;
  manager_ = nullptr;
  position_ = nullptr;
}

// The first rectangle is ignored. The second serves as both source and destination area, so the
// snapshot's origin falls on the context's origin.
void MapTransparentWnd::DrawBaseWnd(CDC* dc, CRect, CRect second) {
  if (!snapshotValid_) UpdateMapDIB();
  if (!dc || !snapshot_.bits) return;
  // The snapshot put into a memory picture of its size, and the area copied from there.
  QImage image(snapshot_.width, snapshot_.height, QImage::Format_RGB32);
  CDC memory(image);
  snapshot_.CopyDC(&memory, 0, 0);
  dc->bitBlt(second.left, second.top, second.width(), second.height(), &memory, second.left, second.top,
             platform::ui::SRCCOPY);
}

MapTransparentWnd::BOOL MapTransparentWnd::DrawBaseWnd(CDC* dc) {
  if (!snapshotValid_) UpdateMapDIB();
  if (!window_) return 0;
  Rect client = clientRect(window_);
  const Rect window = screenRect(window_);
  // The fake colour goes down first, so areas outside the view still look like glass where no
  // snapshot covers them.
  dc->fillSolidRect(0, 0, window.width(), window.height(), GetTransFakeColor());
  if (QWidget* parent = GetParentWnd()) {
    if (client.isEmpty()) return 1;
    // Only the part over the map view shows the map.
    const Rect view = screenRect(parent);
    // The left and top edges move in by however far the overlay sticks out of the view: with the
    // view at 100 and the overlay at 50, copying starts at 50, which is where the snapshot's first
    // column belongs.
    client.left += std::max(view.left - window.left, 0);
    client.top += std::max(view.top - window.top, 0);
    client.right -= std::max(window.right - view.right, 0);
    client.bottom -= std::max(window.bottom - view.bottom, 0);
    // An overlay that lies wholly beside the view ends up with crossed edges and keeps just the
    // fake colour.
    if (client.left <= client.right && client.top <= client.bottom)
      snapshot_.CopyDC(dc, client.left, client.top);
  }
  return 1;
}

void MapTransparentWnd::SetMapDC(CDC* dc) {
  snapshotValid_ = 0;
  mapDC_ = dc;
  if (transparent_) {
    // Set before TransparentGlass because that call may reset it to 0 when it finds nothing to
    // copy.
    if (dc) snapshotValid_ = 1;
    TransparentGlass();
    // The picture is only borrowed for this call and may be unlocked by the caller right after, so
    // the pointer is not kept.
    mapDC_ = nullptr;
  } else {
    // Cleared first here, so that TransparentGlass fills in the plain tint instead of copying the
    // map. The snapshot stays marked invalid.
    mapDC_ = nullptr;
    TransparentGlass();
  }
}

QWidget* MapTransparentWnd::GetParentWnd() { return manager_ ? manager_->GetMapView() : nullptr; }

int MapTransparentWnd::DrawShadowText(CDC* dc, const QString& text, CRect* rect, std::uint32_t format) {
  BOOL black = blackText_;
  COLORREF textColour = textColour_, shadowColour = shadowColour_;
  // Checked again because SetTransColor with a packed colour can make the glass white without
  // switching the text to black.
  if (red_ == 255 && green_ == 255 && blue_ == 255) {
    black = 1;
    textColour = 0;
    shadowColour = 0xFFFFFF;
  }
  // Glass text is drawn without smoothing: the shadow is a crisp copy one pixel away.
  QFont font = window_ ? window_->font() : QFont();
  font.setStyleStrategy(QFont::NoAntialias);
  const int flags = qtFlagsOf(format);
  const auto draw = [&](COLORREF colour) {
    int height = 0;
    dc->paint([&](QPainter& p) {
      p.setFont(font);
      p.setPen(QColor(platform::ui::toQRgb(colour)));
      QRect bounds;
      // Qt reports the area the text really took up, and its height becomes the return value.
      p.drawText(rect->toQRect(), flags, text, &bounds);
      height = bounds.height();
    });
    return height;
  };
  const auto shift = [&](int d) {
    rect->left += d;
    rect->top += d;
    rect->right += d;
    rect->bottom += d;
  };
  const COLORREF old = dc->getTextColor();
  // Black text: the shadow is drawn at +1 and the text back at 0. White text: the shadow is drawn
  // at 0 and the text at +1. The shift works on the caller's own rectangle.
  if (black) shift(1);
  dc->setTextColor(shadowColour);
  draw(shadowColour);
  dc->setTextColor(textColour);
  shift(black ? -1 : 1);
  const int height = draw(textColour);
  dc->setTextColor(old);
  return height;
}

// Estimates how the glass would look over a light grey of 192, for use where no map picture is
// available.
MapTransparentWnd::COLORREF MapTransparentWnd::GetTransFakeColor() {
  // The shift of a negative product rounds toward minus infinity, as an arithmetic shift does.
  const auto over = [this](int c) {
    // Alpha counts in 256ths: 0 gives the grey 192 itself, and alpha 128 with a channel of 0 gives
    // 192 - 96 = 96.
    const long long v = 192 + ((static_cast<long long>(alpha_) * (c - 192)) >> 8);
    // Wraps the result into 0 to 255, negative values included: -4 becomes 252.
    return static_cast<int>(((v % 256) + 256) % 256);
  };
  return rgbOf(over(red_), over(green_), over(blue_));
}
