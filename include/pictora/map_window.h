#pragma once
// A map window as its callers see it. The window draws on its own thread: callers change the view
// by operations that queue draw requests, and borrow the finished picture to show it. The
// owner lends the window two surfaces (drawing contexts over 32-bit images of the window's
// size) to draw into.
//
// Two view states stand behind the operations: the drawn state (the newest finished picture)
// and the working state (the picture being drawn or to be drawn next). The plain conversions use
// the drawn state, those whose names begin with VP the working one. Every operation is called
// on the user-interface thread. BOOL arguments and results are 32-bit flags.

#include <cstdint>
#include <memory>
#include <vector>

#include "pictora/map_object_reference.h"
#include "pictora/pictora_export.h"
#include "pictora/route_marks.h"
#include "pictora/search_result.h"
#include "pictora/view_point.h"
#include "pictora/window_types.h"
#include "terrava/geometry.h"
#include "terrava/link_id.h"

namespace platform::ui {
class DeviceContext;
class ImageList;
}  // namespace platform::ui
class PictoraInterface;
class LMMapWindowOwner;
namespace basalis {
class UsersDataDeltaWindow;
}

namespace pictora {
// A disc map sheet whose mark SelectMesh changed, for the converter: the sheet's index in the
// map-sheet table, the part of the sheet (column and row at the converter's tiling exponent) and
// the sheet's rectangle.
struct KDF2TerravaMesh {
  std::int16_t sheet = 0;
  std::uint8_t column = 0;
  std::uint8_t row = 0;
  MapRectangle rect{};
};
// The view of the newest finished picture, all of it from that one picture: what a caller keeps
// of the view reads it so, since a picture finished between two single getters would mix two.
struct DrawnView {
  double scale = 0.0;
  MapRectangle mapRect{};
  MapCoord viewCentre{};
  VPMoveVector vector;  // rotation and tilt, both valid
};
}  // namespace pictora
using pictora::KDF2TerravaMesh;

class PICTORA_EXPORT MapWindowInterface {
 public:
  using BOOL = std::int32_t;
  using COLORREF = std::uint32_t;
  using DWORD = std::uint32_t;
  using WORD = std::uint16_t;
  using Point = pictora::Point;
  using Rect = pictora::Rect;

  // With deferred set the call returns once a draw in progress has ended, and the window is
  // deleted later on the user-interface thread; otherwise the drawing thread is joined and the
  // window deleted before the call returns.
  virtual void Destroy(BOOL deferred) = 0;
  // The view-changing operations return 0 when the request was refused (a kicked request is still
  // waiting and force is not set).
  virtual BOOL SetScale(double scale, BOOL force, BOOL kick) = 0;
  virtual double GetScale() = 0;
  virtual double GetWorkingScale() = 0;
  virtual BOOL SetCenter(const MapCoord* centre, BOOL force, BOOL kick) = 0;
  virtual void GetCenter(MapCoord* out) = 0;
  virtual BOOL Redraw(BOOL force) = 0;
  // Returns the previous state.
  virtual BOOL SuspendDrawing(BOOL suspend, BOOL redrawOnResume) = 0;
  virtual void GetWindowRect(Rect* out) = 0;
  // Centres on r and picks the scale at which r fits the visible rectangle; out := r's centre
  // with the window's size at that scale. The last argument is not used.
  virtual void FitMapRect(MapRectangle* out, MapRectangle r, int unused) = 0;
  virtual void GetDrawnMapRect(MapRectangle* out) = 0;
  virtual void GetMapRect(MapRectangle* out) = 0;
  // Through the drawn view (tilted views projected).
  virtual void Point2MapCoord(const Point& p, MapCoord* out) = 0;
  virtual void MapCoord2Point(const MapCoord* m, Point* out) = 0;
  virtual void Rect2MapCoords(const Rect* r, MapCoord out[4]) = 0;
  virtual void MapRect2Points(const MapRectangle* r, Point out[4]) = 0;
  virtual void ProjectPoint(Point& p) = 0;
  // Linear conversions with the drawn map rectangle (the flat picture).
  virtual void Point2MapCoord2D(const Point& p, MapCoord* out) = 0;
  virtual void MapCoord2Point2D(const MapCoord& m, Point* out) = 0;
  virtual void Rect2MapRect2D(const Rect* r, MapRectangle* out) = 0;
  virtual void MapRect2Rect2D(const MapRectangle* r, Rect* out) = 0;
  // The same with the working state.
  virtual void VPPoint2MapCoord(const Point& p, MapCoord* out) = 0;
  virtual void VPMapCoord2Point(const MapCoord* m, Point* out) = 0;
  virtual void VPRect2MapCoords(const Rect* r, MapCoord out[4]) = 0;
  virtual void VPMapRect2Points(const MapRectangle* r, Point out[4]) = 0;
  virtual void VPProjectPoint(Point& p) = 0;
  virtual void VPPoint2MapCoord2D(const Point& p, MapCoord* out) = 0;
  virtual void VPMapCoord2Point2D(const MapCoord& m, Point* out) = 0;
  virtual void VPRect2MapRect2D(const Rect* r, MapRectangle* out) = 0;
  virtual void VPMapRect2Rect2D(const MapRectangle* r, Rect* out) = 0;
  // The working view point; the main program reads and changes it directly.
  virtual ViewPoint* GetViewPoint() = 0;
  virtual void SetGrayMode(BOOL gray, BOOL kick) = 0;
  virtual BOOL IsGrayMode() = 0;
  virtual void SetColorDisplay(int on, BOOL kick) = 0;
  virtual int GetColorDisplay() = 0;
  // The part of the window not covered by overlay windows; no redraw.
  virtual void SetVisibleRect(const Rect* r) = 0;
  virtual void GetVisibleRect(Rect* out) = 0;
  virtual void GetViewCenter(MapCoord* out) = 0;
  // The colours of the picture being drawn in the working colour display and gray mode.
  virtual COLORREF ConvertColorDark(COLORREF c) = 0;
  virtual COLORREF ConvertColorLight(COLORREF c) = 0;
  virtual COLORREF ConvertColorFill(COLORREF c) = 0;
  virtual COLORREF ConvertColorText(COLORREF c) = 0;
  virtual BOOL IsAvailable() = 0;
  virtual BOOL ShowDetailMeshFrames(BOOL on) = 0;

