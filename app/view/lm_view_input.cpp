// The map view's input: mouse, keys, wheel and timers as a state machine over the view's mode.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <set>

#include "application/library_services.h"
#include "document/map_doc_impl.h"
#include "document/map_frame.h"
#include "frame/frame_messages.h"
#include "frame/main_frame.h"
#include "lm_view.h"
#include "selection/map_select_manager_impl.h"
#include "view_messages.h"

namespace orlique {
namespace {

using platform::ui::Pen;

// Distances between window points, in 64 bits so that no pair of points can overflow them.
struct Delta {
  // The differences may be negative; callers that need only a distance take the square or the
  // absolute value.
  std::int64_t x, y;
  Delta(QPoint to, QPoint from) : x(std::int64_t(to.x()) - from.x()), y(std::int64_t(to.y()) - from.y()) {}
  // The radii are given squared, so no root is taken. With kClickRadius2 = 400, an offset of (12,
  // 16) gives 144 + 256 = 400, which is not below the limit and so counts as a drag, while (12,
  // 15) gives 369 and is a click.
  std::int64_t squared() const { return x * x + y * y; }
};

// The arrow keys held down, as the view saw them pressed and released. A key that comes up
// while another window has the focus is never seen to: the set is emptied whenever the view
// loses the focus or cancels.
std::set<int>& heldArrowKeys() {
  // Function-local and static: it is built on first use and shared by all views of the program, so
  // a press seen by one view is also known to another.
  static std::set<int> keys;
  return keys;
}
// The pending double press of an arrow key, shared by every view.
QTimer*& doublePressTimer() {
  // A reference to the pointer goes out, so that IsDoubleClick can fill it in and the timer's
  // destroyed handler can set it back to null.
  static QTimer* timer = nullptr;
  return timer;
}
// The arrow key whose second press would count as double; 0 when there is none, since no arrow key
// has the code 0.
int lastArrowPress = 0;

// Turns a Qt key into the view's own key code. 0 stands for a key the view does not handle, and
// the key events then go to the base class.
int virtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    default:
      return 0;
  }
}
// Relies on the four arrow codes being consecutive, 37 to 40.
bool isArrow(int key) { return key >= VK_LEFT && key <= VK_DOWN; }

// Sorts the corners so that a drag in any direction gives a proper rectangle: (50, 80) and (20,
// 100) become left 20, top 80, right 50, bottom 100.
platform::ui::Rect bandRect(QPoint a, QPoint b) {
  return platform::ui::Rect{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                            std::max(a.y(), b.y())};
}

// A second press of the same arrow key while the double-press timer runs.
bool IsDoubleClick(int key, bool repeated, QWidget* mainWindow) {
  QTimer*& timer = doublePressTimer();
  // Auto-repeat means that the key is being held. Forgetting the press keeps the next real press
  // from being paired with it.
  if (repeated) {
    if (timer) timer->stop();
    lastArrowPress = 0;
    return false;
  }
  bool result = false;
  if (timer && timer->isActive() && lastArrowPress == key) {
    timer->stop();
    result = true;
  } else {
    lastArrowPress = key;
  }
  if (!timer) {
    // The timer belongs to the main window and is deleted with it. The destroyed handler then
    // clears the shared pointer, so the next press creates a new timer instead of using a dead
    // one.
    timer = new QTimer(mainWindow ? static_cast<QObject*>(mainWindow) : QCoreApplication::instance());
    timer->setSingleShot(true);
    QObject::connect(timer, &QObject::destroyed, [] { doublePressTimer() = nullptr; });
  }
  // The wait starts again after a double press too, with the same key remembered, so a third quick
  // press is also reported as double.
  timer->start(QApplication::doubleClickInterval());
  return result;
}

}  // namespace

// The last point a mouse event reported, not a fresh query of the pointer. The mouse handlers
// therefore store hoverPoint_ before they do anything else, and the timers work with that value.
QPoint LMView::cursorPosition() const { return hoverPoint_; }

// Starting a QBasicTimer that is already running begins its period anew. The hover delay depends
// on this: each move puts the tick off again.
void LMView::startTimer(QBasicTimer& timer, int period) { timer.start(period, const_cast<LMView*>(this)); }

int LMView::GetCurrentPushedArrowKey() const {
  QWidget* focus = QApplication::focusWidget();
  // Keys count only while the focus is on the view or one of its children; otherwise the answer is
  // 0, whatever the set holds.
  if (!focus || (focus != this && !isAncestorOf(focus))) return 0;
  // With several arrows held, this fixed order decides and not the order in which they were
  // pressed: left, right, up, down.
  for (int key : {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN})
    if (heldArrowKeys().count(key)) return key;
  return 0;
}

// --- Qt events to the handlers ---

void LMView::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  hoverPoint_ = point;
  if (event->button() == Qt::LeftButton) OnLButtonDown(point);
  if (event->button() == Qt::RightButton) OnRButtonDown(point);
  if (event->button() == Qt::MiddleButton) OnMButtonDown();
}

void LMView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  hoverPoint_ = point;
  if (event->button() == Qt::LeftButton) OnLButtonUp(point);
  if (event->button() == Qt::RightButton) OnRButtonUp(point);
}

