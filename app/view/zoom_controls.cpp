/*
 * Draws and drives the map view's two zoom controls, a vertical slider and a pair of
 * auto-repeating buttons. Mouse input changes a control's own position, which is then posted to
 * the parent as WM_VSCROLL, so the parent handles it later from the event queue. SetPos and range
 * changes post nothing, so the view can move the controls without hearing an echo. With a MapFrame
 * among the ancestors, its manager is used to paint the ground first; without one the ground stays
 * black.
 */
#include "zoom_controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>

#include "basalis/tra_gra_dc.h"
#include "document/map_frame.h"
#include "platform/ui/gdi_context.h"
#include "view_messages.h"
#include "view_pictures.h"

namespace orlique {
namespace {

using platform::ui::DeviceContext;
using platform::ui::Pen;

// The light edge line along the left of every control.
constexpr platform::ui::COLORREF kEdgeColour = 0x00F2EC9E;  // RGB(158, 236, 242)
// Red and blue are equal, so the byte order of COLORREF makes no difference; it matches the
// magenta that view_pictures.cpp fills around its figures.
constexpr platform::ui::COLORREF kMagentaKey = 0x00FF00FF;

// A line from `a` up to, not including, `b` with the pen.
void line(DeviceContext& dc, const Pen& pen, int x1, int y1, int x2, int y2) {
  dc.selectPen(pen);
  const platform::ui::Point points[2] = {{x1, y1}, {x2, y2}};
  dc.polyline(points, 2);
}

void drawBitmap(DeviceContext& dc, int x, int y, int bitmapId) {
  platform::ui::Bitmap* bitmap = viewBitmap(bitmapId);
  if (!bitmap) return;
  TraGraDC tra;
  tra.attach(dc.getSafeHdc());
  tra.TransparentBlt(x, y, bitmap->width(), bitmap->height(), bitmap, 0, 0, kMagentaKey);
  tra.detach();
}

}  // namespace

// Starts at the widget itself and climbs the parents. Null is an ordinary result that the controls
// test for before every use of the manager.
MapTransWndMgr* transWndManagerOf(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* frame = dynamic_cast<MapFrame*>(w)) return frame->GetTransWndMgr();
  return nullptr;
}

// --- The slider ---

LMSliderCtrl::LMSliderCtrl(QWidget* view) : QWidget(view) {
  setObjectName("ZoomSlider");
  setProperty("ctrlId", IDC_ZOOM_SLIDER);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  manager_ = transWndManagerOf(view);
  glassActive_ = manager_ != nullptr;
  bigThumb_ = true;
  SetTransColor(0, 204, 204, 97);
  if (manager_) InitializeTransWnd(this, manager_);
}

LMSliderCtrl::~LMSliderCtrl() {
  if (glassActive_ && manager_) FinalizeTransWnd();
}

void LMSliderCtrl::setRange(int minimum, int maximum) {
  min_ = minimum;
  // The upper end is raised to at least the lower one first, because std::clamp needs an ordered
  // range.
  max_ = std::max(minimum, maximum);
  pos_ = std::clamp(pos_, min_, max_);
  update();
}

int LMSliderCtrl::trackTop() const { return kThumbLength / 2 + 2; }
// Staying at least one pixel below the top keeps the divisor in SetPosFromPoint from being zero in
// a very low window.
int LMSliderCtrl::trackBottom() const { return std::max(trackTop() + 1, height() - kThumbLength / 2 - 2); }

// Linear, with the minimum at the top. For the range -760 to -1, position -300 lies 460 / 759,
// about 61 %, of the way down.
int LMSliderCtrl::yOf(int position) const {
  if (max_ == min_) return trackTop();
  return trackTop() +
         int(std::lround(double(position - min_) * (trackBottom() - trackTop()) / double(max_ - min_)));
}

// `ticks_` holds just the inner ticks, hence index - 1; the first and last come from the range
// ends. An index outside the ticks gives -1, which paintEvent skips.
int LMSliderCtrl::tickPosition(int index) const {
  if (index < 0 || index >= tickCount()) return -1;
  if (index == 0) return yOf(min_);
  if (index == tickCount() - 1) return yOf(max_);
  return yOf(ticks_[std::size_t(index - 1)]);
}

QRect LMSliderCtrl::GetThumbRect() const {
  const int y = yOf(pos_);
  int top = y - kThumbLength / 2, bottom = y + kThumbLength / 2;
  if (bigThumb_) {
    top -= kBigThumbExtra;
    bottom += kBigThumbExtra;
  }
  // QRect from edges: right and bottom exclusive as the trackbar's rectangles are.
  return QRect(QPoint(1, top), QPoint(width() - 3 - 1, bottom - 1));
}

// The inverse of yOf, except that it truncates toward zero where yOf rounds, so a round trip may
// be off a little. With negative positions that means toward the bottom: -300.5 becomes -300.
// Points beyond the track give the range ends. The result tells the caller whether there is a
// change to report.
bool LMSliderCtrl::SetPosFromPoint(QPoint point) {
  const int t = trackTop(), b = trackBottom();
  const double k = double(max_ - min_) / double(b - t);
  const double v = (point.y() - t) * k;
  int position;
  if (v < 0)
    position = min_;
  else if (v > max_ - min_)
    position = max_;
  else
    position = int(std::trunc(min_ + v));
  if (position == pos_) return false;
  SetPos(position);
  return true;
}

