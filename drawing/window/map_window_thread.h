#pragma once
// A map window: the view state of one window on the open map, and the thread that draws it.
// Callers on the user-interface thread queue draw requests; the drawing thread applies each to
// the working state, draws the picture into a lent surface, makes it the drawn state and tells
// the owner.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "../engine/attached_map_window.h"
#include "../render/layer_record_buffer.h"
#include "draw_requests.h"
#include "pictora/card_tiles.h"
#include "pictora/display_styles.h"
#include "pictora/map_window.h"
#include "pictora/map_window_owner.h"
#include "pictora/text_dc.h"
#include "pictora/view_point.h"
#include "pictora/view_point_window.h"

class TerravaException;

namespace pictora {

class PictoraProxy;

inline constexpr platform::ui::UINT UM_DRAW_QUIT = platform::ui::WM_USER;
inline constexpr platform::ui::UINT UM_DRAW_NEXT = platform::ui::WM_USER + 1;
inline constexpr platform::ui::UINT UM_DRAW_SCROLL = platform::ui::WM_USER + 2;

// Codes of the owner's OnRenderingDone beyond the PictoraException codes.
inline constexpr unsigned long kNoSurfaceDropped = 0x80008000UL;
inline constexpr unsigned long kNotFinished = 0x80000000UL;

// 32-bit products, wrapping as the window's map arithmetic does.
inline std::int32_t mul32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// A ground colour that no picture has: COLORREF values use the low 24 bits only.
inline constexpr std::uint32_t kNoGround = 0xFFFFFFFF;

struct ViewState {
  double scale = 0.0;
  MapRectangle mapRect{};
  MapRectangle coveredMapRect{};  // working state only
  MapCoord viewCentre{};
  ViewPoint viewPoint;
  std::int32_t grayMode = 0;
  std::int32_t colourDisplay = 1;
  std::int32_t xUnitsPerPixel = 0;  // working state only
  std::int32_t yUnitsPerPixel = 0;
  // The colour the picture is filled with before the map is drawn on it (working state only;
  // the window keeps the drawn one apart, for the user-interface thread).
  MapWindowInterface::COLORREF ground = kNoGround;
};

class MapWindowThread final : public LMMapWindowInterface, public AttachedMapWindow, public ViewPointWindow {
 public:
  MapWindowThread(PictoraProxy* engine, LMMapWindowOwner* owner, int notifyOwner,
                  basalis::UsersDataDeltaWindow* usersData, int refineTilted);

  // --- MapWindowInterface ---
  void Destroy(BOOL deferred) override;
  BOOL SetScale(double scale, BOOL force, BOOL kick) override;
  double GetScale() override;
  double GetWorkingScale() override { return working_.scale; }
  BOOL SetCenter(const MapCoord* centre, BOOL force, BOOL kick) override;
  void GetCenter(MapCoord* out) override;
  BOOL Redraw(BOOL force) override;
  BOOL SuspendDrawing(BOOL suspend, BOOL redrawOnResume) override;
  void GetWindowRect(Rect* out) override;
  void FitMapRect(MapRectangle* out, MapRectangle r, int unused) override;
  void GetDrawnMapRect(MapRectangle* out) override;
  void GetMapRect(MapRectangle* out) override;
  void Point2MapCoord(const Point& p, MapCoord* out) override;
  void MapCoord2Point(const MapCoord* m, Point* out) override;
  void Rect2MapCoords(const Rect* r, MapCoord out[4]) override;
  void MapRect2Points(const MapRectangle* r, Point out[4]) override;
  void ProjectPoint(Point& p) override;
  void Point2MapCoord2D(const Point& p, MapCoord* out) override;
  void MapCoord2Point2D(const MapCoord& m, Point* out) override;
  void Rect2MapRect2D(const Rect* r, MapRectangle* out) override;
  void MapRect2Rect2D(const MapRectangle* r, Rect* out) override;
  void VPPoint2MapCoord(const Point& p, MapCoord* out) override;
  void VPMapCoord2Point(const MapCoord* m, Point* out) override;
  void VPRect2MapCoords(const Rect* r, MapCoord out[4]) override;
  void VPMapRect2Points(const MapRectangle* r, Point out[4]) override;
  void VPProjectPoint(Point& p) override;
  void VPPoint2MapCoord2D(const Point& p, MapCoord* out) override;
  void VPMapCoord2Point2D(const MapCoord& m, Point* out) override;
  void VPRect2MapRect2D(const Rect* r, MapRectangle* out) override;
  void VPMapRect2Rect2D(const MapRectangle* r, Rect* out) override;
  ViewPoint* GetViewPoint() override { return &working_.viewPoint; }
  void SetGrayMode(BOOL gray, BOOL kick) override;
  BOOL IsGrayMode() override;
  void SetColorDisplay(int on, BOOL kick) override;
  int GetColorDisplay() override;
  void SetVisibleRect(const Rect* r) override;
  void GetVisibleRect(Rect* out) override;
  void GetViewCenter(MapCoord* out) override;
  COLORREF ConvertColorDark(COLORREF c) override;
  COLORREF ConvertColorLight(COLORREF c) override;
  COLORREF ConvertColorFill(COLORREF c) override;
  COLORREF ConvertColorText(COLORREF c) override;
  BOOL IsAvailable() override { return 1; }
  BOOL ShowDetailMeshFrames(BOOL on) override { return detailMeshFrames_ = on; }

