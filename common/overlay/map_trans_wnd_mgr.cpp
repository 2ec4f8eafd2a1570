/*
 * Keeps a list of overlay windows lying over a map view and passes the map picture, transparency
 * changes and repaint requests on to them. AddTransWnd hands out the address of the list entry as
 * a position, and calls for a single overlay look that address up. The manager does not own the
 * overlays; on destruction it detaches them.
 */
#include <vector>

#include "basalis/map_trans_wnd.h"

MapTransWndMgr::~MapTransWndMgr() {
  // Finalising removes the element, so walk a copy of the list.
  std::vector<MapTransparentWnd*> overlays;
  for (const TransWndInfo& info : list_) overlays.push_back(info.wnd);
  for (MapTransparentWnd* wnd : overlays) {
    if (wnd->GetTransWnd())
      wnd->FinalizeTransWnd();
    else
      wnd->forget();  // an overlay whose widget went first must not call back into a dead manager
  }
  list_.clear();
}

// The position is only compared, not dereferenced, so null or an unlisted address simply gives
// nullptr.
TransWndInfo* MapTransWndMgr::find(POSITION position) {
  for (TransWndInfo& info : list_)
    if (&info == position) return &info;
  return nullptr;
}

MapTransWndMgr::POSITION MapTransWndMgr::AddTransWnd(MapTransparentWnd* wnd) {
  list_.push_back(TransWndInfo{0, wnd});
  // The address serves as a lasting key, so list_ must be a container whose entries stay put while
  // others are added or removed.
  return &list_.back();
}

void MapTransWndMgr::RemoveTransWnd(POSITION position) {
  for (auto it = list_.begin(); it != list_.end(); ++it)
    if (&*it == position) {
      list_.erase(it);
      return;
    }
}

namespace {
bool shows(MapTransparentWnd* wnd) {
  const QWidget* w = wnd->GetTransWnd();
  return w && w->isVisible();
}
}  // namespace

void MapTransWndMgr::SetMapDC(CDC* dc, POSITION position) {
  mapDC_ = dc;
  // Hidden overlays, and those without a widget, are passed over.
  if (TransWndInfo* info = find(position); info && shows(info->wnd)) info->wnd->SetMapDC(dc);
}

void MapTransWndMgr::SetMapDC(CDC* dc) {
  mapDC_ = dc;
  for (TransWndInfo& info : list_)
    if (shows(info.wnd)) info.wnd->SetMapDC(dc);
}

void MapTransWndMgr::transWndBitBlt(POSITION position) {
  if (TransWndInfo* info = find(position); info && info->wnd->GetTransWnd())
    info->wnd->GetTransWnd()->update();
}

void MapTransWndMgr::transWndBitBlt() {
  for (TransWndInfo& info : list_) {
    // Without a view an overlay is repainted once and then skipped until its flag is cleared; with
    // a view it is repainted on every call.
    if (!view_ && info.redrawn) continue;
    QWidget* w = info.wnd->GetTransWnd();
    // Non-client overlays are marked done even when hidden or without a widget. Others are marked
    // only when visible, so a hidden one gets its turn later.
    if (info.wnd->IsNonClient()) {
      if (w) w->update();
      info.redrawn = 1;
    } else if (w && w->isVisible()) {
      w->update();
      info.redrawn = 1;
    }
  }
}

void MapTransWndMgr::SetTransparent(BOOL on, POSITION position) {
  if (TransWndInfo* info = find(position)) info->wnd->SetTransparent(on);
}

void MapTransWndMgr::SetTransparent(BOOL on) {
  for (TransWndInfo& info : list_) info.wnd->SetTransparent(on);
}

void MapTransWndMgr::SetMapView(CWnd* view) {
  view_ = view;
  // Losing the view clears the flags, so that overlays get one more repaint afterwards.
  if (!view)
    for (TransWndInfo& info : list_) info.redrawn = 0;
}
