#include "map_view.h"

#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "application/library_services.h"
#include "basalis/users_data_window.h"
#include "document/map_doc_impl.h"
#include "document/map_frame.h"
#include "frame/frame_messages.h"
#include "frame/main_frame.h"
#include "palette/map_select_home_dlg.h"
#include "pictora/exceptions.h"
#include "pictora/pictora_interface.h"
#include "platform/ui/message_box.h"
#include "scale_bar.h"
#include "selection/map_select_manager_impl.h"
#include "terrava/terrava_exception.h"
#include "view_messages.h"
#include "view_strings.h"

namespace orlique {
namespace {

// The same view of the map: where it is, how large, turned and tilted alike.
bool sameView(const MapWindow& a, const MapWindow& b) {
  return a.drawnRect.centerX == b.drawnRect.centerX && a.drawnRect.centerY == b.drawnRect.centerY &&
         a.drawnRect.width == b.drawnRect.width && a.drawnRect.height == b.drawnRect.height &&
         a.scale == b.scale && a.rotation == b.rotation && a.tilt == b.tilt && a.viewMode == b.viewMode;
}

}  // namespace

using platform::ui::COLORREF;

COLORREF displayXorColor(COLORREF base, COLORREF target, int depth, bool greyBase16) {
  COLORREF b = 0x00C0C0C0;
  if (depth <= 8)
    b = base;
  else if (depth == 16)
    b = greyBase16 ? 0x00C0C0C0 : 0x00B8B8B8;
  return (target ^ b) & 0x00FFFFFF;
}

// A surface lent to the map window: a picture of the view's size and its drawing context.
struct MapView::Surface {
  QImage image;
  platform::ui::DeviceContext dc;
  Surface(int width, int height)
      : image(width, height, QImage::Format_RGB32), dc((image.fill(Qt::white), image)) {}
};

MapView::MapView(MapDocImpl& document, QWidget* parent) : LMView(document, parent) {
  setObjectName("MapView");
  setMinimumSize(64, 64);
  // The map window keeps moving on its own once a move has started.
  timerMovement_ = false;
}

MapView::~MapView() { retire(); }

void MapView::retire() {
  if (retired_) return;
  retired_ = true;
  // The selection manager outlives every view: it must not call this one once it is gone.
  MapSelectManager& selection = MapSelectManager::GetSoleInstance();
  if (selection.GetMapView() == this) selection.SetMapView(nullptr);
  if (transWndMgr_) transWndMgr_->SetMapView(nullptr);
  transWndMgr_ = nullptr;
  moveTimer_.stop();
  hoverTimer_.stop();
  markTimer_.stop();
  EraseLightWeight();
  // The drawing thread stops now: the document frees the engine right after the view.
  destroyMapWindow();
  ready_ = false;
  engine_ = nullptr;
  document_.libraries().setSelectMode(2);
  if (auto* frame = dynamic_cast<MainFrame*>(window()); frame && frame->zoomMode()) frame->toggleZoomMode();
  if (QWidget* top = window(); top && top != this) platform::ui::sendMessage(top, UM_CLEAR_POSITION, 0, 0);
  if (usersData_) usersData_->undefine();
  usersData_ = nullptr;
}

void MapView::OnInitialUpdate() {
  try {
    document_.GetDefaultMapInfo(mapState_);
    if (pendingPosition_) {
      mapState_.drawnRect.centerX = pendingCentre_.x;
      mapState_.drawnRect.centerY = pendingCentre_.y;
      if (pendingScale_ != 0.0) mapState_.scale = pendingScale_;
      pendingPosition_ = false;
    }
    MapRectangle drawn = mapState_.drawnRect;
    usersData_ = basalis::UsersDataDeltaWindow::define(drawn);
    engine_ = document_.GetPictoraInterface();
    if (!engine_) return;
    mapWindow_ = LMMapWindowInterface::Create(engine_, this, 1, usersData_, 1);
    if (!mapWindow_) throw PictoraException(PictoraException::NoMemory);

    std::vector<double> levels;
    if (const pictora::ScaleLevelArray* scales = engine_->GetScaleLevels())
      for (const auto& level : *scales) levels.push_back(level->scale);
    levels.push_back(0.5);
    // The ladder goes from the widest level to the finest, each once; a disc's level table need
    // not list them so.
    std::erase_if(levels, [](double s) { return !isUsableScale(s); });
    std::sort(levels.begin(), levels.end(), std::greater<>());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    SetScaleLevels(int(levels.size()), levels.data(), 1.111111, 0.9);
    UpdateZoomControls(mapWindow_->GetScale());

    const MapCoord centre{mapState_.drawnRect.centerX, mapState_.drawnRect.centerY};
    mapWindow_->SetCenter(&centre, 1, 0);
    if (isUsableScale(mapState_.scale)) mapWindow_->SetScale(mapState_.scale, 1, 0);

    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
      if (auto* frame = dynamic_cast<MapFrame*>(w)) {
        transWndMgr_ = frame->GetTransWndMgr();
        transWndMgr_->SetMapView(this);
        break;
      }

    ready_ = true;
    mapWindowReady_ = true;
    const int depth = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->depth() : 32;
    const COLORREF targets[4] = {0x00C3A496, 0x00CEE5EF, 0x00949494, 0x00FFFFFF};
    for (int i = 0; i < 4; ++i) meshColours_[i] = displayXorColor(0x00C0C0C0, targets[i], depth, false);
    mapWindow_->SetXorColors(meshColours_, 4);
    SetKDF2MeshTilingExponent(MapSelectManager::GetSoleInstance().GetTilingExponent());

    // The surfaces for the size the view has, or had before it was ready.
    const QSize size = sizePending_ ? pendingSize_ : this->size();
    sizePending_ = false;
    OnSize(size.width(), size.height());
    ShowMeshs(true);
  } catch (const PictoraException& e) {
    const unsigned code = unsigned(e.code);
    if (code == 16)
      ErrorHandler(IDS_NO_MEMORY);
    else if (code == 32 || code == 0x4000)
      ErrorHandler(IDS_NO_RESOURCES);
    else
      ErrorHandler(IDS_ERROR_CODE, 'w', code);
  } catch (const TerravaException& e) {
    const unsigned code = unsigned(e.code);
    if (code == 1009)
      ErrorHandler(IDS_NO_MEMORY);
    else if (code == 1066 || code == 1069)
      ErrorHandler(IDS_NO_RESOURCES);
    else
      ErrorHandler(IDS_ERROR_CODE, 'k', code);
  }
}

void MapView::resizeEvent(QResizeEvent* event) {
  LMView::resizeEvent(event);
  OnSize(event->size().width(), event->size().height());
}

void MapView::OnSize(int cx, int cy) {
  if (cx <= 0 || cy <= 0) return;
  if (!ready_) {
    sizePending_ = true;
    pendingSize_ = QSize(cx, cy);
    return;
  }
  if (engine_ && mapWindow_) {
    // Waits until drawing has stopped; a picture finished meanwhile repaints later, queued.
    mapWindow_->DetachSurfaces();
    surface1_ = std::make_unique<Surface>(cx, cy);
    surface2_ = std::make_unique<Surface>(cx, cy);
    // Nothing of the frame lies over the map: the visible part is the whole window.
    mapWindow_->AttachSurfaces(&surface1_->dc, &surface2_->dc, 1);
    mapWindow_->Redraw(1);
  }
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* frame = dynamic_cast<MapFrame*>(w)) {
      if (frame->scaleWnd()) frame->scaleWnd()->Reposition();
      break;
    }
}