void LMView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  hoverPoint_ = point;
  if (event->button() == Qt::LeftButton) OnLButtonDblClk(point);
  // Qt reports the second of two quick presses as a double click instead of a press. Passing it on
  // as a press lets rapid right clicks each zoom out.
  if (event->button() == Qt::RightButton && mode_ == MapViewMode::Zoom) OnRButtonDown(point);
}

void LMView::mouseMoveEvent(QMouseEvent* event) { OnMouseMove(event->position().toPoint()); }

void LMView::wheelEvent(QWheelEvent* event) {
  OnMouseWheel(event->angleDelta().y());
  event->accept();
}

void LMView::keyPressEvent(QKeyEvent* event) {
  const int key = virtualKey(event->key());
  if (!key) return ZoomView::keyPressEvent(event);
  if (isArrow(key)) {
    // Recorded before the double-press test, so the key counts as held whichever way the press is
    // then handled.
    heldArrowKeys().insert(key);
    if (IsDoubleClick(key, event->isAutoRepeat(), window())) {
      // The second press goes out as a message and skips OnKeyDown, so that one press does not
      // start two actions.
      platform::ui::sendMessage(this, UM_KEY_DBLCLK, WPARAM(key), 0);
      return;
    }
  }
  OnKeyDown(key, event->isAutoRepeat());
}

void LMView::keyReleaseEvent(QKeyEvent* event) {
  const int key = virtualKey(event->key());
  if (!key) return ZoomView::keyReleaseEvent(event);
  // Qt sends releases for auto-repeat as well. Acting on them would take a held key out of the set
  // and stop the movement.
  if (event->isAutoRepeat()) return;
  // Must come before OnKeyUp, which asks which arrows are still held and would otherwise find this
  // one.
  heldArrowKeys().erase(key);
  OnKeyUp(key);
}

void LMView::timerEvent(QTimerEvent* event) {
  if (event->timerId() == moveTimer_.timerId()) return OnTimer(kMoveTimer);
  if (event->timerId() == hoverTimer_.timerId()) return OnTimer(kHoverTimer);
  if (event->timerId() == markTimer_.timerId()) return OnTimer(kMarkTimer);
  ZoomView::timerEvent(event);
}

void LMView::focusOutEvent(QFocusEvent* event) {
  heldArrowKeys().clear();
  ZoomView::focusOutEvent(event);
  if (QApplication::focusWidget() != this) OnCancelMode();
}

void LMView::leaveEvent(QEvent* event) {
  // A pointer that has left the view is not resting on the map, nor naming what lies there.
  hoverTimer_.stop();
  EraseLightWeight();
  platform::ui::sendMessage(window(), UM_CLEAR_POSITION, 0, 0);
  ZoomView::leaveEvent(event);
}

// --- Buttons ---

void LMView::OnLButtonDown(QPoint point) {
  centreMark_ = false;
  switch (mode_) {
    case MapViewMode::Scroll:
      // A press alone does not move the map yet; OnMouseMove changes to Moving once the pointer
      // has gone far enough.
      SetMode(MapViewMode::ScrollPress);
      pressPoint_ = point;
      // Marks a press that belongs to the view. OnMouseMove treats moves as dragging only while it
      // is set, and the release handlers ignore a release without it unless the view is
      // cancelling.
      captured_ = true;
      break;
    case MapViewMode::Zoom:
      if (IsValidWindowPoint(point)) {
        SetMode(MapViewMode::ZoomInDrag);
        pressPoint_ = lastPoint_ = point;
        // The first tick comes after half a second, when holdCheck decides between a rubber band
        // and continuous zoom.
        startTimer(moveTimer_, kHoldPeriod);
        captured_ = true;
      } else {
        messageBeep();
      }
      break;
    case MapViewMode::Reserve:
    case MapViewMode::Erase:
      meshToolDown_ = true;
      ChangeCursor(mode_, false);
      // A QRect built from two points includes both, so a click at (100, 50) covers 99 to 101 by
      // 49 to 51, three pixels each way. Reserve selects and Erase deselects.
      SelectMesh(QRect(QPoint(point.x() - 1, point.y() - 1), QPoint(point.x() + 1, point.y() + 1)),
                 mode_ == MapViewMode::Reserve, 0);
      captured_ = true;
      break;
    default:
      break;
  }
}

void LMView::OnLButtonDblClk(QPoint point) {
  pressPoint_ = point;
  if (mode_ == MapViewMode::Scroll) {
    if (IsValidWindowPoint(point)) {
      // The map is centred on the release, in OnLButtonUp. The first click of the pair has already
      // gone through ScrollPress and back to Scroll, which is why the double click finds that mode
      // here.
      SetMode(MapViewMode::Centering);
      captured_ = true;
    } else {
      messageBeep();
    }
  } else if (mode_ == MapViewMode::Zoom) {
    OnLButtonDown(point);
  }
}