void LMSliderCtrl::SetPos(int position) {
  position = std::clamp(position, min_, max_);
  if (position == pos_) return;
  pos_ = position;
  update();
}

// The position is packed when posting, so later moves don't alter a queued message. It travels as
// 16 bits: -300 becomes 0xFED4, which hiWordSigned turns back into -300.
void LMSliderCtrl::Notify(int code) {
  platform::ui::postMessage(parentWidget(), WM_VSCROLL, makeWParam(code, pos_),
                            reinterpret_cast<LPARAM>(static_cast<QWidget*>(this)));
}

bool LMSliderCtrl::inThumbOrTrack(QPoint point, bool trackToo) const {
  QRect thumb = GetThumbRect();
  // One more row below the thumb counts as a hit.
  thumb.setBottom(thumb.bottom() + 1);
  if (thumb.contains(point)) return true;
  if (!trackToo) return false;
  return point.x() >= thumb.left() && point.x() <= thumb.right() && point.y() >= trackTop() &&
         point.y() < trackBottom();
}

void LMSliderCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || dragging_) return;
  const QPoint point = event->position().toPoint();
  dragging_ = true;
  moved_ = false;
  setFocus();
  if (SetPosFromPoint(point)) {
    moved_ = true;
    Notify(SB_THUMBTRACK);
  }
  // Tested after the thumb has moved, so it is the new thumb rectangle that counts.
  if (inThumbOrTrack(point, true)) setCursor(viewCursor(IDC_SLIDER_PRESS));
}

void LMSliderCtrl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (dragging_) {
    if (SetPosFromPoint(point)) {
      moved_ = true;
      Notify(SB_THUMBTRACK);
    }
  } else if (inThumbOrTrack(point, false) && !(event->buttons() & Qt::LeftButton)) {
    setCursor(viewCursor(IDC_SLIDER_HOVER));
  } else {
    unsetCursor();
  }
}

void LMSliderCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  if (SetPosFromPoint(event->position().toPoint())) {
    Notify(SB_THUMBTRACK);
    moved_ = true;
  }
  // The end must follow the final position. A press and release that never changed the position
  // reports nothing at all.
  if (moved_) {
    Notify(SB_THUMBPOSITION);
    moved_ = false;
    Notify(SB_ENDSCROLL);
  }
  unsetCursor();
  if (parentWidget()) parentWidget()->setFocus();
}

void LMSliderCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (glassActive_ && manager_) TransWndSizeChanged();
}

void LMSliderCtrl::paintEvent(QPaintEvent*) {
  QImage image(size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  DeviceContext dc(image);
  if (manager_) DrawBaseWnd(&dc);
  const Pen white = Pen::stock(platform::ui::WHITE_PEN);
  const Pen black = Pen::stock(platform::ui::BLACK_PEN);
  const int l = 0, r = l + kThumbWidth, m = (l + r) / 2;
  line(dc, Pen{platform::ui::PS_SOLID, 1, kEdgeColour}, l, 0, l, height());
  // A ladder with many levels would crowd the track, so the ticks and both end marks are left out
  // together.
  if (tickCount() < kMaxDrawnTicks) {
    const int t = trackTop(), b = trackBottom();
    line(dc, white, l + 4, t + 5, m + 2, t + 5);
    line(dc, white, l + 4, b - 6, m + 2, b - 6);
    line(dc, black, l + 3, t + 4, m + 1, t + 4);
    line(dc, black, l + 3, b - 7, m + 1, b - 7);
    for (int i = 0; i < tickCount(); ++i) {
      const int y = tickPosition(i);
      if (y == -1) continue;
      // The white line lies one pixel right of and below the black one, which makes the tick look
      // engraved.
      line(dc, white, l + 4, y, m + 2, y);
      line(dc, black, l + 3, y - 1, m + 1, y - 1);
    }
  }
  const QRect thumb = GetThumbRect();
  drawBitmap(dc, thumb.left(), thumb.top(), IDB_SLIDER_THUMB);
  QPainter(this).drawImage(0, 0, image);
}

// --- One zoom button ---

ZoomButton::ZoomButton(LMZoomBtnCtrl& pair, int id, const QString& text)
    : QWidget(&pair), pair_(pair), id_(id) {
  setObjectName(text);
  setProperty("ctrlId", id);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  SetTransColor(0, 204, 204, 97);
  manager_ = transWndManagerOf(&pair);
  if (manager_) InitializeTransWnd(this, manager_);
}

void ZoomButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  held_ = true;
  update();
  pair_.buttonPressed(this);
}

// Released outside the button, no click is reported; the pair's next timer tick then finds held()
// false and ends the repeat itself.
void ZoomButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !held_) return;
  held_ = false;
  update();
  if (rect().contains(event->position().toPoint())) pair_.buttonClicked();
}

