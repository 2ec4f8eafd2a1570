/*
 * Shows the map in a widget and turns zoom, wheel and automation requests into work on the map
 * window that projects it. The picture lives in front_: paintEvent refreshes it through OnDraw
 * when frontStale_ is set and then copies it to the screen, while PostDraw lays the marks, the
 * outline and the move arrow over it. The arrow and the zoom animation are XORed straight into
 * front_, so the remembered points must match what was last drawn or traces stay behind. mode_
 * decides the cursor and which zoom requests are taken. mapWindow_ may be null, so each use of it
 * is guarded.
 */
#include "lm_view.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QThread>
#include <cmath>

#include "application/orlique_app.h"
#include "document/map_doc_impl.h"
#include "document/map_doc_template.h"
#include "document/map_frame.h"
#include "frame/frame_messages.h"
#include "frame/main_frame.h"
#include "light_weight_window.h"
#include "platform/ui/message_box.h"
#include "scale_bar.h"
#include "view_messages.h"
#include "view_pictures.h"
#include "view_strings.h"

namespace orlique {
namespace {

using platform::ui::Pen;

// Automation positions are milliseconds of arc; this many map units each.
constexpr double kAutomationToMapUnits = 3.314017975;
// The caption colour of the system's active window, which marks use on a colour display.
constexpr platform::ui::COLORREF kActiveCaptionColour = 0x00E35400;

// Scales, cuts the fraction off and keeps the low 32 bits as a signed number. 972000000 (270
// degrees) gives 3221225471 units, past the signed range, and comes out as -1073741825, the same
// direction counted the other way.
std::int32_t automationToMap(long value) {
  // Binary angles wrap: a value beyond the half circle is taken modulo the full one.
  const auto units = static_cast<std::int64_t>(std::trunc(double(value) * kAutomationToMapUnits));
  // The step through the unsigned type drops whole turns; 64 bits are needed before it because a
  // full circle already exceeds a signed 32-bit value.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(units & 0xFFFFFFFF));
}

platform::ui::Point gdiPoint(QPoint p) { return {p.x(), p.y()}; }

// The system's icon size: a mark is an icon on the map, whatever picture the file holds.
constexpr int kMarkIconSize = 32;

// The file's image that fits the icon size best (an icon file may hold several), made smaller
// when it is larger, never larger; null when the file holds no picture.
QImage loadMarkIcon(const QString& file) {
  // Pixels of the map picture, whatever the screen's scaling.
  return QIcon(file).pixmap(QSize(kMarkIconSize, kMarkIconSize), 1.0).toImage();
}

void polyline(LMView::CDC* dc, std::initializer_list<platform::ui::Point> points) {
  dc->polyline(points.begin(), int(points.size()));
}

int sign(std::int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
// The sign of the cross product of u and v.
int crossSign(const pictora::Point& u, const pictora::Point& v) {
  // Widened before multiplying: corners projected far outside the window would overflow 32 bits,
  // as 100000 times 100000 does, and give the wrong sign.
  return sign(std::int64_t(u.x) * v.y - std::int64_t(u.y) * v.x);
}
pictora::Point minus(const pictora::Point& a, const pictora::Point& b) { return {a.x - b.x, a.y - b.y}; }

}  // namespace

LMView::LMView(MapDocImpl& document, QWidget* parent)
    : ZoomView(parent), document_(document), lightWeight_(std::make_unique<LightWeightWindow>()) {
  // Without tracking, Qt sends moves only while a button is held.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Not marked opaque although the picture covers it all: Qt paints an opaque widget whose child
  // it has just moved by copying pixels (the zoom controls, when the view grows) on its own,
  // without the frame's scale bar and copyright notice that lie over it, and they would stay
  // gone until they next repaint themselves.
  mapState_ = defaultMapWindow();
  // Called last, since the cursor is worked out from the members set up by then.
  ChangeCursor(mode_, false);
}

LMView::~LMView() = default;

// May be called again: a second call finds the pointer null and does nothing. The members are
// cleared before the teardown calls, so whatever runs during these already sees a view without a
// map.
void LMView::destroyMapWindow() {
  if (!mapWindow_) return;
  LMMapWindowInterface* window = mapWindow_;
  mapWindow_ = nullptr;
  mapWindowReady_ = false;
  // The drawing thread stops and is joined before the view and its surfaces go, so no notice
  // reaches a view that is gone.
  window->DetachSurfaces();
  window->Destroy(0);
}

// --- Drawing ---

std::unique_ptr<LMView::CDC> LMView::feedbackDC() { return std::make_unique<CDC>(front_); }

// A new size means a new, empty picture, so it is marked stale and the next paint draws the map
// into it. A width or height of zero keeps the old picture, because a QImage of that size would be
// null.
void LMView::resizeEvent(QResizeEvent* event) {
  ZoomView::resizeEvent(event);
  mapState_.clientRect = {0, 0, width(), height()};
  if (width() > 0 && height() > 0) {
    front_ = QImage(width(), height(), QImage::Format_RGB32);
    front_.fill(Qt::white);
    frontStale_ = true;
  }
}

void LMView::paintEvent(QPaintEvent*) {
  if (front_.isNull()) return;
  if (frontStale_) {
    // Cleared before the drawing, so that a redraw asked for while OnDraw runs is kept for the
    // next paint.
    frontStale_ = false;
    // The inner block ends this DC before front_ is read for the copy to the screen.
    CDC dc(front_);
    OnDraw(&dc);
  }
  QPainter(this).drawImage(0, 0, front_);
}

// Finishes a newly drawn picture: the wait cursor ends and everything that lies over the map is
// put on again, since the new picture does not hold it.
void LMView::PostDraw(CDC* dc) {
  SetWait(false);
  // The new picture has lost the XORed arrow. It is drawn once from the remembered points, so that
  // the next pointer move can erase it correctly.
  if (mode_ == MapViewMode::Moving && pushedKey_ == 0 && moving_) DrawMoveArrow(dc, nullptr);
  // The frame need not be the direct parent, so the search climbs until it meets the first one.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* frame = dynamic_cast<MapFrame*>(w)) {
      if (frame->scaleWnd()) frame->scaleWnd()->SetScale(mapState_.scale);
      break;
    }
  if (zoomOutFrame_ && mapWindow_) {
    ViewPoint* vp = mapWindow_->GetViewPoint();
    pictora::Point p[4];
    for (int i = 0; i < 4; ++i) vp->ProjectMapCoord(&zoomOutCorners_[i], &p[i]);
    // The outline crosses itself unless p[1] and p[3] lie on opposite sides of the line from p[0]
    // to p[2]. If they share a side, the corner truly opposite p[0] is found and swapped into
    // place 2. With (0,0), (10,10), (10,0), (0,10), both lie on one side; the line to p[1] does
    // separate the other two, so p[1] and p[2] change places and the order runs round the square.
    if (crossSign(minus(p[2], p[0]), minus(p[1], p[0])) * crossSign(minus(p[2], p[0]), minus(p[3], p[0])) >
        0) {
      if (crossSign(minus(p[1], p[0]), minus(p[2], p[0])) * crossSign(minus(p[1], p[0]), minus(p[3], p[0])) <=
          0)
        std::swap(p[1], p[2]);
      else if (crossSign(minus(p[3], p[0]), minus(p[1], p[0])) *
                   crossSign(minus(p[3], p[0]), minus(p[2], p[0])) <=
               0)
        std::swap(p[2], p[3]);
    }
    dc->selectPen(Pen::stock(platform::ui::WHITE_PEN));
    dc->selectBrush(platform::ui::Brush::stock(platform::ui::NULL_BRUSH));
    const bool tilted = !vp->Is2DNorthUp();
    // In a tilted view, the rows above the horizon are kept free of the outline.
    if (tilted && vp->GetHorizontalLine() >= 1)
      dc->excludeClipRect(platform::ui::Rect{0, 0, mapState_.clientRect.right, vp->GetHorizontalLine()});
    const platform::ui::Point outline[4] = {
        {p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y}, {p[3].x, p[3].y}};
    dc->polygon(outline, 4);
    // The clip has to go again, or the marks drawn below would be cut at the horizon too.
    if (tilted) dc->selectClipRgn(nullptr);
    // The outline is shown on one picture only; the next one needs a new request.
    zoomOutFrame_ = false;
  }
  // The map may have moved under a resting pointer, so its coordinates are told again without
  // waiting for a mouse move.
  if (underMouse()) SetCoordinateToStatusBar(mapFromGlobal(QCursor::pos()));
  if (!positionMark_ && markIcon_.isNull() && centreMark_ && mapWindow_) {
    pictora::Rect visible;
    mapWindow_->GetVisibleRect(&visible);
    // The centre mark takes the middle of the visible rectangle, which need not be the middle of
    // the widget.
    DrawMark(dc, QPoint((visible.left + visible.right) / 2, (visible.top + visible.bottom) / 2), 1);
  } else if (positionMark_ || !markIcon_.isNull()) {
    QPoint at;
    MapCoord2Point(markPosition_, &at);
    // Type 0 draws the icon alone; a position mark adds the cross and box around the same point.
    DrawMark(dc, at, positionMark_ ? 1 : 0, markIcon_);
  }
}

void LMView::DrawMark(CDC* dc, QPoint point, int type, const QImage& icon) {
  if (!icon.isNull()) {
    // The icon's middle is its hot spot.
    dc->paint([&](QPainter& p) { p.drawImage(point - QPoint(icon.width() / 2, icon.height() / 2), icon); });
  }
  // The lines need the map window for their colour, whereas the icon above is drawn without it.
  if (type == 0 || !mapWindow_) return;
  const platform::ui::COLORREF colour = mapWindow_->IsGrayMode() ? 0x02FFFFFF : kActiveCaptionColour;
  // The mask leaves only the three colour bytes for the pen.
  dc->selectPen(Pen{platform::ui::PS_SOLID, 0, mapWindow_->ConvertColorDark(colour) & 0xFFFFFF});
  dc->setROP2(platform::ui::R2_COPYPEN);
  const int x = point.x(), y = point.y();
  polyline(dc, {{x - 4, y}, {x + 5, y}});
  polyline(dc, {{x, y - 4}, {x, y + 5}});
  polyline(dc, {{x - 15, y - 15}, {x - 15, y + 15}, {x + 15, y + 15}, {x + 15, y - 15}, {x - 15, y - 15}});
  const int right = mapState_.clientRect.right, bottom = mapState_.clientRect.bottom;
  // The four long lines stop 18 pixels from the point, 3 outside the box, so the box and small
  // cross stay readable.
  polyline(dc, {{0, y}, {x - 18, y}});
  polyline(dc, {{x + 18, y}, {right - 1, y}});
  polyline(dc, {{x, 0}, {x, y - 18}});
  polyline(dc, {{x, y + 18}, {x, bottom - 1}});
}

// Plays a white frame growing or shrinking between two rectangles. XOR makes the second drawing of
// a frame restore the pixels below it, so the picture ends as it began. It runs inside the call,
// for at least 20 milliseconds.
void LMView::AnimateRect(CDC* dc, const QRect& from, const QRect& to) {
  dc->selectPen(Pen::stock(platform::ui::WHITE_PEN));
  dc->selectBrush(platform::ui::Brush::stock(platform::ui::NULL_BRUSH));
  dc->setROP2(platform::ui::R2_XORPEN);
  // Edges as exclusive rectangles: right and bottom one past.
  const auto frame = [&](int i) {
    // Integer steps of a twentieth: from 100 to 200 gives 100 at step 0, 150 at step 10 and 195 at
    // step 19, so the target itself is not reached.
    const auto step = [i](int a, int b) { return a + (b - a) * i / 20; };
    return platform::ui::Rect{step(from.left(), to.left()), step(from.top(), to.top()),
                              step(from.right() + 1, to.right() + 1),
                              step(from.bottom() + 1, to.bottom() + 1)};
  };
  for (int i = 0; i < 20; ++i) {
    if (i > 0) dc->rectangle(frame(i - 1));
    dc->rectangle(frame(i));
    // repaint paints at once; update would only queue a paint, and the loop would end before any
    // frame was seen.
    repaint();
    QThread::msleep(1);
  }
  // Takes the last frame off, as no later turn of the loop does it.
  dc->rectangle(frame(19));
  update();
}

void LMView::DrawMoveOrigin(CDC* dc) {
  const double t = mapWindow_ ? mapWindow_->GetViewPoint()->sinTilt : 1.0;
  dc->selectPen(Pen{platform::ui::PS_SOLID, 2, 0xFFFFFF});
  dc->selectBrush(platform::ui::Brush::stock(platform::ui::NULL_BRUSH));
  dc->setROP2(platform::ui::R2_XORPEN);
  const int x = pressPoint_.x(), y = pressPoint_.y();
  // The circle is flattened with the tilt of the map: with a sine of 0.5 it reaches 8 pixels
  // sideways but 4 up and down.
  dc->ellipse(platform::ui::Rect{x - 8, int(std::trunc(y - 8 * t)), x + 8, int(std::trunc(y + 8 * t))});
  update();
}

// With a null point, draws the origin, arrow and line as remembered, for a picture that lacks
// them. With a point, erases the old arrow and line, then draws and remembers the new ones; the
// origin is left alone because it does not move.
void LMView::DrawMoveArrow(CDC* dc, const QPoint* point) {
  dc->selectPen(Pen{platform::ui::PS_SOLID, 2, 0xFFFFFF});
  dc->selectBrush(platform::ui::Brush::stock(platform::ui::NULL_BRUSH));
  dc->setROP2(platform::ui::R2_XORPEN);
  const auto drawArrow = [&] {
    const platform::ui::Point closed[4] = {arrow_[0], arrow_[1], arrow_[2], arrow_[0]};
    dc->polyline(closed, 4);
  };
  const auto drawLine = [&] { polyline(dc, {gdiPoint(pressPoint_), gdiPoint(lastPoint_)}); };
  if (!point) {
    DrawMoveOrigin(dc);
    drawArrow();
    drawLine();
    update();
    return;
  }
  const QPoint v((pressPoint_.x() - point->x()) / 2, (pressPoint_.y() - point->y()) / 2);
  // Halving drops the fraction, so a pointer within one pixel of the press point counts as no
  // movement. The arrow is erased and its points are gathered on the press point.
  if (v.isNull()) {
    drawArrow();
    drawLine();
    arrow_[0] = arrow_[1] = arrow_[2] = gdiPoint(pressPoint_);
    lastPoint_ = pressPoint_;
    update();
    return;
  }
  // The vertical part is negated because screen rows grow downwards while the angle is counted
  // upwards.
  const double a = std::atan2(-double(v.y()), double(v.x()));
  const double c = std::cos(a), s = std::sin(a);
  const double t = mapWindow_ ? mapWindow_->GetViewPoint()->sinTilt : 1.0;
  const int x = point->x(), y = point->y();
  // The tip is at the pointer and the two back corners lie 18 pixels towards the press point and 7
  // to each side, with heights scaled by the tilt. Press at (100,100), pointer at (60,100), no
  // flattening: (60,100), (78,93) and (78,107).
  const platform::ui::Point next[3] = {
      {x, y},
      {x - int(std::trunc(7 * s - 18 * c)), y - int(std::trunc((7 * c + 18 * s) * t))},
      {x + int(std::trunc(18 * c + 7 * s)), y - int(std::trunc((18 * s - 7 * c) * t))}};
  // The order matters: the old arrow is erased before arrow_ is overwritten, and the old line
  // before lastPoint_ is.
  drawArrow();
  std::copy(std::begin(next), std::end(next), arrow_);
  drawArrow();
  drawLine();
  // The line ends at the middle of the arrow's back edge, (78,100) in that example, so it does not
  // run through the head.
  lastPoint_ = QPoint((next[1].x + next[2].x) / 2, (next[1].y + next[2].y) / 2);
  drawLine();
  update();
}

// --- Modes, cursor, marks ---

void LMView::SetMode(MapViewMode mode) {
  mode_ = mode;
  ChangeCursor(mode, false);
}

void LMView::ChangeCursor(MapViewMode mode, bool) {
  const QCursor arrow = busy_ ? QCursor(Qt::WaitCursor) : QCursor(Qt::ArrowCursor);
  const auto tool = [&](int normal, int busyId) {
    // While a key is held, the drag tools show the plain or waiting arrow instead of their own
    // cursor.
    return pushedKey_ ? arrow : viewCursor(busy_ ? busyId : normal);
  };
  QCursor cursor = arrow;
  switch (mode) {
    case MapViewMode::Moving:
      // The arrow drawn on the map stands in for the pointer here.
      cursor = pushedKey_ ? arrow : QCursor(Qt::BlankCursor);
      break;
    case MapViewMode::Zoom:
      cursor = viewCursor(busy_ ? IDC_ZOOM_BUSY : IDC_ZOOM);
      break;
    case MapViewMode::ZoomInDrag:
    case MapViewMode::ZoomInRepeat:
      cursor = tool(IDC_ZOOM_IN, IDC_ZOOM_IN_BUSY);
      break;
    case MapViewMode::ZoomOutDrag:
    case MapViewMode::ZoomOutRepeat:
      cursor = tool(IDC_ZOOM_OUT, IDC_ZOOM_OUT_BUSY);
      break;
    case MapViewMode::Reserve:
      cursor = viewCursor(meshToolDown_ ? IDC_RESERVE_PRESSED : IDC_RESERVE);
      break;
    case MapViewMode::Erase:
      cursor = viewCursor(meshToolDown_ ? IDC_ERASE_PRESSED : IDC_ERASE);
      break;
    default:
      break;
  }
  // The view's own cursor: Qt shows it whenever the pointer is over the view.
  setCursor(cursor);
}

void LMView::SetWait(bool busy) {
  busy_ = busy;
  ChangeCursor(mode_, false);
}

// A position gives a mark there, and a null one gives a mark at the centre. The icon is
// independent of show, so it can appear without a cross.
void LMView::SetMark(int show, const MapCoord* position, const QImage& icon) {
  positionMark_ = show && position;
  centreMark_ = show && !position;
  markIcon_ = icon;
  // With nothing to show, the flags are already cleared and no new period is started.
  if (!show && icon.isNull()) return;
  if (position) markPosition_ = *position;
  markTimer_.start(kMarkPeriod, this);
}

void LMView::OnPointCentering() { DrawMap(centringPosition_, 0.0, 0); }

// An error code ends in closing the program, while lack of memory or resources closes only this
// map; other messages are ignored.
void LMView::ErrorHandler(unsigned messageId, char letter, unsigned code) {
  QString text;
  bool closeProgram = false;
  if (messageId == IDS_NO_MEMORY || messageId == IDS_NO_RESOURCES) {
    text = viewString(messageId);
  } else if (messageId == IDS_ERROR_CODE) {
    text = errorCodeText(letter, code);
    closeProgram = true;
  } else {
    return;
  }
  // The map may close while the message is up (its disc taken out meanwhile), and the view then
  // leaves the main window and its document goes.
  const QPointer<QWidget> top = window();
  // Fetched before the message box, whose event loop can run other work, so the queued call needs
  // nothing from the view.
  MapDocImpl* document = &document_;
  OrliqueApp* app = &document_.app();
  platform::ui::messageBox(this, text, viewString(IDS_ERROR_CAPTION), platform::ui::MB_ICONEXCLAMATION);
  if (!top) return;
  if (closeProgram) {
    // Queued, so the window closes from the event loop and not while this handler is still on the
    // stack.
    QMetaObject::invokeMethod(
        top, [top] { top->close(); }, Qt::QueuedConnection);
  } else if (!retired_) {
    QMetaObject::invokeMethod(
        top, [app, document] { app->mapTemplate().closeDocument(document); }, Qt::QueuedConnection);
  }
}

// --- Map operations of the base ---

void LMView::DrawMap(const MapCoord& position, double scale, int showMark, bool, const QImage& icon) {
  // The pop-up names what lay under the pointer before the map moved.
  EraseLightWeight();
  // Until the map window is ready, the position and scale are only remembered; a later request
  // replaces an earlier one.
  if (!mapWindowReady_) {
    pendingPosition_ = true;
    pendingCentre_ = position;
    pendingScale_ = scale;
    return;
  }
  SetMark(showMark, &position, icon);
}

void LMView::DrawMap(const MapRectangle& rect, int, int, int showMark) {
  EraseLightWeight();
  const MapCoord centre{rect.centerX, rect.centerY};
  SetMark(showMark, &centre);
}

// Returns false only when there is no ready map window; an unchanged rectangle counts as success
// and is not set again.
bool LMView::VisibleRectUpdated(const QRect& rect) {
  if (!mapWindowReady_ || !mapWindow_) return false;
  pictora::Rect current;
  mapWindow_->GetVisibleRect(&current);
  // QRect's right and bottom are the last pixels inside, hence the 1: a rectangle at 0 with width
  // 100 has right() 99 and is passed on as 100.
  const pictora::Rect wanted{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
  if (current == wanted) return true;
  mapWindow_->SetVisibleRect(&wanted);
  return true;
}

void LMView::SetCoordinateToStatusBar(QPoint point) {
  MapCoord position;
  Point2MapCoord(point, &position);
  // The message carries the address of a local, so the receiver has to use it before returning and
  // must not keep it.
  platform::ui::sendMessage(window(), UM_SHOW_POSITION, 0, reinterpret_cast<platform::ui::LPARAM>(&position));
}

void LMView::Point2MapCoord(QPoint point, MapCoord* out) {
  if (mapWindow_) mapWindow_->Point2MapCoord(pictora::Point{point.x(), point.y()}, out);
}

// Without a map window, the caller's value is left as it was.
void LMView::MapCoord2Point(const MapCoord& position, QPoint* out) {
  if (!mapWindow_) return;
  pictora::Point p;
  mapWindow_->MapCoord2Point(&position, &p);
  *out = QPoint(p.x, p.y);
}

void LMView::StopMove() {
  if (timerMovement_) moveTimer_.stop();
  moving_ = false;
}

void LMView::ZoomMapByRatio(double, std::uint32_t, MapCoord* centre, bool) {
  EraseLightWeight();
  // The mark shows only while a key is held; a null centre puts it in the middle of the view.
  SetMark(pushedKey_ != 0, centre);
}

void LMView::MoveMap(QPoint, std::uint32_t) {
  EraseLightWeight();
  SetMark(pushedKey_ != 0, nullptr);
  moving_ = true;
}

// --- Zoom requests ---

bool LMView::OnZoom(unsigned code, double scale) {
  // Slider requests start only from these two modes, so a drag or another tool in progress is not
  // interrupted.
  const bool idle = mode_ == MapViewMode::Scroll || mode_ == MapViewMode::Zoom;
  switch (code) {
    case kZoomToFinest:
    case kZoomJump:
    case kZoomToWidest:
      if (idle) {
        // Saved only when leaving an idle mode, so kZoomEnd has a mode to return to that is not
        // itself a slider mode.
        savedMode_ = mode_;
        SetMode(MapViewMode::SliderJump);
        ZoomMapByScale(scale, true);
      }
      break;
    case kZoomStepIn:
    case kZoomStepOut:
      if (idle) {
        savedMode_ = mode_;
        SetMode(MapViewMode::SliderStep);
        ZoomMapByScale(scale, true);
      } else if (mode_ == MapViewMode::SliderStep) {
        // The only way to a false result: a repeated step that ZoomMapByScale did not accept.
        if (!ZoomMapByScale(scale, false)) return false;
      }
      break;
    case kZoomTrack:
      if (idle) {
        savedMode_ = mode_;
        SetMode(MapViewMode::SliderTrack);
        ZoomMapByScale(scale, false);
      } else if (mode_ == MapViewMode::SliderJump) {
        // A jump that turns into a drag keeps the savedMode_ of the jump.
        SetMode(MapViewMode::SliderTrack);
        ZoomMapByScale(scale, false);
      } else if (mode_ == MapViewMode::SliderTrack) {
        ZoomMapByScale(scale, false);
      }
      break;
    case kZoomEnd:
      if (mode_ == MapViewMode::SliderTrack || mode_ == MapViewMode::SliderJump ||
          mode_ == MapViewMode::SliderStep) {
        ZoomMapByScale(scale, true);
        SetMode(savedMode_);
      }
      break;
    default:
      break;
  }
  return true;
}

// Plays a whole slider gesture, a jump and its end, so the mode goes out and back. The scale is
// taken once, so both halves aim at the same value even if the first changes the current scale.
void LMView::OnZoomIn() {
  const double s = NextScaleIn();
  OnZoom(kZoomJump, s);
  UpdateZoomControls(s);
  OnZoom(kZoomEnd, s);
  UpdateZoomControls(s);
}

void LMView::OnZoomOut() {
  const double s = NextScaleOut();
  OnZoom(kZoomJump, s);
  UpdateZoomControls(s);
  OnZoom(kZoomEnd, s);
  UpdateZoomControls(s);
}

// --- Automation ---

bool LMView::mainWindowIsModal() const { return QApplication::activeModalWidget() != nullptr; }

void LMView::AutomationSetScale(double scale) {
  // Automation requests are dropped while a modal dialog is up.
  if (mainWindowIsModal()) return;
  // Automation may send any double: only 0 (keep the scale) and finite positive scales mean
  // something to the view.
  if (!(scale == 0.0 || isUsableScale(scale))) return;
  // Passing the drawn centre back keeps the place and changes only the scale.
  DrawMap(MapCoord{mapState_.drawnRect.centerX, mapState_.drawnRect.centerY}, scale, 0);
}

void LMView::AutomationMoveTo(long latitude, long longitude) {
  if (mainWindowIsModal()) return;
  // The arguments come latitude first, but a MapCoord takes x, the longitude, first.
  DrawMap(MapCoord{automationToMap(longitude), automationToMap(latitude)}, 0.0, 0);
}

bool LMView::AutomationMoveToEx(long latitude, long longitude, double scale, bool showMark,
                                const QString& iconFile) {
  if (mainWindowIsModal()) return false;
  const MapCoord position{automationToMap(longitude), automationToMap(latitude)};
  // Zero for both is refused. One millisecond already makes 3 units, so positions right beside it
  // pass.
  if (position.x == 0 && position.y == 0) return false;
  QImage icon;
  if (!iconFile.isEmpty()) icon = loadMarkIcon(iconFile);
  // An unusable scale becomes 0 and keeps the current one, so the move still takes place;
  // AutomationSetScale drops such a request instead.
  DrawMap(position, isUsableScale(scale) ? scale : 0.0, showMark ? 1 : 0, true, icon);
  return true;
}

platform::ui::LRESULT LMView::handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                            platform::ui::LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (loWord(wParam) == ID_ZOOM_IN) OnZoomIn();
      if (loWord(wParam) == ID_ZOOM_OUT) OnZoomOut();
      return 0;
    case WM_MOUSEWHEEL:
      // The turn is in the upper half of wParam and is signed: 0xFF88 there means -120, a notch
      // towards the user.
      OnMouseWheel(hiWordSigned(wParam));
      return 0;
    case UM_KEY_DBLCLK:
      OnKeyDblClk(int(wParam));
      return 0;
    default:
      return ZoomView::handleMessage(message, wParam, lParam);
  }
}

// Shares the handler of WM_MOUSEWHEEL, so both routes zoom alike.
void LMView::wheelTurned(int delta) { OnMouseWheel(delta); }

}  // namespace orlique