void LMView::OnRButtonDown(QPoint point) {
  centreMark_ = false;
  if (mode_ == MapViewMode::Zoom) {
    if (IsValidWindowPoint(point)) {
      SetMode(MapViewMode::ZoomOutDrag);
      pressPoint_ = lastPoint_ = point;
      startTimer(moveTimer_, kHoldPeriod);
      captured_ = true;
    } else {
      messageBeep();
    }
  } else if (mode_ == MapViewMode::Reserve || mode_ == MapViewMode::Erase) {
    SetMode(MapViewMode::Scroll);
    document_.libraries().setSelectMode(2);
  }
}

void LMView::OnMButtonDown() {
  const int mode = int(mode_);
  const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
  // The range 2 to 13 runs by enum value from Zoom to SliderStep, so renumbering MapViewMode
  // changes what this test covers.
  if (shift && ((mode >= 2 && mode <= 13) || mode_ == MapViewMode::ControlZoom)) return;
  // Queued so that the mode is toggled after this mouse event has been handled. The frame is the
  // context object, so the call is dropped if the frame is deleted first.
  if (auto* frame = dynamic_cast<MainFrame*>(window()))
    QMetaObject::invokeMethod(
        frame, [frame] { frame->toggleZoomMode(); }, Qt::QueuedConnection);
}

void LMView::zoomSteps(double ratio, std::uint32_t flags, QPoint at) {
  SetWait(true);
  MapCoord centre{};
  // The point is turned into a map coordinate before the zoom, because the zoom changes which
  // coordinate lies under it.
  Point2MapCoord(at, &centre);
  ZoomMapByRatio(ratio, flags, &centre, true);
  SetMode(MapViewMode::Zoom);
}

void LMView::OnLButtonUp(QPoint point) {
  if (!captured_ && !cancelling_) return;
  switch (mode_) {
    case MapViewMode::Moving:
      StopMove();
      RedrawMap(true);
      SetWait(false);
      SetMode(MapViewMode::Scroll);
      break;
    case MapViewMode::ZoomInDrag: {
      // Stopped before anything else, so that a late hold tick cannot turn the finished drag into
      // continuous zoom.
      moveTimer_.stop();
      const Delta d(point, pressPoint_);
      // Below 20 pixels the release is a click and zooms one step; 0.8 here and 1.25 for the right
      // button multiply to 1. A longer drag needs at least 2 pixels in both directions: (30, 1) is
      // neither click nor band and only beeps.
      if (d.squared() < kClickRadius2) {
        zoomSteps(0.8, 1, point);
      } else if (std::llabs(d.x) >= 2 && std::llabs(d.y) >= 2) {
        const QRect band = QRect(pressPoint_, point).normalized();
        const QRect client = clientRect();
        // The larger share wins, so that the whole band stays visible. A drag from (100, 100) to
        // (300, 200) in an 800 by 600 view gives 200/800 = 0.25 and 100/600 = 0.17, hence 0.25.
        // The 1 is taken off because the QRect counts both end points.
        const double ratio =
            std::max(double(band.width() - 1) / client.width(), double(band.height() - 1) / client.height());
        const QPoint centre((pressPoint_.x() + point.x()) / 2, (pressPoint_.y() + point.y()) / 2);
        AnimateRect(feedbackDC().get(), client,
                    QRect(pressPoint_, point).normalized().adjusted(0, 0, -1, -1));
        if (ratio == 1.0) {
          messageBeep();
          SetMode(MapViewMode::Zoom);
        } else {
          zoomSteps(ratio, 2, centre);
        }
      } else {
        messageBeep();
        SetMode(MapViewMode::Zoom);
      }
      break;
    }
    // Shift was let go while the button was down, so the release leads to Scroll and not back to
    // Zoom, and nothing is zoomed.
    case MapViewMode::ZoomInDragPaused:
    case MapViewMode::ZoomInRepeatPaused:
      SetMode(MapViewMode::Scroll);
      break;
    // The timer ticks have done the zooming already; the release only ends them.
    case MapViewMode::ZoomInRepeat:
      moveTimer_.stop();
      if (!IsValidWindowPoint(point)) messageBeep();
      SetMode(MapViewMode::Zoom);
      break;
    case MapViewMode::Reserve:
    case MapViewMode::Erase:
      meshToolDown_ = false;
      ChangeCursor(mode_, false);
      break;
    case MapViewMode::Centering:
      if (IsValidWindowPoint(point)) {
        // The place of the press is centred; the release point only decides whether the gesture is
        // accepted.
        Point2MapCoord(pressPoint_, &centringPosition_);
        OnPointCentering();
        SetMode(MapViewMode::Scroll);
      } else {
        messageBeep();
      }
      break;
    case MapViewMode::ScrollPress:
      SetMode(MapViewMode::Scroll);
      break;
    default:
      // A release that does not fit the mode leaves captured_ set, so a left release during a
      // right-button drag does not break that drag off.
      return;
  }
  captured_ = false;
}