  // --- LMMapWindowInterface ---
  void AttachSurfaces(CDC* a, CDC* b, BOOL resetVisible) override;
  void DetachSurfaces() override;
  CDC* LockSurface(BOOL wait) override;
  void UnlockSurface(CDC* dc) override;
  BOOL HasDrawn() override { return hasDrawn_; }
  // Navigation (navigation.cpp).
  BOOL MoveMap(std::int32_t dx, std::int32_t dy, DWORD flags) override;
  void StopMove() override;
  BOOL ZoomMapByRatio(double ratio, DWORD flags, std::int32_t x, std::int32_t y, int unused) override;
  void StopMoveAndRedraw() override;
  BOOL MoveViewPoint(const VPMoveVector* v, BOOL force, BOOL kick) override;
  void GetViewPointVector(VPMoveVector* out) override;
  BOOL Tilt(double step, BOOL force, BOOL kick) override;
  BOOL Rotate(double step, BOOL force, BOOL kick) override;
  void SetViewMode(DWORD mode, DWORD unused) override;
  DWORD GetViewMode() override { return viewMode_; }
  BOOL SetCurrentPosition(const MapCoord* position, std::int32_t heading) override;
  void ClearCurrentPosition() override;
  BOOL Search(std::int32_t x, std::int32_t y, SearchResult* out) override;
  BOOL ShowObject(const MapObjectReference& ref, MapCoord* position) override;
  BOOL ReadSingleObject(const MapObjectReference& ref, MapCoord* position) override;
  void DrawMeshes(int mode, Rect* r, std::vector<std::uint16_t>* changed) override;
  void SelectMesh(int mode, Rect* r, std::vector<std::unique_ptr<KDF2TerravaMesh>>* out, int unused) override;
  // Routes and road links (navigation_route.cpp).
  void RenderToDC(CDC* dc, MapWindowInterface* target, const TerravaUniqueLinkID3* links,
                  std::size_t linkCount, const RouteSection* sections, std::size_t sectionCount, BOOL first,
                  BOOL second) override;
  void DrawRoadLinkMarks(CDC* dc, MapWindowInterface* target, RoadObject* const* objects, std::size_t count,
                         const platform::ui::ImageList& images, int iconWidth, int iconHeight) override;
  void DrawRoadLinks(CDC* dc, MapWindowInterface* target, const TerravaUniqueLinkID3* links,
                     std::size_t count) override;
  char GetCurrentLevel() override;
  void DrawIcon(CDC* dc, const Point* p, WORD code, Rect* out) override;
  void SetKDF2MeshTilingExponent(int tilesPerSide) override { tilingExponent_ = tilesPerSide; }
  void SetXorColors(const COLORREF* colours, int n) override;
  int GetSelectedMeshCount() override { return selectedMeshCount_; }
  void EnableReadKDF2Mesh(BOOL on) override { readCardTiles_ = on; }
  BOOL GetGroundColor(COLORREF* out) override;
  BOOL GetDrawnView(pictora::DrawnView* out) override;

