#pragma once
// The interactive map view: interaction modes and their cursors, marks, feedback drawn in
// exclusive-or mode on the view's front picture, the automation members, and the mouse, keyboard,
// wheel and timer handling that turns input into map operations. The map operations themselves
// are virtual and carried out by the map view above, which binds the view to a map window.
//
// What the user sees is the front picture: a copy of the map window's finished picture with the
// marks drawn over it, refreshed whenever the view is invalidated. Rubber bands and move arrows
// are drawn on it directly and removed by drawing them again.

#include <QBasicTimer>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <memory>

#include "pictora/map_window.h"
#include "pictora/search_result.h"
#include "platform/ui/gdi_context.h"
#include "preference/map_window.h"
#include "zoom_view.h"

namespace orlique {

class MapDocImpl;
class LightWeightWindow;

enum class MapViewMode : int {
  Scroll = 0,
  Moving = 1,
  Zoom = 2,
  ZoomInDrag = 3,
  ZoomInDragPaused = 4,
  ZoomInRepeat = 5,
  ZoomInRepeatPaused = 6,
  ZoomOutDrag = 7,
  ZoomOutDragPaused = 8,
  ZoomOutRepeat = 9,
  ZoomOutRepeatPaused = 10,
  SliderTrack = 11,
  SliderJump = 12,
  SliderStep = 13,
  Reserve = 15,
  Erase = 16,
  Centering = 17,
  ScrollPress = 19,
  ControlScroll = 21,
  ControlZoom = 22,
};

// Virtual-key codes of the keys the view handles.
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_LEFT = 37;
inline constexpr int VK_UP = 38;
inline constexpr int VK_RIGHT = 39;
inline constexpr int VK_DOWN = 40;

class LMView : public ZoomView {
 public:
  using CDC = platform::ui::DeviceContext;

  // Timer ids and periods.
  static constexpr int kMoveTimer = 1;
  static constexpr int kHoverTimer = 2;
  static constexpr int kMarkTimer = 3;
  static constexpr int kHoldPeriod = 500;
  static constexpr int kRepeatPeriod = 1;
  static constexpr int kHoverPeriod = 100;
  static constexpr int kMarkPeriod = 5000;
  // Squared distances: a click, and a hold that starts continuous zoom.
  static constexpr int kClickRadius2 = 400;
  static constexpr int kHoldRadius2 = 100;
  static constexpr int kKeyStep = 15;

  LMView(MapDocImpl& document, QWidget* parent);
  ~LMView() override;

  MapDocImpl& GetDocument() const { return document_; }
  // The view's map window; null before it exists and after the view is destroyed.
  LMMapWindowInterface* GetLMMapWindowInterface() const { return mapWindow_; }

  // --- The view's virtual operations ---
  virtual void DrawMap(const MapCoord& position, double scale, int showMark, bool markPending = true,
                       const QImage& icon = {});
  virtual void DrawMap(const MapRectangle& rect, int markPending, int keepView, int showMark);
  virtual bool VisibleRectUpdated(const QRect& rect);
  virtual void ShowMesh(bool show) { (void)show; }
  virtual void SetMode(MapViewMode mode);
  virtual void SetCoordinateToStatusBar(QPoint point);
  virtual bool IsValidWindowPoint(QPoint point) {
    (void)point;
    return true;
  }
  virtual void Point2MapCoord(QPoint point, MapCoord* out);
  virtual void MapCoord2Point(const MapCoord& position, QPoint* out);
  virtual void StopMove();
  virtual void RedrawMap(bool force) { (void)force; }
  virtual void ZoomMapByRatio(double ratio, std::uint32_t flags, MapCoord* centre, bool final);
  virtual void MoveMap(QPoint vector, std::uint32_t flags);
  virtual void StartOperation() {}
  virtual void EndOperation() {}
  virtual bool ZoomMapByScale(double scale, bool final) {
    (void)scale;
    (void) final;
    return true;
  }
  virtual void SelectMesh(QRect rect, bool select, int preview) {
    (void)rect;
    (void)select;
    (void)preview;
  }

  // --- The map objects under a window point ---
  virtual bool Search(QPoint point, pictora::SearchResult& result) {
    (void)point;
    (void)result;
    return false;
  }
  // The information pop-up's text for what `Search` found; false when the object has none.
  virtual bool OpenLightWeight(pictora::SearchResult& result, QPoint point, QString& text);
  virtual bool OpenHeavyWeight(pictora::SearchResult& result) {
    (void)result;
    return true;
  }
  virtual void FreeResult(pictora::SearchResult& result) { result = pictora::SearchResult{}; }

  bool OnZoom(unsigned code, double scale) override;
  void OnZoomIn();
  void OnZoomOut();

  void SetWait(bool busy);
  void SetMark(int show, const MapCoord* position, const QImage& icon = {});
  void ChangeCursor(MapViewMode mode, bool force);
  // 1017 and 1018 close the map frame, 1019 the program, after the message.
  void ErrorHandler(unsigned messageId, char letter = '?', unsigned code = 0);
  void PostDraw(CDC* dc);
  void DrawMark(CDC* dc, QPoint point, int type, const QImage& icon = {});
  void AnimateRect(CDC* dc, const QRect& from, const QRect& to);
  void DrawMoveOrigin(CDC* dc);
  void DrawMoveArrow(CDC* dc, const QPoint* point);
  void OnPointCentering();