void LMView::OnRButtonUp(QPoint point) {
  if (!captured_ && !cancelling_) return;
  switch (mode_) {
    case MapViewMode::ZoomOutDrag: {
      moveTimer_.stop();
      const Delta d(point, pressPoint_);
      if (d.squared() < kClickRadius2) {
        zoomSteps(1.25, 1, point);
      } else if (std::llabs(d.x) >= 2 && std::llabs(d.y) >= 2) {
        const QRect client = clientRect();
        if (mapWindow_) {
          ViewPoint* vp = mapWindow_->GetViewPoint();
          // The upper corners are kept from lying above the horizon line, the same limit
          // rubberBand applies to points that are not valid. QRect's right and bottom are the last
          // pixels inside, hence the 1 added: 800 for a view 800 wide.
          const int top = std::max(client.top(), int(vp->GetHorizontalLine()));
          const QPoint corners[4] = {{client.left(), top},
                                     {client.right() + 1, top},
                                     {client.right() + 1, client.bottom() + 1},
                                     {client.left(), client.bottom() + 1}};
          for (int i = 0; i < 4; ++i)
            vp->ReverseProjectMapCoord(pictora::Point{corners[i].x(), corners[i].y()}, zoomOutCorners_[i]);
          zoomOutFrame_ = true;
        }
        QRect band = QRect(pressPoint_, lastPoint_).normalized().adjusted(0, 0, -1, -1);
        int bw = band.width(), bh = band.height();
        // rubberBand puts lastPoint_ back on the press point when the band is too small, which
        // makes this rectangle empty. Leaving here avoids the divisions by zero below.
        if (bw <= 0 || bh <= 0) {
          messageBeep();
          SetMode(MapViewMode::Zoom);
          break;
        }
        // The reverse of zooming in: the present view is to fit inside the band. For a 200 by 100
        // band in an 800 by 600 view the factors are 4 and 6, and 6 is taken.
        const double ratio = std::max(double(client.width()) / bw, double(client.height()) / bh);
        const QPoint centre((pressPoint_.x() + point.x()) / 2, (pressPoint_.y() + point.y()) / 2);
        // Trims the band evenly on two sides to the shape of the view, for the animation only; the
        // ratio is already fixed. With 800 by 600, k is 0.75, and a 200 by 100 band loses trunc(50
        // / 1.5) = 33 on the left and right, leaving 134 by 100.
        const float k = float(client.height()) / float(client.width());
        if (float(bh) / float(bw) > k) {
          const int cut = int(std::trunc((bh - bw * k) * 0.5));
          band.adjust(0, cut, 0, -cut);
        } else if (float(bh) / float(bw) < k) {
          const int cut = int(std::trunc((bw * k - bh) / (2 * k)));
          band.adjust(cut, 0, -cut, 0);
        }
        AnimateRect(feedbackDC().get(), band, client);
        if (ratio == 1.0) {
          messageBeep();
          SetMode(MapViewMode::Zoom);
        } else {
          zoomSteps(ratio, 4, centre);
        }
      } else {
        messageBeep();
        SetMode(MapViewMode::Zoom);
      }
      break;
    }
    case MapViewMode::ZoomOutDragPaused:
    case MapViewMode::ZoomOutRepeatPaused:
      SetMode(MapViewMode::Scroll);
      break;
    case MapViewMode::ZoomOutRepeat:
      moveTimer_.stop();
      SetMode(MapViewMode::Zoom);
      break;
    case MapViewMode::Erase:
      break;
    default:
      return;
  }
  captured_ = false;
}

// --- Moving the mouse ---

void LMView::OnMouseMove(QPoint point) {
  hoverPoint_ = point;
  if (!captured_) {
    if (mode_ == MapViewMode::Scroll) {
      // Each move restarts the delay, so the tick comes only after the pointer has rested.
      // lastPoint_ lets OnTimer check that it is still in the same place.
      startTimer(hoverTimer_, kHoverPeriod);
      lastPoint_ = point;
    }
  } else {
    switch (mode_) {
      case MapViewMode::ScrollPress:
        // The integer division makes an offset of one pixel count as none. moveStep halves the
        // same way, so movement begins only when its first step is not zero.
        if ((point.x() - pressPoint_.x()) / 2 != 0 || (point.y() - pressPoint_.y()) / 2 != 0) {
          SetMode(MapViewMode::Moving);
          if (pushedKey_ == 0) {
            DrawMoveOrigin(feedbackDC().get());
            // The arrow starts out collapsed on the press point, before DrawMoveArrow first runs.
            // With an arrow key pushed, the key steers and no origin or arrow is drawn.
            lastPoint_ = pressPoint_;
            arrow_[0] = arrow_[1] = arrow_[2] = platform::ui::Point{pressPoint_.x(), pressPoint_.y()};
          }
          startMove();
          if (pushedKey_ == 0) DrawMoveArrow(feedbackDC().get(), &point);
        }
        break;
      case MapViewMode::Moving:
        startMove();
        if (pushedKey_ == 0) DrawMoveArrow(feedbackDC().get(), &point);
        break;
      case MapViewMode::ZoomInDrag:
      case MapViewMode::ZoomOutDrag:
        rubberBand(point);
        break;
      case MapViewMode::Reserve:
      case MapViewMode::Erase: {
        // Not under the selection palette.
        QWidget* palette = nullptr;
        // Climbs the parents to the nearest MapFrame that has a palette; without one the palette
        // stays null and the check below passes.
        for (QWidget* w = parentWidget(); w && !palette; w = w->parentWidget())
          if (auto* frame = dynamic_cast<MapFrame*>(w)) palette = frame->palette();
        // The palette has its own coordinates, so the point goes there by way of the screen.
        const bool overPalette = palette && palette->isVisible() &&
                                 palette->rect().contains(palette->mapFromGlobal(mapToGlobal(point)));
        if (clientRect().contains(point) && !overPalette) {
          // From the point to the right and upwards, these corners exactly.
          if (mode_ == MapViewMode::Reserve)
            SelectMesh(QRect(QPoint(point.x(), point.y()), QPoint(point.x() + 16, point.y() - 11)), true, 0);
          else
            SelectMesh(QRect(QPoint(point.x(), point.y()), QPoint(point.x() + 21, point.y() - 13)), false, 0);
        }
        break;
      }
      default:
        break;
    }
  }
  if (EraseLightWeight(&point)) EraseLightWeight();
  SetCoordinateToStatusBar(point);
}