  // --- AttachedMapWindow ---
  bool PostThreadMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                         platform::ui::LPARAM lParam) override;
  void ClearSelectedMeshes() override { selectedMeshCount_ = 0; }

  // --- ViewPointWindow ---
  Rect windowRect() const override { return windowRect_; }
  MapRectangle workingMapRect() const override { return working_.mapRect; }
  double drawnScale() const override;
  double levelScale() const override;

  // --- For the drawing pass, the renderers and the mesh drawing ---
  PictoraProxy& engine() const { return *engine_; }
  const ScaleLevel* currentLevel() const { return currentLevel_; }
  short deltaWindow() const { return deltaWindow_; }
  const ViewState& working() const { return working_; }
  Rect visibleRect() const { return visibleRect_; }
  int drawingFlag() const { return drawing_; }
  // The level grid offset in pixels of a map offset at the latitude `lat`.
  Point LevelGridPoint(const MapCoord& offset, std::int32_t lat) const;
  std::recursive_mutex& windowLock() { return lock_; }
  // The XOR colours of the mesh marks: card, reserved, removal fills and the frame pen.
  const std::array<COLORREF, 4>& xorColours() const { return xorColours_; }
  int tilingExponent() const { return tilingExponent_; }
  int positionShown() const { return positionShown_; }
  std::int32_t heading() const { return heading_; }
  bool scrollPosted() const { return scrollPosted_ != 0; }
  int& selectedMeshCount() { return selectedMeshCount_; }
  const std::vector<CardTile>& cardTiles(int level) const { return level == 0 ? cardTiles0_ : cardTiles1_; }
  // The enqueue rule for the view operations that build their own requests (moves, zooms and
  // view vectors); 1 when the request was queued.
  BOOL PostRequest(const DrawRequest& r, BOOL force, BOOL kick) { return enqueue(r, force, kick); }
  // The delta window's layers are selected again (after the engine's selection changed).
  void ReselectLayers() override;

  // Draw results of the last request, for tests: the pending surface draws.
  SurfaceQueue& surfaces() { return surfaces_; }
  DrawRequestQueue& requests() { return requests_; }

 private:
  ~MapWindowThread() override;

  // Enqueue rule; 1 when the request was queued.
  BOOL enqueue(DrawRequest r, BOOL force, BOOL kick);
  // A move or zoom: the continuous request (flags bit 31) or a kicked one (bit 30 forces it).
  BOOL postMoveOrZoom(const DrawRequest& r, DWORD flags);
  void postNext();
  // Takes the lent surfaces; the window lock is held.
  void attachLocked(CDC* a, CDC* b, BOOL resetVisible);
  void postScroll();
  void run();
  void drawNext();
  void drawScroll();
  // Applies a request to the working state; gives the zoom point for the zoom pass (moved to the
  // visible rectangle's centre for a zoom that centres on its point).
  MapCoord applyRequest(const DrawRequest& r, bool scroll);
  void computeMapRect(double rx, double ry);
  void updateViewPointGap();
  // `refinable`: the picture shows a tilted view and no current position, as read under the
  // window lock.
  void finishRequest(unsigned long code, bool refinable, const DrawRequest& r);
  // The OnRenderingDone bits of a reader failure during a draw.
  static unsigned long readerFailureCode(const TerravaException& e);
  // Puts the surface back: a finished picture becomes the newest and its state the drawn one
  // (with the view centre taken again after a move or zoom); an unfinished one goes back as the
  // oldest.
  void endPicture(CDC* surface, bool finished, bool moved);
  // Copies of the drawn state, each taken whole under the drawn lock.
  MapCoord drawnViewCentre() const;
  MapRectangle drawnMapRect() const;
  // The drawn view point with the drawn picture's rectangles, for the conversions (projections.cpp).
  class DrawnProjection;
  MapCoord mapOfWindowCentre();