void MapView::OnDraw(CDC* dc) {
  if (!ready_ || !mapWindow_) return;
  // The picture goes back to the map window whatever happens while it is lent: a picture kept
  // would make every later lock fail and freeze the view.
  struct LentPicture {
    LMMapWindowInterface* window;
    CDC* picture = nullptr;
    void giveBack() {
      if (picture) window->UnlockSurface(std::exchange(picture, nullptr));
    }
    ~LentPicture() { giveBack(); }
  } lent{mapWindow_};
  try {
    CDC* picture = lent.picture = mapWindow_->LockSurface(0);
    pictora::Rect window;
    mapWindow_->GetWindowRect(&window);
    // The view is what the picture shows once one is drawn, taken whole from one picture: the
    // drawing thread may finish the next one meanwhile. Before the first the window holds the
    // engine's starting view: the remembered view stays, and is what a close then keeps.
    pictora::DrawnView drawn;
    if (mapWindow_->GetDrawnView(&drawn)) {
      const MapWindow before = mapState_;
      mapState_.clientRect = {window.left, window.top, window.right, window.bottom};
      mapState_.drawnRect = drawn.mapRect;
      mapState_.scale = drawn.scale;
      mapState_.rotation = drawn.vector.rotation;
      mapState_.tilt = drawn.vector.tilt;
      mapState_.viewMode = std::int32_t(mapWindow_->GetViewPoint()->GetViewMode());
      // The map's view is kept as it changes.
      if (!sameView(before, mapState_))
        if (auto* frame = dynamic_cast<MainFrame*>(this->window())) frame->keepSoon();
    }
    if (transWndMgr_) transWndMgr_->SetMapDC(picture);
    dc->bitBlt(0, 0, window.right - window.left, window.bottom - window.top, picture, 0, 0,
               platform::ui::SRCCOPY);
    lent.giveBack();
    if (transWndMgr_) transWndMgr_->transWndBitBlt();
    PostDraw(dc);
    if (pendingZoomScale_ == 0.0)
      UpdateZoomControls(mapState_.scale);
    else
      pendingZoomScale_ = 0.0;
  } catch (...) {
    // No picture yet, or one borrowed elsewhere: the next notice repaints.
  }
}