void LMView::drawBand(CDC* dc, QPoint to) {
  dc->rectangle(bandRect(pressPoint_, to));
  // rubberBand reads this pixel back into checkColour_ and uses it to recognise a band that is
  // still on the picture.
  dc->setPixel(pressPoint_.x(), pressPoint_.y(), 0xFFFFFF);
}

void LMView::eraseBand(CDC* dc) {
  dc->selectPen(Pen::stock(platform::ui::WHITE_PEN));
  dc->selectBrush(platform::ui::Brush::stock(platform::ui::NULL_BRUSH));
  dc->setROP2(platform::ui::R2_XORPEN);
  // Drawing the same rectangle again in exclusive-or mode restores the picture, so lastPoint_ must
  // still be the corner the band was last drawn to.
  drawBand(dc, lastPoint_);
  update();
}

void LMView::rubberBand(QPoint point) {
  // A point that is not valid is moved to the horizon line, so the band follows the pointer
  // sideways but goes no higher.
  if (!IsValidWindowPoint(point) && mapWindow_) point.setY(mapWindow_->GetViewPoint()->GetHorizontalLine());
  auto dc = feedbackDC();
  dc->selectPen(Pen::stock(platform::ui::WHITE_PEN));
  dc->selectBrush(platform::ui::Brush::stock(platform::ui::NULL_BRUSH));
  dc->setROP2(platform::ui::R2_XORPEN);
  const int w = width(), h = height();
  // Whenever a band is drawn, the four corner pixels of the view are set to 0 as a tag. If the
  // picture has been refreshed since, the tag and the band are both gone, and drawing the old band
  // again would add one instead of removing it.
  const platform::ui::COLORREF corners[4] = {dc->getPixel(0, 0), dc->getPixel(w - 1, 0),
                                             dc->getPixel(0, h - 1), dc->getPixel(w - 1, h - 1)};
  bool onScreen = false;
  bool allInvalid = true;
  for (platform::ui::COLORREF c : corners) {
    if (c == 0) onScreen = true;
    if (c != platform::ui::CLR_INVALID) allInvalid = false;
  }
  // When none of the corners can be read, the colour saved from the press point serves as the tag
  // instead.
  if (allInvalid && checkColour_ != -1 &&
      std::int64_t(dc->getPixel(pressPoint_.x(), pressPoint_.y())) == checkColour_)
    onScreen = true;
  if (onScreen) drawBand(dc.get(), lastPoint_);
  const Delta d(point, pressPoint_);
  // Within click distance, or with no width or height, no band is shown. lastPoint_ returns to the
  // press point and -1 says that no check colour is held.
  if (d.squared() < kClickRadius2 || d.x == 0 || d.y == 0) {
    lastPoint_ = pressPoint_;
    checkColour_ = -1;
  } else {
    drawBand(dc.get(), point);
    lastPoint_ = point;
    // The tag has to be plain black in the corners, so the exclusive-or mode ends before it is
    // written.
    dc->setROP2(platform::ui::R2_COPYPEN);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{w - 1, 0}, std::pair{0, h - 1}, std::pair{w - 1, h - 1}})
      dc->setPixel(x, y, 0);
    checkColour_ = dc->getPixel(pressPoint_.x(), pressPoint_.y());
  }
  update();
}

// --- Moving the map ---

void LMView::startMove() {
  // With timed movement, moveStep runs on the ticks and goes on while the pointer rests; without
  // it, each call makes a single step.
  if (timerMovement_)
    startTimer(moveTimer_, kRepeatPeriod);
  else
    moveStep();
}