 protected:
  // Only Destroy ends a window.
  virtual ~MapWindowInterface() = default;
};

class PICTORA_EXPORT LMMapWindowInterface : public MapWindowInterface {
 public:
  using CDC = platform::ui::DeviceContext;

  // A window of the engine's map with its drawing thread running. Null only when the object
  // cannot be allocated; construction failures throw PictoraException.
  static LMMapWindowInterface* Create(PictoraInterface* engine, LMMapWindowOwner* owner, int notifyOwner,
                                      basalis::UsersDataDeltaWindow* usersData, int refineTilted);

  // The owner keeps the surfaces (and their images) alive until DetachSurfaces; b may be null.
  virtual void AttachSurfaces(CDC* a, CDC* b, BOOL resetVisible) = 0;
  virtual void DetachSurfaces() = 0;
  // The newest picture, borrowed until UnlockSurface; with wait, once every posted draw has been
  // drawn and its owner told (OnRenderingDone). None available (or one already borrowed):
  // PictoraException 0x8000. Never with wait from the drawing thread (from OnRenderingDone).
  virtual CDC* LockSurface(BOOL wait) = 0;
  virtual void UnlockSurface(CDC* dc) = 0;
  // Whether a picture has been drawn since the window was made. Until then the drawn state is the
  // engine's starting view, not the one the owner asked for.
  virtual BOOL HasDrawn() = 0;

  // --- Moving, zooming and the view vector ---
  // Move flags: bit 0 scrolls the picture (the window moves what it has drawn), bit 1 redraws
  // it whole; one of the two is required (PictoraException 0x1000). Bit 31 makes the request the
  // continuous one, drawn again and again until StopMove (a drag replaces it each time); without
  // it the request is refused (0) while a kicked one waits unless bit 30 (force) is set. A
  // zoom's flags & 7 are its zoom mode; (x, y) is the map point it zooms about.
  virtual BOOL MoveMap(std::int32_t dx, std::int32_t dy, DWORD flags) = 0;
  // The continuous move or zoom stops after the draw in progress.
  virtual void StopMove() = 0;
  virtual BOOL ZoomMapByRatio(double ratio, DWORD flags, std::int32_t x, std::int32_t y, int unused) = 0;
  virtual void StopMoveAndRedraw() = 0;
  virtual BOOL MoveViewPoint(const VPMoveVector* v, BOOL force, BOOL kick) = 0;
  // Rotation and tilt of the drawn picture, both valid.
  virtual void GetViewPointVector(VPMoveVector* out) = 0;
  // Steps added to the tilt or the rotation by the drawing thread (the tilt kept within its limits).
  virtual BOOL Tilt(double step, BOOL force, BOOL kick) = 0;
  virtual BOOL Rotate(double step, BOOL force, BOOL kick) = 0;
  // View-mode bits: 1 north up, 2 heading up, 4 keep the rotation, 8 (with 2 and a current
  // position) the view point low in the window, 0x20 lock the view point after the change, 0x40
  // unlock it before. Queues no redraw.
  virtual void SetViewMode(DWORD mode, DWORD unused) = 0;
  virtual DWORD GetViewMode() = 0;
  // A vehicle's position and heading (2^32 units a full turn); 0 while a continuous move runs (the
  // heading is still taken) or while a kicked request waits.
  virtual BOOL SetCurrentPosition(const MapCoord* position, std::int32_t heading) = 0;
  virtual void ClearCurrentPosition() = 0;
  // The hit test at a window point of the drawn picture: the service, then the text, then the
  // line or area there (the first layer with a hit wins). 0 when nothing is there or the map
  // cannot be read.
  virtual BOOL Search(std::int32_t x, std::int32_t y, pictora::SearchResult* out) = 0;
  // Centre the view on one object at the scale of its sheet's level, showing its layers; 1 when
  // any layer had to be shown. An object on a sheet without data: the owner hears 0x80000200 and
  // PictoraException 0x200 follows. ShowObject takes the reference's normalised position,
  // ReadSingleObject reads the object itself (the view stays when it has no position).
  virtual BOOL ShowObject(const pictora::MapObjectReference& ref, MapCoord* position) = 0;
  virtual BOOL ReadSingleObject(const pictora::MapObjectReference& ref, MapCoord* position) = 0;
  // The reader's byte state of the sheets under r set to mode on the newest picture (their
  // frames inverted); changed receives the sheets that changed, r the part of the picture to
  // repaint (empty when nothing could be marked).
  virtual void DrawMeshes(int mode, Rect* r, std::vector<std::uint16_t>* changed) = 0;

