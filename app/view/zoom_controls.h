#pragma once
// The translucent zoom controls along the right edge of a map view: the zoom slider and the pair
// of zoom buttons. Both paint the map under them as tinted glass and report to the view with
// WM_VSCROLL messages (MAKEWPARAM(code, position), the reporting control).

#include <QBasicTimer>
#include <QWidget>
#include <vector>

#include "basalis/map_trans_wnd.h"

namespace orlique {

// The overlay manager of the map frame that holds `widget`, if any.
MapTransWndMgr* transWndManagerOf(QWidget* widget);

// A vertical trackbar that handles the mouse and paints itself: its range runs from the top
// (minimum) to the bottom (maximum), with tick marks at inner positions.
class LMSliderCtrl : public QWidget, public MapTransparentWnd {
 public:
  // The thumb's extent along the track, and what the big thumb adds at each end.
  static constexpr int kThumbLength = 8;
  static constexpr int kBigThumbExtra = 7;
  static constexpr int kThumbWidth = 21;
  // Below this many ticks (the two ends counted) the ticks and end marks are drawn.
  static constexpr int kMaxDrawnTicks = 20;

  explicit LMSliderCtrl(QWidget* view);
  ~LMSliderCtrl() override;

  // The trackbar's own state (TBM_SETRANGE, TBM_SETTIC, TBM_GETPOS...).
  void setRange(int minimum, int maximum);
  int minimum() const { return min_; }
  int maximum() const { return max_; }
  void clearTicks() { ticks_.clear(); }
  void addTick(int position) { ticks_.push_back(position); }
  // The ticks counted as the trackbar counts them, with both ends.
  int tickCount() const { return static_cast<int>(ticks_.size()) + 2; }
  // y of the tick of that index (0 the top end, tickCount() - 1 the bottom one); -1 for none.
  int tickPosition(int index) const;
  int pos() const { return pos_; }
  // The track's top and bottom (T and B).
  int trackTop() const;
  int trackBottom() const;
  // The y of a position on the track.
  int yOf(int position) const;

  // Sets the position from a point on the track; true when it changed.
  virtual bool SetPosFromPoint(QPoint point);
  // Moves the thumb (repainting) when the position differs.
  virtual void SetPos(int position);
  // The big thumb's rectangle across the whole width.
  virtual QRect GetThumbRect() const;
  // Posts WM_VSCROLL (code, position) to the view.
  virtual void Notify(int code);

  bool dragging() const { return dragging_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool inThumbOrTrack(QPoint point, bool trackToo) const;

  int min_ = 0, max_ = 100, pos_ = 0;
  std::vector<int> ticks_;
  bool glassActive_ = true;
  bool bigThumb_ = false;
  bool dragging_ = false;
  bool moved_ = false;
  MapTransWndMgr* manager_ = nullptr;
};

class LMZoomBtnCtrl;

// One of the two buttons: glass with a bitmap by state (normal, hovered, pushed).
class ZoomButton : public QWidget, public MapTransparentWnd {
 public:
  ZoomButton(LMZoomBtnCtrl& pair, int id, const QString& text);
  bool held() const { return held_; }
  bool hovered() const { return hover_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  LMZoomBtnCtrl& pair_;
  int id_;
  bool hover_ = false;
  bool held_ = false;
  QBasicTimer hoverTimer_;
  MapTransWndMgr* manager_ = nullptr;
};

// The "Up" (wider) and "Down" (finer) buttons in one control; holding one repeats its step.
class LMZoomBtnCtrl : public QWidget, public MapTransparentWnd {
 public:
  explicit LMZoomBtnCtrl(QWidget* view);
  ~LMZoomBtnCtrl() override;

  virtual void GetRange(int* minimum, int* maximum) const;
  virtual void SetRange(int minimum, int maximum);
  virtual int SetPos(int position);
  // Delay (cx) and step (cy) of the repeat.
  virtual bool SetRepeat(int unused, const QSize& delayAndStep);

  int pos() const { return pos_; }
  int step() const { return step_; }
  ZoomButton* upButton() const { return up_; }
  ZoomButton* downButton() const { return down_; }
  bool repeating() const { return repeatTimer_ != 0; }

  // From the buttons.
  void buttonPressed(ZoomButton* button);
  void buttonClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void release();
  void post(int code);

  int step_ = 10;
  int delay_ = 0;
  int min_ = 0, max_ = 0, pos_ = 0;
  ZoomButton* up_;
  ZoomButton* down_;
  QBasicTimer timer_;
  int repeatTimer_ = 0;  // 1 "Up", 2 "Down", 0 none
  MapTransWndMgr* manager_ = nullptr;
};

}  // namespace orlique