void LMView::moveStep() {
  const QPoint cursor = cursorPosition();
  pictora::Point v;
  switch (pushedKey_) {
    case VK_LEFT:
      v = {-kKeyStep, 0};
      break;
    case VK_UP:
      v = {0, -kKeyStep};
      break;
    case VK_RIGHT:
      v = {kKeyStep, 0};
      break;
    case VK_DOWN:
      v = {0, kKeyStep};
      break;
    default:
      // Half the distance from the press point per step, so the map moves faster the further the
      // pointer is pulled. A press at (200, 200) and a pointer at (260, 180) give (30, -10).
      v = {(cursor.x() - pressPoint_.x()) / 2, (cursor.y() - pressPoint_.y()) / 2};
  }
  if (mapWindow_) mapWindow_->GetViewPoint()->RotateVector(v, pictora::Point{0, 0}, 0);
  MoveMap(QPoint(v.x, v.y), 1);
}

// --- Continuous zoom and the timers ---

void LMView::holdCheck(QPoint cursor) {
  // Within 10 pixels of the press the button is being held still and continuous zoom begins; (6,
  // 8) gives exactly 100 and is already a drag. Then the timer stops, as it would otherwise tick
  // again every half second.
  if (Delta(cursor, pressPoint_).squared() < kHoldRadius2) {
    SetMode(mode_ == MapViewMode::ZoomInDrag ? MapViewMode::ZoomInRepeat : MapViewMode::ZoomOutRepeat);
    startTimer(moveTimer_, kRepeatPeriod);
  } else {
    moveTimer_.stop();
  }
}

void LMView::zoomTick(double ratio, QPoint cursor) {
  MapCoord centre{};
  // Zoom driven by a key has no meaningful pointer, so it keeps the middle of the view; zoom
  // driven by the mouse is centred on the pointer.
  if (pushedKey_ != 0 && mapWindow_)
    mapWindow_->GetViewCenter(&centre);
  else
    Point2MapCoord(cursor, &centre);
  ZoomMapByRatio(ratio, 1, &centre, false);
}

void LMView::OnTimer(int id) {
  const QPoint cursor = cursorPosition();
  if (id == kHoverTimer) {
    // A QBasicTimer repeats until it is stopped, and the pop-up is to be tried once per rest.
    hoverTimer_.stop();
    if (cursor == lastPoint_ && !mainWindowIsModal()) OpenObject(cursor, true);
    return;
  }
  if (id == kMoveTimer) {
    switch (mode_) {
      case MapViewMode::Moving:
        moveStep();
        break;
      case MapViewMode::ZoomInDrag:
      case MapViewMode::ZoomOutDrag:
        holdCheck(cursor);
        break;
      case MapViewMode::ZoomInRepeat:
        // This step and the 1.111111 below multiply to almost exactly 1, so equal numbers of steps
        // in and out bring the scale back.
        zoomTick(0.9, cursor);
        break;
      case MapViewMode::ZoomOutRepeat:
        zoomTick(1.111111, cursor);
        break;
      case MapViewMode::ControlScroll:
      case MapViewMode::ControlZoom:
        break;
      default:
        // A mode without timed work stops a timer left running by an earlier one.
        moveTimer_.stop();
    }
    return;
  }
  if (id == kMarkTimer) {
    // While a key is pushed the mark stays. The timer runs on, so removal is tried again after the
    // next period.
    if (pushedKey_ != 0) return;
    markTimer_.stop();
    SetMark(0, nullptr);
    invalidateFront();
  }
}

// --- The wheel ---

void LMView::OnMouseWheel(int delta) {
  // One wheel notch is 120. A delta of 240 gives 1.3333332 squared, about 1.78; -120 gives 0.75;
  // finer wheels give fractions of a notch, and a delta of 0 gives a ratio of 1.
  const double notches = delta / 120.0;
  const double ratio = delta > 0 ? std::pow(1.3333332, notches) : std::pow(0.75, -notches);
  MapCoord centre{};
  if (mapWindow_) mapWindow_->GetViewCenter(&centre);
  // The pushed key makes the zoom show the centre mark.
  const int saved = pushedKey_;
  pushedKey_ = VK_DOWN;
  ZoomMapByRatio(ratio, 1, &centre, false);
  // Put back at once, since a key left here would steer moveStep and keep OnTimer from removing
  // the mark.
  pushedKey_ = saved;
}

// --- Keys ---

