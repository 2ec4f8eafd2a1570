/*
 * Turns scroll notifications of the slider and buttons into zoom requests and keeps both controls
 * in step with the current scale. A WM_VSCROLL goes from handleMessage to OnVScroll, which picks a
 * scale and a code, then through RequestZoom to the overridable OnZoom, whose answer decides which
 * scale the controls show. The ladder has to be set first: on an empty one OnVScroll and
 * UpdateZoomControls do nothing.
 */
#include "zoom_view.h"

#include <QApplication>
#include <cmath>
#include <cstdlib>

#include "view_messages.h"
#include "zoom_controls.h"

namespace orlique {
namespace {
int beeps = 0;
}

void messageBeep() {
  ++beeps;
  QApplication::beep();
}
int messageBeepCount() { return beeps; }

unsigned ZoomView::lastZoomCode_ = 0;

ZoomView::ZoomView(QWidget* parent) : MessageTarget<QWidget>(parent) {
  slider_ = new LMSliderCtrl(this);
  buttons_ = new LMZoomBtnCtrl(this);
  buttons_->SetRepeat(1, QSize(0, 10));
}

ZoomView::~ZoomView() = default;

void ZoomView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int cx = width(), cy = height();
  slider_->setGeometry(cx - kStripWidth, 0, kStripWidth, std::max(0, cy - kButtonsHeight));
  buttons_->setGeometry(cx - kStripWidth, cy - kButtonsHeight, kStripWidth, kButtonsHeight);
  slider_->show();
  buttons_->show();
}

void ZoomView::SetScaleLevels(int count, const double* levels, double stepOutRatio, double stepInRatio) {
  ladder_.setLevels(levels, count, stepOutRatio, stepInRatio);
  SetupZoomControls();
}

void ZoomView::SetupZoomControls() {
  if (ladder_.empty()) return;
  const std::vector<int>& q = ladder_.levelPositions();
  // The slider and scroll bar hold ladder positions negated, which puts the widest level at the
  // top: positions 40, 25, 10 give a slider range of -40 to -10 with one tick at -25, and a button
  // range of 10 to 40.
  slider_->setRange(-q.front(), -q.back());
  slider_->clearTicks();
  for (std::size_t i = 1; i + 1 < q.size(); ++i) slider_->addTick(-q[i]);
  buttons_->SetRange(q.back(), q.front());
  scrollMin_ = -q.front();
  scrollMax_ = -q.back();
}

void ZoomView::UpdateZoomControls(double scale) {
  if (ladder_.empty() || !isUsableScale(scale)) return;
  currentScale_ = scale;
  const int n = ladder_.positionOf(scale);
  slider_->SetPos(-n);
  buttons_->SetPos(n);
  scrollPos_ = -n;
}

// A refusal moves the controls back to the current scale, so a dragged thumb does not stay at a
// scale that was turned down.
void ZoomView::RequestZoom(unsigned code, double scale) {
  const double clamped = ladder_.clamp(scale);
  if (OnZoom(code, clamped))
    UpdateZoomControls(clamped);
  else
    UpdateZoomControls(currentScale_);
}

// Changes currentScale_ alone; the controls and scroll position follow at the next
// UpdateZoomControls.
double ZoomView::NextScaleIn() {
  bool atEnd = false;
  currentScale_ = ladder_.nextScaleIn(currentScale_, &atEnd);
  if (atEnd) messageBeep();
  return currentScale_;
}

double ZoomView::NextScaleOut() {
  bool atEnd = false;
  currentScale_ = ladder_.nextScaleOut(currentScale_, &atEnd);
  if (atEnd) messageBeep();
  return currentScale_;
}

bool ZoomView::OnZoom(unsigned, double) { return true; }

void ZoomView::OnVScroll(int code, int position, QWidget*) {
  if (ladder_.empty()) return;
  double scale = currentScale_;
  unsigned zoom = 0;
  switch (code) {
    case SB_LINEUP:
      return wheelTurned(120);
    case SB_LINEDOWN:
      return wheelTurned(-120);
    case SB_PAGEUP:
      return wheelTurned(240);
    case SB_PAGEDOWN:
      return wheelTurned(-240);
    case SB_THUMBPOSITION: {
      // Tracking has already requested the scale under the thumb, so a position after it is
      // dropped until another code, such as kZoomEnd, replaces kZoomTrack.
      if (lastZoomCode_ == kZoomTrack) return;
      int minimum = 0, maximum = 0;
      buttons_->GetRange(&minimum, &maximum);
      // A button step at an end the slider already shows goes nowhere.
      if (position == std::abs(slider_->pos()) && (position == minimum || position == maximum)) return;
      // The position gives only the direction; the step is a ratio: at scale 1000 with a step-out
      // ratio of 2, 2000 is requested, before clamping.
      if (ladder_.scaleAt(position) > currentScale_) {
        scale = currentScale_ * ladder_.stepOutRatio();
        zoom = kZoomStepOut;
      } else {
        scale = currentScale_ * ladder_.stepInRatio();
        zoom = kZoomStepIn;
      }
      break;
    }
    case SB_THUMBTRACK:
      scale = ladder_.scaleAt(position);
      zoom = kZoomTrack;
      break;
    case SB_TOP:
      scale = ladder_.level(0);
      zoom = kZoomToWidest;
      break;
    case SB_BOTTOM:
      scale = ladder_.level(ladder_.count() - 1);
      zoom = kZoomToFinest;
      break;
    case SB_ENDSCROLL:
      if (lastZoomCode_ == kZoomEnd) return;
      zoom = kZoomEnd;
      break;
    default:
      UpdateZoomControls(currentScale_);
      return;
  }
  RequestZoom(zoom, scale);
  // Set after the request, so during OnZoom lastZoomCode() still gives the previous code.
  lastZoomCode_ = zoom;
}

platform::ui::LRESULT ZoomView::handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                              platform::ui::LPARAM lParam) {
  if (message == WM_VSCROLL)
    OnVScroll(loWord(wParam), hiWordSigned(wParam), reinterpret_cast<QWidget*>(lParam));
  return 0;
}

}  // namespace orlique