void MapView::OnRenderingDone(unsigned long notice) {
  // On the drawing thread: nothing here touches a widget, so the notice is handled on the view's
  // own thread, in the order the notices came. A view that is gone by then drops it.
  noticesGiven_.fetch_add(1);
  QMetaObject::invokeMethod(
      this, [this, notice] { renderingDone(notice); }, Qt::QueuedConnection);
}

void MapView::renderingDone(unsigned long notice) {
  ++noticesHandled_;
  // A notice of a closed map's drawing is of no use to anyone.
  if (retired_) return;
  if (notice & kNoticeFatal) {
    QString text;
    if (notice & kNoticeCdromRead)
      text = viewString(IDS_CDROM_READ_ERROR);
    else if (notice & kNoticeMapRead)
      text = viewString(IDS_MAP_READ_ERROR);
    else if (notice & kNoticeCoded)
      text = errorCodeText('w', notice);
    // The map may close while the message is up (its disc taken out meanwhile), and the view leaves
    // the main window then: the program still ends, as the message says.
    const QPointer<QWidget> top = window();
    platform::ui::messageBox(this, text, viewString(IDS_ERROR_CAPTION), platform::ui::MB_ICONSTOP);
    if (top)
      QMetaObject::invokeMethod(
          top, [top] { top->close(); }, Qt::QueuedConnection);
    return;
  }
  if (notice & kNoticeNoMemory) {
    platform::ui::postMessage(this, UM_SHOW_ERROR, 16, 0);
    return;
  }
  if (notice & (kNoticeEndWait1 | kNoticeEndWait2 | kNoticeOutside)) {
    pendingZoomScale_ = 0.0;
    SetWait(false);
    ChangeCursor(mode_, true);
  }
  if (markPending_) {
    if (notice & kNoticeOutside) {
      SetMark(0, nullptr);
      platform::ui::postMessage(this, UM_SHOW_ERROR, 512, 0);
    }
    markPending_ = false;
  }
  if (!(notice & kNoticeNoRepaint)) Invalidate(false, false);
  // The legend shows the marks as they look over the map's ground, which changes with the level
  // and the gray mode.
  COLORREF ground = 0;
  if (mapWindow_ && mapWindow_->GetGroundColor(&ground) && ground != legendGround_) {
    legendGround_ = ground;
    if (auto* palette = dynamic_cast<MapSelectHomeDlg*>(MapSelectManager::GetSoleInstance().GetHomeDialog()))
      palette->MarkLooksChanged();
  }
}