void LMView::OnKeyDown(int key, bool repeated) {
  if (repeated) return;
  if (key == VK_SHIFT) {
    switch (mode_) {
      case MapViewMode::Scroll:
        SetMode(MapViewMode::Zoom);
        break;
      case MapViewMode::ZoomInDragPaused:
      case MapViewMode::ZoomOutDragPaused: {
        // Resumes a drag that was paused by letting go of Shift. OnKeyUp erased the band and moves
        // were not followed meanwhile, so it is drawn anew to the present pointer, and the hold
        // delay starts over.
        lastPoint_ = cursorPosition();
        auto dc = feedbackDC();
        dc->selectPen(Pen::stock(platform::ui::WHITE_PEN));
        dc->selectBrush(platform::ui::Brush::stock(platform::ui::NULL_BRUSH));
        dc->setROP2(platform::ui::R2_XORPEN);
        drawBand(dc.get(), lastPoint_);
        update();
        SetMode(mode_ == MapViewMode::ZoomInDragPaused ? MapViewMode::ZoomInDrag : MapViewMode::ZoomOutDrag);
        startTimer(moveTimer_, kHoldPeriod);
        break;
      }
      case MapViewMode::SliderTrack:
      case MapViewMode::SliderJump:
      case MapViewMode::SliderStep:
        // The slider operation goes on in its own mode; only the saved mode follows the Shift key.
        savedMode_ = MapViewMode::Zoom;
        break;
      case MapViewMode::ControlScroll:
        SetMode(MapViewMode::ControlZoom);
        break;
      default:
        break;
    }
    return;
  }
  if (key == VK_CONTROL) {
    if (mode_ == MapViewMode::Zoom) SetMode(MapViewMode::ControlZoom);
    return;
  }
  if (!isArrow(key)) return;
  if (key == VK_UP || key == VK_DOWN) {
    // Up zooms out and Down zooms in. Pressing the opposite key during a continuous zoom turns it
    // round; the timer is already running and needs no start.
    if (mode_ == MapViewMode::ZoomInRepeat && key == VK_UP) {
      pushedKey_ = key;
      SetMode(MapViewMode::ZoomOutRepeat);
    } else if (mode_ == MapViewMode::ZoomOutRepeat && key == VK_DOWN) {
      pushedKey_ = key;
      SetMode(MapViewMode::ZoomInRepeat);
    } else if (mode_ == MapViewMode::Zoom) {
      pushedKey_ = key;
      SetMode(key == VK_UP ? MapViewMode::ZoomOutRepeat : MapViewMode::ZoomInRepeat);
      startTimer(moveTimer_, kRepeatPeriod);
    }
  }
  // Looks at the mode as the lines above have left it. A zoom begun there is now in a repeat mode
  // and falls to the default, so it is not started twice.
  switch (mode_) {
    case MapViewMode::Scroll:
      SetMode(MapViewMode::Moving);
      pushedKey_ = key;
      ChangeCursor(mode_, false);
      EraseLightWeight();
      startMove();
      break;
    case MapViewMode::Moving:
      pushedKey_ = key;
      // With timed movement the next tick picks up the new key; without it the step has to be made
      // here.
      if (!timerMovement_) moveStep();
      break;
    case MapViewMode::ControlScroll:
    case MapViewMode::ControlZoom:
      pushedKey_ = key;
      startTimer(moveTimer_, kRepeatPeriod);
      // OnKeyUp calls EndOperation once no arrow is held any more.
      StartOperation();
      break;
    default:
      break;
  }
}

void LMView::OnKeyUp(int key) {
  if (key == VK_SHIFT) {
    switch (mode_) {
      case MapViewMode::Zoom:
        // Letting go of Shift also ends a zoom mode that was switched on in the main frame, so
        // that the frame and the view agree.
        if (auto* frame = dynamic_cast<MainFrame*>(window()); frame && frame->zoomMode())
          frame->toggleZoomMode();
        SetMode(MapViewMode::Scroll);
        break;
      case MapViewMode::ZoomInDrag:
      case MapViewMode::ZoomOutDrag:
        // Done while lastPoint_ still names the drawn corner; the band does not stay on the
        // picture during the pause.
        eraseBand(feedbackDC().get());
        moveTimer_.stop();
        SetMode(mode_ == MapViewMode::ZoomInDrag ? MapViewMode::ZoomInDragPaused
                                                 : MapViewMode::ZoomOutDragPaused);
        break;
      case MapViewMode::ZoomInRepeat:
      case MapViewMode::ZoomOutRepeat:
        moveTimer_.stop();
        SetMode(mode_ == MapViewMode::ZoomInRepeat ? MapViewMode::ZoomInRepeatPaused
                                                   : MapViewMode::ZoomOutRepeatPaused);
        break;
      case MapViewMode::SliderTrack:
      case MapViewMode::SliderJump:
      case MapViewMode::SliderStep:
        savedMode_ = MapViewMode::Scroll;
        break;
      case MapViewMode::ControlZoom:
        SetMode(MapViewMode::ControlScroll);
        break;
      default:
        break;
    }
    return;
  }
  if (key == VK_CONTROL) {
    if (mode_ == MapViewMode::ControlZoom) {
      SetMode(MapViewMode::Zoom);
      pushedKey_ = 0;
    } else if (mode_ == MapViewMode::Reserve || mode_ == MapViewMode::Erase ||
               mode_ == MapViewMode::ControlScroll) {
      pushedKey_ = 0;
    }
    return;
  }
  if (!isArrow(key) || pushedKey_ == 0) return;
  if (key == VK_UP || key == VK_DOWN) {
    if (mode_ == MapViewMode::ZoomInRepeat && key == VK_DOWN) {
      // The other key is still held and takes over, so the zoom turns round instead of stopping.
      // When cancelling, the set is already empty and the zoom ends.
      if (heldArrowKeys().count(VK_UP)) {
        pushedKey_ = VK_UP;
        SetMode(MapViewMode::ZoomOutRepeat);
      } else {
        moveTimer_.stop();
        pushedKey_ = 0;
        SetMode(MapViewMode::Zoom);
      }
    } else if (mode_ == MapViewMode::ZoomOutRepeat && key == VK_UP) {
      if (heldArrowKeys().count(VK_DOWN)) {
        pushedKey_ = VK_DOWN;
        SetMode(MapViewMode::ZoomInRepeat);
      } else {
        moveTimer_.stop();
        pushedKey_ = 0;
        SetMode(MapViewMode::Zoom);
      }
    } else if (mode_ == MapViewMode::ZoomInRepeatPaused || mode_ == MapViewMode::ZoomOutRepeatPaused) {
      pushedKey_ = 0;
      SetMode(MapViewMode::Scroll);
    }
  }
  // Releasing an arrow that is not the steering one changes nothing. The zoom branches above end
  // here too, because they have set pushedKey_ to 0 or to the other key.
  if (key != pushedKey_) return;
  const int k = GetCurrentPushedArrowKey();
  switch (mode_) {
    case MapViewMode::Scroll:
    case MapViewMode::Moving:
      // 0 also comes back when the view has lost the focus, so the movement ends then as well;
      // otherwise the arrow still held takes over.
      if (k == 0) {
        StopMove();
        RedrawMap(true);
        pushedKey_ = 0;
        SetMode(MapViewMode::Scroll);
      } else {
        pushedKey_ = k;
        if (!timerMovement_) moveStep();
      }
      break;
    case MapViewMode::ControlScroll:
    case MapViewMode::ControlZoom:
      if (k == 0) {
        moveTimer_.stop();
        pushedKey_ = 0;
        EndOperation();
      } else {
        pushedKey_ = k;
      }
      break;
    default:
      break;
  }
}