  // The drawing pass.
  void fullPass(CDC* surface, int fullQuality);
  void zoomPass(CDC* surface, int fullQuality, int mode, MapCoord point);
  void scrollPass(CDC* surface, int fullQuality, int dx, int dy, bool retry);
  void drawMap(CDC* surface, bool scroll, int fullQuality, int dx, int dy);
  // The owner hears of an object on a sheet without data; PictoraException 0x200.
  [[noreturn]] void objectNotFound();
  // Lists the sheets under the window rectangle r into the record buffer with a temporary reader
  // window and marks them on the borrowed newest picture; r := empty first. False when nothing
  // was marked.
  bool withSheetsOf(Rect* r, const std::function<std::uint16_t(short)>& list,
                    const std::function<void(CDC&)>& mark);
  // The overlay objects on a finished picture, when the window has a users-data window.
  void drawOverlayObjects(CDC* surface);
  void redefineDelta(const MapRectangle& r);
  void readCardTiles(bool level0);
  void recomputeFromScale();
  void restorePrevious();
  template <class Read>
  void drawLayer(TextDC& dc, Read firstRead, const DrawStyle* style, int kind);

  PictoraProxy* engine_;
  std::atomic<LMMapWindowOwner*> owner_;
  int notifyOwner_;
  int refineTilted_;
  unsigned long resultCode_ = 0;
  Rect windowRect_{};
  Rect visibleRect_{};
  // The drawn state is written by the drawing thread as it finishes a picture, and read at any
  // time on the window's thread, which also sets its view centre before the first picture. The
  // drawn lock guards it (and the has-drawn flag's change with it) only while it is copied in or
  // out: the window lock, held for a whole drawing pass, would stall the window's thread.
  mutable std::mutex drawnLock_;
  ViewState drawn_;
  ViewState working_;
  struct Previous {
    double scale = 0.0;
    MapRectangle mapRect{};
    std::int32_t xUnits = 0, yUnits = 0;
  } previous_;
  std::uint32_t viewMode_ = 4;
  const ScaleLevel* currentLevel_ = nullptr;
  SurfaceQueue surfaces_;
  short deltaWindow_ = -1;
  basalis::UsersDataDeltaWindow* usersData_;
  LayerRecordBuffer buffer_;
  std::vector<std::uint8_t> layerSelection_;
  struct SkyCache {
    std::int32_t horizon = 0;
    double angle = 0.0;
    int repaint = 1;
    CDC* surface = nullptr;
  } sky_;
  std::recursive_mutex lock_;
  QRegion updateRegion_;
  DrawRequestQueue requests_;
  std::atomic<int> scrollPosted_{0};
  // The current position: changed on the window's thread and read by the drawing thread, both
  // under the window lock.
  int positionShown_ = 0;
  std::int32_t heading_ = 0;
  std::atomic<int> drawing_{0};
  int destroyPending_ = 0;
  std::atomic<bool> closing_{false};
  std::atomic<int> hasDrawn_{0};
  // Draw messages used up by requests that found no surface and wait at the head of the queue;
  // posted again when surfaces are attached. Guarded by the window lock.
  int postsAwaitingSurfaces_ = 0;
  std::atomic<int> suspended_{0};
  int detailMeshFrames_ = 1;
  std::vector<CardTile> cardTiles0_, cardTiles1_;
  std::array<COLORREF, 4> xorColours_{0x00FFFF, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  int tilingExponent_ = 1;
  int selectedMeshCount_ = 0;
  // Switched on the window's thread and the converter's, read by the drawing pass.
  std::atomic<int> readCardTiles_{1};
  // The ground colour of the newest picture, read without the window lock, which a drawing pass
  // holds for its whole length.
  std::atomic<COLORREF> drawnGround_{kNoGround};

  // The drawing thread and its message queue.
  std::thread thread_;
  std::mutex messagesLock_;
  std::condition_variable messagesChanged_;
  std::deque<platform::ui::UINT> messages_;
  bool quitPosted_ = false;
};

}  // namespace pictora