void ZoomButton::mouseMoveEvent(QMouseEvent*) {
  if (!hover_) {
    hover_ = true;
    update();
  }
  // Every move restarts the 100 ms timer. Once the mouse rests or leaves, timerEvent polls the
  // cursor and clears the hover when it is outside.
  hoverTimer_.start(100, this);
}

void ZoomButton::timerEvent(QTimerEvent* event) {
  if (event->timerId() != hoverTimer_.timerId()) return QWidget::timerEvent(event);
  if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
    hoverTimer_.stop();
    hover_ = false;
    update();
  }
}

void ZoomButton::paintEvent(QPaintEvent*) {
  QImage image(size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  DeviceContext dc(image);
  if (manager_) DrawBaseWnd(&dc);
  const int base = id_ == IDC_ZOOM_UP ? IDB_ZOOM_UP : IDB_ZOOM_DOWN;
  // The bitmaps follow each other as normal, hover, pushed, and pushed wins over hover: a held
  // "Up" is 488 + 2 = 490.
  drawBitmap(dc, 1, 0, base + (held_ ? 2 : hover_ ? 1 : 0));
  QPainter(this).drawImage(0, 0, image);
}

// --- The pair ---

LMZoomBtnCtrl::LMZoomBtnCtrl(QWidget* view) : QWidget(view) {
  setObjectName("LMZoomButton");
  setProperty("ctrlId", IDC_ZOOM_BUTTONS);
  setAttribute(Qt::WA_OpaquePaintEvent);
  manager_ = transWndManagerOf(view);
  if (manager_) InitializeTransWnd(this, manager_);
  up_ = new ZoomButton(*this, IDC_ZOOM_UP, "Up");
  down_ = new ZoomButton(*this, IDC_ZOOM_DOWN, "Down");
}

LMZoomBtnCtrl::~LMZoomBtnCtrl() = default;

void LMZoomBtnCtrl::GetRange(int* minimum, int* maximum) const {
  if (minimum) *minimum = min_;
  if (maximum) *maximum = max_;
}

void LMZoomBtnCtrl::SetRange(int minimum, int maximum) {
  min_ = minimum;
  max_ = maximum;
}

int LMZoomBtnCtrl::SetPos(int position) {
  pos_ = position;
  return 0;
}

// The size is only a carrier: its width is the delay in milliseconds and its height the step in
// positions. The first argument is ignored.
bool LMZoomBtnCtrl::SetRepeat(int, const QSize& delayAndStep) {
  delay_ = delayAndStep.width();
  step_ = delayAndStep.height();
  return true;
}

void LMZoomBtnCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int cx = width(), cy = height();
  // At a height of 33 each button gets 16 rows with one free row between them: 0 to 15 and 17 to
  // 32. Column 0 stays free for the edge line.
  up_->setGeometry(1, 0, cx, cy / 2);
  down_->setGeometry(1, cy / 2 + 1, cx, cy / 2);
  up_->show();
  down_->show();
  if (manager_) TransWndSizeChanged();
}

// `repeatTimer_` is 0 when idle, 1 for up and 2 for down; a press during a repeat is ignored.
// Nothing steps at once: the first step comes after one full interval.
void LMZoomBtnCtrl::buttonPressed(ZoomButton* button) {
  if (repeatTimer_ != 0) return;
  repeatTimer_ = button == up_ ? 1 : 2;
  // A repeat as fast as the system's timers go at the shortest.
  timer_.start(std::max(delay_, 10), this);
}

void LMZoomBtnCtrl::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
  ZoomButton* button = repeatTimer_ == 1 ? up_ : down_;
  if (!button->held()) {
    release();
    return;
  }
  // Up raises the position, toward wider scales, and stops at the maximum; down stops at the
  // minimum. With 755, a step of 10 and a maximum of 760, the result is 760.
  pos_ = repeatTimer_ == 1 ? std::min(pos_ + step_, max_) : std::max(pos_ - step_, min_);
  post(SB_THUMBPOSITION);
}

void LMZoomBtnCtrl::buttonClicked() { release(); }

// Reached from a click or from the timer, whichever notices the release first; stopping the timer
// keeps the other from reporting a second end. A click shorter than the first interval therefore
// posts SB_ENDSCROLL alone.
void LMZoomBtnCtrl::release() {
  post(SB_ENDSCROLL);
  timer_.stop();
  repeatTimer_ = 0;
  if (parentWidget()) parentWidget()->setFocus();
}

void LMZoomBtnCtrl::post(int code) {
  platform::ui::postMessage(parentWidget(), WM_VSCROLL, makeWParam(code, pos_),
                            reinterpret_cast<LPARAM>(static_cast<QWidget*>(this)));
}

void LMZoomBtnCtrl::paintEvent(QPaintEvent*) {
  QImage image(size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  DeviceContext dc(image);
  if (manager_) DrawBaseWnd(&dc);
  line(dc, Pen{platform::ui::PS_SOLID, 1, kEdgeColour}, 0, 0, 0, height());
  QPainter(this).drawImage(0, 0, image);
}

}  // namespace orlique
