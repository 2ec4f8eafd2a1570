#pragma once
// The map view of the open map: it creates the map window of the document's drawing engine,
// lends it two off-screen surfaces of the view's size, copies each finished picture to the screen
// with the marks over it, answers the drawing thread's notices, and carries out the view's map
// operations on the map window.

#include <QImage>
#include <atomic>
#include <memory>

#include "basalis/map_trans_wnd.h"
#include "document/document_view.h"
#include "lm_view.h"
#include "pictora/map_window_owner.h"
#include "selection/selection_view.h"

namespace basalis {
class UsersDataDeltaWindow;
}

namespace orlique {

// The colour to give the map window for marking `target` on a screen of `depth` bits per pixel:
// each colour byte of target XOR the display's own base: `base` up to 8 bits; at 16 bits 0xB8B8B8,
// or 0xC0C0C0 with `greyBase16` (the program passes false); 0xC0C0C0 at any other depth. Over a
// ground of that base the mark then shows `target`.
platform::ui::COLORREF displayXorColor(platform::ui::COLORREF base, platform::ui::COLORREF target, int depth,
                                       bool greyBase16);

class MapView : public LMView,
                public DocumentView,
                public SelectionView,
                public LMMapWindowOwner,
                public basalis::TransMapView {
 public:
  // The notice bits of the drawing thread.
  static constexpr unsigned long kNoticeEndWait1 = 0x4;
  static constexpr unsigned long kNoticeEndWait2 = 0x8;
  static constexpr unsigned long kNoticeNoMemory = 0x10;
  static constexpr unsigned long kNoticeCdromRead = 0x40;
  static constexpr unsigned long kNoticeMapRead = 0x80;
  static constexpr unsigned long kNoticeOutside = 0x200;
  static constexpr unsigned long kNoticeCoded = 0x10000;
  static constexpr unsigned long kNoticeFatal = 0x40000000;
  static constexpr unsigned long kNoticeNoRepaint = 0x80000000;

  MapView(MapDocImpl& document, QWidget* parent);
  ~MapView() override;

  // --- DocumentView ---
  QWidget* widget() override { return this; }
  void OnInitialUpdate() override;
  void GetMapInfo(MapWindow& view) override { view = mapState_; }
  void RefreshMap() override { RedrawMap(true); }
  void retire() override;
  double AutomationGetScale() override { return LMView::AutomationGetScale(); }
  void AutomationSetScale(double scale) override { LMView::AutomationSetScale(scale); }
  void AutomationMoveTo(long latitude, long longitude) override {
    LMView::AutomationMoveTo(latitude, longitude);
  }
  bool AutomationMoveToEx(long latitude, long longitude, double scale, bool showMark,
                          const QString& iconFile) override {
    return LMView::AutomationMoveToEx(latitude, longitude, scale, showMark, iconFile);
  }

  // --- The map window's owner (drawing thread) ---
  void OnRenderingDone(unsigned long notice) override;
  void OnDrawSky(platform::ui::DeviceContext* dc, pictora::Rect rect, double angle, double tilt) override;

  // --- The overlays' access to the finished picture ---
  platform::ui::DeviceContext* LockMapPicture() override;
  void UnlockMapPicture(platform::ui::DeviceContext* dc) override;

  // --- Map operations ---
  void DrawMap(const MapCoord& position, double scale, int showMark, bool markPending = true,
               const QImage& icon = {}) override;
  void DrawMap(const MapRectangle& rect, int markPending, int keepView, int showMark) override;
  bool IsValidWindowPoint(QPoint point) override;
  void StopMove() override;
  void MoveMap(QPoint vector, std::uint32_t flags) override;
  void ZoomMapByRatio(double ratio, std::uint32_t flags, MapCoord* centre, bool final) override;
  bool ZoomMapByScale(double scale, bool final) override;
  void RedrawMap(bool force) override { Invalidate(false, force); }
  void Invalidate(bool erase, bool force);
  void ShowMeshs(bool show);
  // Marks (select) or unmarks the sheets under the rectangle and reserves them with the converter,
  // or gives them back; without a card in the drive nothing is marked.
  void SelectMesh(QRect rect, bool select, int preview) override;
  // The sheets SelectMesh marked, which the converter did not take: they get their old mark again.
  void unmarkRefusedSheets(const std::vector<std::unique_ptr<KDF2TerravaMesh>>& sheets, bool select,
                           int preview);
  // The overlay objects at the point, else the map's own.
  bool Search(QPoint point, pictora::SearchResult& result) override;
  bool OpenLightWeight(pictora::SearchResult& result, QPoint point, QString& text) override;

  // --- What the selection manager asks of the view ---
  using LMView::SetMode;
  void SetMode(int mode) override { LMView::SetMode(MapViewMode(mode)); }
  void ClearAllMesh() override;
  void SetKDF2MeshTilingExponent(std::uint8_t exponent) override;
  void EnableReadKDF2Mesh(bool on) override;
  int GetSelectedMeshCount() override;
  bool GetMarkLooks(std::uint32_t looks[3]) override;

  bool ready() const { return ready_; }
  PictoraInterface* engine() const { return engine_; }
  // The notices the drawing thread gave the view, and those the view has handled on its own
  // thread: what a picture brings is there once the two meet.
  unsigned noticesGiven() const { return noticesGiven_.load(); }
  unsigned noticesHandled() const { return noticesHandled_; }
  // The four mesh colours given to the map window.
  const platform::ui::COLORREF* meshColours() const { return meshColours_; }

  platform::ui::LRESULT handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                      platform::ui::LPARAM lParam) override;

 protected:
  void OnDraw(CDC* dc) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Surface;
  void OnSize(int cx, int cy);
  // The drawing thread's notice, on the user-interface thread.
  void renderingDone(unsigned long notice);
  void showError(unsigned long code);

  PictoraInterface* engine_ = nullptr;
  MapTransWndMgr* transWndMgr_ = nullptr;
  basalis::UsersDataDeltaWindow* usersData_ = nullptr;
  std::unique_ptr<Surface> surface1_, surface2_;
  bool markPending_ = false;
  bool sizePending_ = false;
  QSize pendingSize_;
  double pendingZoomScale_ = 0.0;
  bool ready_ = false;
  platform::ui::COLORREF meshColours_[4]{};
  // The ground of the picture the palette's legend was last painted for.
  platform::ui::COLORREF legendGround_ = 0xFFFFFFFF;
  std::atomic<unsigned> noticesGiven_{0};
  unsigned noticesHandled_ = 0;
};

}  // namespace orlique