  // --- Routes and road links, drawn onto dc in the geometry of target (this window when null;
  // this window's reader window and record buffer read the links). Nothing is drawn before the
  // window has a scale level. Reader errors pass to the caller; dc keeps its own pen. ---
  // A route: its road links in their order, those of a level below the current one as one
  // straight line through their positions and the others along their shapes, in a pen of width
  // 8 (yellow with both flags, orange with only the first, magenta otherwise); then its
  // sections, the wide roads among them in wider pens of the same colour.
  virtual void RenderToDC(CDC* dc, MapWindowInterface* target, const TerravaUniqueLinkID3* links,
                          std::size_t linkCount, const pictora::RouteSection* sections,
                          std::size_t sectionCount, BOOL first, BOOL second) = 0;
  // The disc level of the current scale level.
  virtual char GetCurrentLevel() = 0;
  // Each road object's marks along its link of the current level: range marks as lines beside
  // the link, point marks as arrows and as icons of the image list (iconWidth x iconHeight
  // pixels). The marks' caches are written.
  virtual void DrawRoadLinkMarks(CDC* dc, MapWindowInterface* target, pictora::RoadObject* const* objects,
                                 std::size_t count, const platform::ui::ImageList& images, int iconWidth,
                                 int iconHeight) = 0;
  // The links along their shapes in pens of width 4, black and grey by turns so that neighbours
  // of the list can be told apart; links of a level below the current one are not drawn.
  virtual void DrawRoadLinks(CDC* dc, MapWindowInterface* target, const TerravaUniqueLinkID3* links,
                             std::size_t count) = 0;
  // The engine's icon glyph of `code` centred on p; out := its 24 x 24 box.
  virtual void DrawIcon(CDC* dc, const Point* p, WORD code, Rect* out) = 0;
  // The user reserves (mode 1) or gives back (mode 0) the sheets under r on the newest picture;
  // out receives the sheets whose mark changed, each whole: one record per card tile of the sheet
  // at the tiling of SetKDF2MeshTilingExponent. r := the part of the picture to repaint (empty
  // when nothing could be marked). The last argument is not used.
  virtual void SelectMesh(int mode, Rect* r, std::vector<std::unique_ptr<KDF2TerravaMesh>>* out,
                          int unused) = 0;
  // Card tiles per side of a disc map sheet (2 to the power of the tiling exponent).
  virtual void SetKDF2MeshTilingExponent(int tilesPerSide) = 0;
  // The marking colours: card, reserved and removal fills and the frame pen. At most four are
  // taken; n <= 0 changes nothing.
  virtual void SetXorColors(const COLORREF* colours, int n) = 0;
  // Sheets this window has marked for removal.
  virtual int GetSelectedMeshCount() = 0;
  // Whether the drawing thread reads the card's tiles to mark the sheets the card holds.
  virtual void EnableReadKDF2Mesh(BOOL on) = 0;
  // out := the ground colour of the newest picture, the colour of the map where it draws nothing
  // (the marking colours are laid over it in XOR); 0 before the first picture.
  virtual BOOL GetGroundColor(COLORREF* out) = 0;
  // out := the drawn scale, map rectangle, view centre and view vector (GetScale, GetDrawnMapRect,
  // GetViewCenter, GetViewPointVector), taken together from one picture; the result is HasDrawn
  // as it was then.
  virtual BOOL GetDrawnView(pictora::DrawnView* out) = 0;
};