bool MapView::GetMarkLooks(std::uint32_t looks[3]) {
  COLORREF ground = 0;
  if (!ready_ || !mapWindow_ || !mapWindow_->GetGroundColor(&ground)) return false;
  // The marks are laid over the picture in XOR: over the ground each shows the ground XOR its colour.
  for (int i = 0; i < 3; ++i) looks[i] = (ground ^ meshColours_[i]) & 0x00FFFFFF;
  return true;
}

void MapView::OnDrawSky(platform::ui::DeviceContext* dc, pictora::Rect rect, double, double) {
  dc->fillSolidRect(platform::ui::Rect{rect.left, rect.top, rect.right, rect.bottom}, 0x00FF0000);
}

void MapView::showError(unsigned long code) {
  if (code == 16)
    platform::ui::messageBox(this, viewString(IDS_NO_MEMORY), viewString(IDS_ERROR_CAPTION),
                             platform::ui::MB_ICONSTOP);
  else if (code == 512)
    platform::ui::messageBox(this, viewString(IDS_OUTSIDE_MAP), viewString(IDS_POSITION_ERROR_CAPTION),
                             platform::ui::MB_ICONEXCLAMATION);
}

platform::ui::LRESULT MapView::handleMessage(platform::ui::UINT message, platform::ui::WPARAM wParam,
                                             platform::ui::LPARAM lParam) {
  if (retired_) return 0;
  if (message == UM_SHOW_ERROR) {
    showError(wParam);
    return 0;
  }
  return LMView::handleMessage(message, wParam, lParam);
}

platform::ui::DeviceContext* MapView::LockMapPicture() {
  return mapWindow_ ? mapWindow_->LockSurface(0) : nullptr;
}

void MapView::UnlockMapPicture(platform::ui::DeviceContext* dc) {
  if (mapWindow_) mapWindow_->UnlockSurface(dc);
}

// --- Map operations ---

void MapView::DrawMap(const MapCoord& position, double scale, int showMark, bool markPending,
                      const QImage& icon) {
  LMView::DrawMap(position, scale, showMark, markPending, icon);
  if (!ready_ || !mapWindow_) return;
  markPending_ = markPending;
  if (scale != 0.0 && isUsableScale(scale)) mapWindow_->SetScale(scale, 1, 0);
  mapWindow_->SetCenter(&position, 1, 1);
}

void MapView::DrawMap(const MapRectangle& rect, int markPending, int keepView, int showMark) {
  LMView::DrawMap(rect, markPending, keepView, showMark);
  if (!ready_ || !mapWindow_) return;
  markPending_ = markPending;
  MapRectangle wanted = rect;
  if (keepView == 0) {
    mapWindow_->GetViewPoint()->EnsureVisibleMapRect(wanted);
    SetMark(1, nullptr);
  }
  MapRectangle out;
  mapWindow_->FitMapRect(&out, wanted, 1);
}

bool MapView::IsValidWindowPoint(QPoint point) {
  if (!mapWindow_) return true;
  return mapWindow_->GetViewPoint()->IsOnTheEarth(pictora::Point{point.x(), point.y()});
}

void MapView::StopMove() {
  LMView::StopMove();
  if (mapWindow_) mapWindow_->StopMove();
}

void MapView::MoveMap(QPoint vector, std::uint32_t flags) {
  LMView::MoveMap(vector, flags);
  if (mapWindow_) mapWindow_->MoveMap(vector.x(), vector.y(), flags | 0x80000000u);
}

void MapView::ZoomMapByRatio(double ratio, std::uint32_t flags, MapCoord* centre, bool final) {
  LMView::ZoomMapByRatio(ratio, flags, centre, final);
  if (!mapWindow_ || !centre) return;
  if (!mapWindow_->ZoomMapByRatio(ratio, flags | (final ? 0x40000000u : 0u), centre->x, centre->y, 1))
    SetWait(true);
}

bool MapView::ZoomMapByScale(double scale, bool final) {
  LMView::ZoomMapByScale(scale, final);
  if (!mapWindow_ || !isUsableScale(scale)) return false;
  const bool answer = mapWindow_->SetScale(scale, final ? 1 : 0, 1) != 0;
  pendingZoomScale_ = scale;
  return answer;
}

