#pragma once
// Translucent overlay windows: small controls laid over the map view that look like tinted
// glass. Each shows the part of the map picture under it, blended towards its glass colour, with
// text in a contrasting colour and a one-pixel shadow.
//
// MapTransparentWnd is the part of such a control that keeps the tinted picture (the snapshot)
// and paints the control's background from it; a control derives from a Qt widget class and from
// MapTransparentWnd. MapTransWndMgr belongs to one map view: it keeps the list of that view's
// overlays, hands them the finished map picture and asks them to repaint. Neither owns the other.
// Everything runs on the user-interface thread.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <list>

#include "basalis/basalis_export.h"
#include "basalis/dibits.h"
#include "platform/ui/gdi_context.h"

class MapTransWndMgr;
class MapTransparentWnd;

namespace basalis {

// Formats of MapTransparentWnd::DrawShadowText, as DrawText takes them.
inline constexpr std::uint32_t DT_LEFT = 0x0;
inline constexpr std::uint32_t DT_CENTER = 0x1;
inline constexpr std::uint32_t DT_RIGHT = 0x2;
inline constexpr std::uint32_t DT_VCENTER = 0x4;
inline constexpr std::uint32_t DT_BOTTOM = 0x8;
inline constexpr std::uint32_t DT_WORDBREAK = 0x10;
inline constexpr std::uint32_t DT_SINGLELINE = 0x20;
inline constexpr std::uint32_t DT_NOCLIP = 0x100;

// What the overlays ask of the map view, which the main program's map view implements: the
// finished picture of its map window, borrowed without waiting (LMMapWindowInterface::LockSurface
// with wait off) and given back with the same context. Lock answers null while the view has no
// map window, and may throw when there is no finished picture or it is borrowed elsewhere.
class BASALIS_EXPORT TransMapView {
 public:
  virtual platform::ui::DeviceContext* LockMapPicture() = 0;
  virtual void UnlockMapPicture(platform::ui::DeviceContext* dc) = 0;

 protected:
  ~TransMapView() = default;
};

}  // namespace basalis

// One element of a manager's list.
struct BASALIS_EXPORT TransWndInfo {
  int redrawn = 0;
  MapTransparentWnd* wnd = nullptr;
};

class BASALIS_EXPORT MapTransparentWnd {
 public:
  using BOOL = std::int32_t;
  using COLORREF = std::uint32_t;
  using CDC = platform::ui::DeviceContext;
  using CWnd = QWidget;
  using CRect = platform::ui::Rect;
  using POSITION = TransWndInfo*;

  MapTransparentWnd();
  virtual ~MapTransparentWnd();
  MapTransparentWnd(const MapTransparentWnd&) = delete;
  MapTransparentWnd& operator=(const MapTransparentWnd&) = delete;

  // Sets the glass colour from a COLORREF (red in the low byte); the text colours stay. Returns
  // the previous glass colour.
  virtual COLORREF SetTransColor(COLORREF c);
  // Sets the glass colour and alpha; a white glass gets black text with a white shadow, any
  // other white text with a black shadow.
  virtual void SetTransColor(int r, int g, int b, int alpha);
  // Returns the previous alpha.
  virtual int SetAlphaValue(int alpha);
  virtual void ActivateNonClient(BOOL on) { nonClient_ = on; }
  virtual void SetBlackText(BOOL on);
  // Off: the snapshot becomes plain grey (96, 96, 96). On: the window repaints.
  virtual void SetTransparent(BOOL on);
  // After a resize of the overlay window: a snapshot of the new size in the glass colour, to be
  // taken from the map again at the next paint.
  virtual void TransWndSizeChanged();
  // Tints the part of the map picture under the overlay into the snapshot (the glass colour alone
  // without a map picture).
  virtual void TransparentGlass();
  virtual void UpdateTransWindow();
  virtual void UpdateAllTransWindow();
  virtual void ReTransparentWindow();
  virtual void ReTransparentAllWindow();
  virtual MapTransWndMgr* GetMapTransWndMgr() { return manager_; }
  // Borrows the map view's finished picture, if it has one, and takes the snapshot from it.
  virtual void UpdateMapDIB();
  virtual void InitializeTransWnd(CWnd* window, MapTransWndMgr* manager);
  // FALSE when the overlay was not registered.
  virtual BOOL FinalizeTransWnd();
  // Copies the `second` area of the snapshot to the same place on dc; `first` is not used.
  virtual void DrawBaseWnd(CDC* dc, CRect first, CRect second);
  // Paints the overlay's background: the fake colour, then the snapshot of the part that lies
  // over the map view. FALSE without an overlay window.
  virtual BOOL DrawBaseWnd(CDC* dc);
  virtual void SetMapDC(CDC* dc);
  virtual CDC* GetMapDC() { return mapDC_; }
  virtual Dibits* GetMapDIB() { return &snapshot_; }
  virtual CWnd* GetParentWnd();
  virtual CWnd* GetTransWnd() { return window_; }
  virtual BOOL IsNonClient() { return nonClient_; }
  // Draws the text twice, shadow then text, one pixel apart; returns the text's height. Moves the
  // caller's rectangle one pixel right and down when the text is white.
  virtual int DrawShadowText(CDC* dc, const QString& text, CRect* rect, std::uint32_t format);
  // The glass laid over a light grey: what the overlay shows where there is no map picture.
  virtual COLORREF GetTransFakeColor();