void LMView::OnKeyDblClk(int key) {
  if (mode_ == MapViewMode::Scroll) {
    const int w = width(), h = height();
    pictora::Point v;
    switch (key) {
      case VK_LEFT:
        // A double press jumps half the view less one key step, so a strip of the old map stays in
        // sight: in a view 800 wide, 15 - 400 = -385 to the left.
        v = {kKeyStep - w / 2, 0};
        break;
      case VK_UP:
        v = {0, kKeyStep - h / 2};
        break;
      case VK_RIGHT:
        v = {w / 2 - kKeyStep, 0};
        break;
      case VK_DOWN:
        v = {0, h / 2 - kKeyStep};
        break;
    }
    if (v.x != 0 || v.y != 0) {
      if (mapWindow_) mapWindow_->GetViewPoint()->RotateVector(v, pictora::Point{0, 0}, 0);
      pushedKey_ = key;
      MoveMap(QPoint(v.x, v.y), 2);
      // The jump is followed by ordinary movement, which lasts until OnKeyUp sees the key
      // released.
      SetMode(MapViewMode::Moving);
      EraseLightWeight();
      if (timerMovement_) startTimer(moveTimer_, kRepeatPeriod);
    }
  } else if (mode_ == MapViewMode::Zoom) {
    if (key == VK_DOWN) {
      // One zoom step goes through the menu command, then continuous zoom carries on for as long
      // as the key is held.
      platform::ui::sendMessage(this, WM_COMMAND, WPARAM(ID_ZOOM_IN), 0);
      SetMode(MapViewMode::ZoomInRepeat);
      startTimer(moveTimer_, kRepeatPeriod);
    } else if (key == VK_UP) {
      platform::ui::sendMessage(this, WM_COMMAND, WPARAM(ID_ZOOM_OUT), 0);
      SetMode(MapViewMode::ZoomOutRepeat);
      startTimer(moveTimer_, kRepeatPeriod);
    }
  }
  // Set in every mode, since OnKeyUp ignores an arrow's release while pushedKey_ is 0.
  pushedKey_ = key;
}

// --- Cancel ---

void LMView::OnCancelMode() {
  // Lets the release handlers below run even if no press was captured.
  cancelling_ = true;
  // Emptied before OnKeyUp, which would otherwise hand the movement to another arrow still in the
  // set instead of ending it.
  heldArrowKeys().clear();
  if (pushedKey_ != 0) {
    OnKeyUp(pushedKey_);
  } else {
    // Without a pushed key, a button that is really down is ended through the ordinary release
    // handlers, at the last known pointer position.
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    const QPoint cursor = cursorPosition();
    if ((buttons & Qt::LeftButton) && mode_ != MapViewMode::Reserve && mode_ != MapViewMode::Erase)
      OnLButtonUp(cursor);
    if (buttons & Qt::RightButton) OnRButtonUp(cursor);
  }
  if (mode_ == MapViewMode::Reserve || mode_ == MapViewMode::Erase || mode_ == MapViewMode::ControlScroll ||
      mode_ == MapViewMode::ControlZoom) {
    OnKeyUp(VK_CONTROL);
    // Focus gone to another program: the tool stays. Focus on the palette (its buttons and
    // pages): the user is choosing there, the tool stays too.
    QWidget* focus = QApplication::focusWidget();
    QWidget* palette = document_.libraries().selection().GetHomeDialog();
    if (focus && !(palette && (palette == focus || palette->isAncestorOf(focus)))) {
      SetMode(MapViewMode::Scroll);
      document_.libraries().setSelectMode(2);
    }
  }
  cancelling_ = false;
}

}  // namespace orlique
