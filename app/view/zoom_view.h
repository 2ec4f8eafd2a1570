#pragma once
// The lowest layer of the map view: the zoom slider and the zoom buttons along its right edge, and
// the ladder of scale levels they step along. Their notifications become zoom requests
// (OnZoom) that the layers above carry out; the controls then show the scale that was asked for.

#include <QWidget>

#include "platform/ui/messages.h"
#include "scale_ladder.h"

namespace orlique {

class LMSliderCtrl;
class LMZoomBtnCtrl;

// Zoom request codes (the scroll codes that lead to them).
enum ZoomCode : unsigned {
  kZoomToFinest = 0,  // SB_BOTTOM
  kZoomStepIn = 1,
  kZoomStepOut = 2,
  kZoomJump = 3,      // one ladder level, from the zoom commands
  kZoomTrack = 4,     // thumb tracking
  kZoomEnd = 5,       // the end of a slider or button action
  kZoomToWidest = 6,  // SB_TOP
};

// A beep of the system's default sound; tests count them.
void messageBeep();
int messageBeepCount();

class ZoomView : public platform::ui::MessageTarget<QWidget> {
 public:
  static constexpr int kStripWidth = 21;
  static constexpr int kButtonsHeight = 33;

  explicit ZoomView(QWidget* parent);
  ~ZoomView() override;

  // The ladder (widest level first) and the ratios of one step out and in.
  void SetScaleLevels(int count, const double* levels, double stepOutRatio, double stepInRatio);
  // Makes `scale` current and moves the controls to it; nothing without a ladder or for a scale
  // that is not a finite positive number.
  void UpdateZoomControls(double scale);
  // Clamps into the ladder and asks OnZoom; the controls show the clamped scale when it agreed.
  void RequestZoom(unsigned code, double scale);
  // One ladder level finer or wider, made current; at an end a beep and the current scale.
  double NextScaleIn();
  double NextScaleOut();

  virtual bool OnZoom(unsigned code, double scale);
  // Every WM_VSCROLL of the view: from the slider, the buttons or the scroll keys.
  void OnVScroll(int code, int position, QWidget* control);

  const ScaleLadder& ladder() const { return ladder_; }
  double currentScale() const { return currentScale_; }
  LMSliderCtrl* slider() const { return slider_; }
  LMZoomBtnCtrl* zoomButtons() const { return buttons_; }
  // The hidden scroll bar's range and position.
  int scrollMinimum() const { return scrollMin_; }
  int scrollMaximum() const { return scrollMax_; }
  int scrollPosition() const { return scrollPos_; }
  static unsigned lastZoomCode() { return lastZoomCode_; }

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // A wheel turn of `delta` (120 a notch) that the scroll keys ask for.
  virtual void wheelTurned(int delta) { (void)delta; }

 private:
  void SetupZoomControls();

  LMSliderCtrl* slider_ = nullptr;
  LMZoomBtnCtrl* buttons_ = nullptr;
  ScaleLadder ladder_;
  double currentScale_ = 0.0;
  int scrollMin_ = 0, scrollMax_ = 0, scrollPos_ = 0;
  static unsigned lastZoomCode_;
};

}  // namespace orlique