  // --- The information pop-up ---
  enum class SearchObjectMode { LightWeight = 1, HeavyWeight = 2 };
  // Looks for an object at the window point; in the light-weight mode its text goes into the
  // pop-up beside the pointer. False when nothing is there.
  bool SearchObject(QPoint point, SearchObjectMode mode);
  bool OpenObject(QPoint point, bool light) {
    return SearchObject(point, light ? SearchObjectMode::LightWeight : SearchObjectMode::HeavyWeight);
  }
  // Takes the pop-up away.
  void EraseLightWeight();
  // Whether a pointer at `point` is to take the pop-up away: off the object it describes, or
  // anywhere in a mode other than scrolling. False without a pop-up or a point.
  bool EraseLightWeight(const QPoint* point);
  LightWeightWindow* lightWeightWindow() const { return lightWeight_.get(); }
  // The window region of the object the pop-up describes; empty without a pop-up.
  const QRegion& lightWeightRegion() const { return lightWeightRegion_; }

  // --- Automation ---
  double AutomationGetScale() const { return mapState_.scale; }
  void AutomationSetScale(double scale);
  void AutomationMoveTo(long latitude, long longitude);
  // An icon that cannot be loaded from the file gives a mark without icon.
  bool AutomationMoveToEx(long latitude, long longitude, double scale, bool showMark,
                          const QString& iconFile);

  // --- State, for the map view and for tests ---
  MapViewMode mode() const { return mode_; }
  bool busy() const { return busy_; }
  bool positionMarkShown() const { return positionMark_; }
  bool markIconShown() const { return !markIcon_.isNull(); }
  bool centreMarkShown() const { return centreMark_; }
  const MapCoord& markPosition() const { return markPosition_; }
  int pushedArrowKey() const { return pushedKey_; }
  const MapWindow& mapState() const { return mapState_; }
  bool moveTimerRunning() const { return moveTimer_.isActive(); }
  bool markTimerRunning() const { return markTimer_.isActive(); }
  // The front picture as the user sees it.
  const QImage& frontPicture() const { return front_; }

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;

 protected:
  // The map picture and the marks onto the front picture.
  virtual void OnDraw(CDC* dc) { (void)dc; }
  // The front picture needs the map picture again at the next paint.
  void invalidateFront() {
    frontStale_ = true;
    update();
  }
  // A fresh context on the front picture for feedback drawing.
  std::unique_ptr<CDC> feedbackDC();
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelTurned(int delta) override;
  void destroyMapWindow();

  // --- Input ---
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void leaveEvent(QEvent* event) override;

 public:
  // The handlers by the view's own names (points in client coordinates).
  void OnLButtonDown(QPoint point);
  void OnLButtonUp(QPoint point);
  void OnLButtonDblClk(QPoint point);
  void OnRButtonDown(QPoint point);
  void OnRButtonUp(QPoint point);
  void OnMButtonDown();
  void OnMouseMove(QPoint point);
  void OnMouseWheel(int delta);
  void OnKeyDown(int key, bool repeated);
  void OnKeyUp(int key);
  void OnKeyDblClk(int key);
  void OnTimer(int id);
  void OnCancelMode();
  // The arrow key that is held, or 0.
  int GetCurrentPushedArrowKey() const;

 protected:
  MapDocImpl& document_;
  LMMapWindowInterface* mapWindow_ = nullptr;
  bool mapWindowReady_ = false;
  // The map has closed: what runs after a loop of the view's own touches nothing of the map.
  bool retired_ = false;
  MapViewMode mode_ = MapViewMode::Scroll;
  MapViewMode savedMode_ = MapViewMode::Scroll;
  MapWindow mapState_;
  bool pendingPosition_ = false;
  MapCoord pendingCentre_{};
  double pendingScale_ = 0.0;
  QPoint pressPoint_, lastPoint_, hoverPoint_;
  MapCoord centringPosition_{};
  int pushedKey_ = 0;
  bool cancelling_ = false;
  bool meshToolDown_ = false;
  bool timerMovement_ = true;
  bool moving_ = false;
  bool busy_ = false;
  bool positionMark_ = false;
  bool centreMark_ = false;
  MapCoord markPosition_{};
  QImage markIcon_;
  QBasicTimer moveTimer_, hoverTimer_, markTimer_;
  // The arrowhead of the move feedback and the rubber band's check colour (-1: none).
  platform::ui::Point arrow_[3]{};
  std::int64_t checkColour_ = -1;
  bool zoomOutFrame_ = false;
  MapCoord zoomOutCorners_[4]{};
  // What the user sees, and whether it needs the map picture again.
  QImage front_;
  bool frontStale_ = true;
  bool captured_ = false;
  std::unique_ptr<LightWeightWindow> lightWeight_;
  bool lightWeightShown_ = false;
  QRegion lightWeightRegion_;

 private:
  void moveStep();
  void startMove();
  void zoomSteps(double ratio, std::uint32_t flags, QPoint at);
  void rubberBand(QPoint point);
  void eraseBand(CDC* dc);
  void drawBand(CDC* dc, QPoint to);
  void holdCheck(QPoint cursor);
  void zoomTick(double ratio, QPoint cursor);
  QPoint cursorPosition() const;
  void startTimer(QBasicTimer& timer, int period);
  bool mainWindowIsModal() const;
  QRect clientRect() const { return QRect(0, 0, width(), height()); }
};

}  // namespace orlique