  // For the owner and for tests.
  int alpha() const { return alpha_; }
  COLORREF glassColour() const;
  COLORREF textColour() const { return textColour_; }
  COLORREF shadowColour() const { return shadowColour_; }
  BOOL isBlackText() const { return blackText_; }
  BOOL isTransparent() const { return transparent_; }
  BOOL isSnapshotValid() const { return snapshotValid_; }

 private:
  friend class MapTransWndMgr;
  void forget();

  int alpha_ = 154;
  // The default glass is black.
  int blue_ = 0, green_ = 0, red_ = 0;
  QPointer<CWnd> window_;
  MapTransWndMgr* manager_ = nullptr;
  CDC* mapDC_ = nullptr;
  POSITION position_ = nullptr;
  Dibits snapshot_;
  BOOL transparent_ = 1;
  BOOL nonClient_ = 0;
  BOOL snapshotValid_ = 0;
  BOOL blackText_ = 0;
  COLORREF textColour_ = 0xFFFFFF;
  COLORREF shadowColour_ = 0;
};

class BASALIS_EXPORT MapTransWndMgr {
 public:
  using BOOL = std::int32_t;
  using CDC = platform::ui::DeviceContext;
  using CWnd = QWidget;
  using POSITION = TransWndInfo*;

  MapTransWndMgr() = default;
  virtual ~MapTransWndMgr();
  MapTransWndMgr(const MapTransWndMgr&) = delete;
  MapTransWndMgr& operator=(const MapTransWndMgr&) = delete;

  // Appends the overlay, not yet marked redrawn.
  virtual POSITION AddTransWnd(MapTransparentWnd* wnd);
  // A position that is not in the list is ignored.
  virtual void RemoveTransWnd(POSITION position);
  virtual void SetMapDC(CDC* dc, POSITION position);
  // Gives the map picture to every overlay whose window is visible.
  virtual void SetMapDC(CDC* dc);
  virtual void transWndBitBlt(POSITION position);
  // Asks the overlays to repaint; without a map view each at most once until the view is set to
  // null again.
  virtual void transWndBitBlt();
  virtual void SetTransparent(BOOL on, POSITION position);
  virtual void SetTransparent(BOOL on);
  virtual void UpdateAllTransWindow() {}
  virtual void UpdateTransWindow(POSITION) {}
  virtual void ReTransparentAllWindow() {}
  virtual void ReTransparentWindow(POSITION) {}
  // Null forgets the view and clears every overlay's redrawn mark.
  virtual void SetMapView(CWnd* view);
  virtual CWnd* GetMapView() { return view_; }
  virtual CDC* GetMapDC() { return mapDC_; }

  int count() const { return static_cast<int>(list_.size()); }

 private:
  TransWndInfo* find(POSITION position);

  // The view may go before the manager hears of it; it then counts as none.
  QPointer<CWnd> view_;
  CDC* mapDC_ = nullptr;
  std::list<TransWndInfo> list_;
};