void MapView::Invalidate(bool, bool force) {
  if (!ready_) return;
  if (force && mapWindow_)
    mapWindow_->Redraw(1);
  else
    invalidateFront();
}

void MapView::ShowMeshs(bool show) {
  ShowMesh(show);
  if (!show && (int(mode_) == 14 || mode_ == MapViewMode::Reserve || mode_ == MapViewMode::Erase))
    SetMode(MapViewMode::Scroll);
  if (engine_) engine_->ShowMeshFrames(show ? 1 : 0, 1);
}

void MapView::SelectMesh(QRect rect, bool select, int preview) {
  MapSelectManagerImpl& selection = LibraryServices::selection();
  if (!selection.exportSide().cardPresent()) {
    platform::ui::messageBox(this, viewString(IDS_NO_CARD), viewString(IDS_NO_CARD_CAPTION),
                             platform::ui::MB_ICONEXCLAMATION);
    SetMode(MapViewMode::Scroll);
    return;
  }
  if (!mapWindow_) return;
  // The tools give the corners as they lie (a brush reaches upwards from the pointer).
  pictora::Rect area{std::min(rect.left(), rect.right()), std::min(rect.top(), rect.bottom()),
                     std::max(rect.left(), rect.right()), std::max(rect.top(), rect.bottom())};
  auto sheets = std::make_shared<std::vector<std::unique_ptr<KDF2TerravaMesh>>>();
  mapWindow_->SelectMesh(select ? 1 : 0, &area, sheets.get(), preview);
  if (sheets->empty()) return invalidateFront();
  invalidateFront();
  // Reserved where the card is looked at, never here on this thread, which the card could keep
  // waiting: the sheets marked now keep their mark once they have been, or get their old mark again.
  const char* call = select ? "SelectMeshByTerravaZuyou" : "DeselectMeshByTerravaZuyou";
  std::vector<MapSelectManagerImpl::SheetCell> cells;
  for (const auto& sheet : *sheets) cells.push_back({sheet->sheet, sheet->column, sheet->row});
  selection.reserveSheets(
      std::move(cells), select, call,
      [view = QPointer<MapView>(this), sheets, select, preview](MapSelectManagerImpl::Reservation made) {
        if (!view || view->retired_ || !view->mapWindow_) return;
        if (made == MapSelectManagerImpl::Reservation::kRefused)
          view->unmarkRefusedSheets(*sheets, select, preview);
      });
}

void MapView::unmarkRefusedSheets(const std::vector<std::unique_ptr<KDF2TerravaMesh>>& sheets, bool select,
                                  int preview) {
  // The sheets whose mark changed get their old mark again, so marks and reservations agree.
  // Sheets under the rectangle that kept their mark are left alone.
  std::vector<std::int16_t> undone;
  std::vector<std::unique_ptr<KDF2TerravaMesh>> back;
  for (const auto& sheet : sheets) {
    if (std::find(undone.begin(), undone.end(), sheet->sheet) != undone.end()) continue;
    undone.push_back(sheet->sheet);
    pictora::Rect frame;
    mapWindow_->MapRect2Rect2D(&sheet->rect, &frame);
    const int x = frame.left + (frame.right - frame.left) / 2, y = frame.top + (frame.bottom - frame.top) / 2;
    pictora::Rect middle{x, y, x + 1, y + 1};
    mapWindow_->SelectMesh(select ? 0 : 1, &middle, &back, preview);
    back.clear();
  }
  invalidateFront();
}

void MapView::ClearAllMesh() {
  if (engine_) engine_->ClearAllMeshes();
}

void MapView::SetKDF2MeshTilingExponent(std::uint8_t exponent) {
  if (mapWindow_) mapWindow_->SetKDF2MeshTilingExponent(1 << std::min<int>(exponent, 8));
}

void MapView::EnableReadKDF2Mesh(bool on) {
  // The selection manager brings the call to the user-interface thread.
  if (mapWindow_) mapWindow_->EnableReadKDF2Mesh(on ? 1 : 0);
  if (on) RefreshMap();
}

int MapView::GetSelectedMeshCount() { return mapWindow_ ? mapWindow_->GetSelectedMeshCount() : 0; }

}  // namespace orlique
