#include "pictora_proxy.h"

#include <algorithm>
#include <new>

#include "notify_window.h"
#include "pictora/exceptions.h"
#include "terrava/map_info.h"
#include "terrava/map_sheets.h"
#include "terrava/map_window.h"
#include "terrava/units.h"

namespace pictora {

namespace {

// The mesh states that the mesh drawing hangs on the map sheets are plain blocks.
void releaseMeshState(void* state) { ::operator delete(state); }

}  // namespace

PictoraProxy::PictoraProxy(short volume) : mapHandle_(volume) {
  fonts_.create();
  styles_ = DisplayStyles::build(mapHandle_, glyphs_);
  if (!styles_->scaleLevels().empty()) largestScale_ = styles_->scaleLevels().front()->scale;
  const TerravaMapInfo& info = *terrava_getMapInfo(mapHandle_);
  origin_ = MapCoord{info.coverage.centerX, info.coverage.centerY};
  hidden_ = std::make_unique<EngineNotifyWindow>(*this);
}

PictoraProxy::~PictoraProxy() = default;

void PictoraProxy::Destroy() {
  // A window removes itself from the list while it is destroyed, so the list is walked over a
  // copy; one that stays attached is not called twice.
  const std::vector<AttachedMapWindow*> attached = windows_;
  for (AttachedMapWindow* w : attached)
    if (isAttached(w)) w->Destroy(0);
  windows_.clear();
  // Messages still queued for the notification window are discarded with it.
  hidden_.reset();
  styles_.reset();
  glyphs_.Clear();
  delete this;
}

MapCoord* PictoraProxy::GetOrigin(MapCoord* out) {
  if (out) *out = origin_;
  return out;
}

void PictoraProxy::postReselect() {
  for (AttachedMapWindow* w : windows_) w->PostThreadMessage(UM_DRAW_LAYERS, 0, 0);
}

void PictoraProxy::redrawWindows() {
  for (AttachedMapWindow* w : windows_) w->Redraw(1);
}

void PictoraProxy::SetLayersVisible(CategoryTable* table, BOOL showSelected, BOOL showOthers, BOOL redraw) {
  {
    std::lock_guard lock(layerLock_);
    applyCategories(table, showSelected, showOthers);
    postReselect();
  }
  // A redraw may wait for a drawing thread that is itself waiting for the layer lock in
  // SelectLayers, so it is asked for only after the lock is released.
  if (redraw) redrawWindows();
}

void PictoraProxy::applyCategories(CategoryTable* table, BOOL showSelected, BOOL showOthers) {
  if (table) {
    std::vector<std::uint8_t>& selection = styles_->selection();
    // A table may name layers this map does not have; those have no selection byte to set.
    const auto set = [&](std::uint8_t layer, std::uint8_t v) {
      if (layer < selection.size()) selection[layer] = v;
    };
    for (std::size_t i = 0; i < table->size(); ++i) {
      const CategoryEntry& e = (*table)[i];
      const std::uint8_t v = (e.flag != 0 ? showSelected : showOthers) != 0 ? 1 : 0;
      set(e.layer, v);
      for (std::uint8_t x : e.extraLayers) set(x, v);
    }
  }
}

PictoraInterface::BOOL PictoraProxy::SetLayerVisible(BYTE layer, BOOL visible, BOOL redraw) {
  {
    // Taken although a single byte changes: a drawing thread may be handing the selection to
    // the reader at the same time.
    std::lock_guard lock(layerLock_);
    std::vector<std::uint8_t>& selection = styles_->selection();
    if (layer >= selection.size()) return 0;
    const std::uint8_t v = visible != 0 ? 1 : 0;
    if (selection[layer] == v) return 0;
    selection[layer] = v;
  }
  postReselect();
  if (redraw) redrawWindows();
  return 1;
}

void PictoraProxy::SetGrayMode(BOOL gray, BOOL kick) {
  for (AttachedMapWindow* w : windows_) w->SetGrayMode(gray, kick);
  grayMode_ = gray;
}

void PictoraProxy::DrawText(TextDC* dc, const Point* at, BYTE* record) {
  if (!at || !record) return;
  text_.DrawRecordText(dc, *at, record);
}

void PictoraProxy::DrawIcon(TextDC* dc, const Point* centre, WORD code, Rect* out) {
  if (!centre) return;
  text_.DrawIcon(dc, *centre, code, out);
}

void PictoraProxy::ShowMeshFrames(BOOL show, BOOL redraw) {
  if (show) {
    // The marks are forgotten and their blocks released, while no drawing pass reads them.
    std::lock_guard lock(meshLock_);
    terrava_clearAllMeshState2(mapHandle_, releaseMeshState);
  }
  meshFramesShown_ = show;
  if (redraw) redrawWindows();
}

PictoraInterface::BOOL PictoraProxy::IsPointCovered(MapCoord point, double scale) {
  const ScaleLevel* s = FindScaleLevel(scale);
  if (!s) return 0;
  char level = 0;
  TerravaViewSet viewSet = 0;
  if (!terrava_coverPoints(mapHandle_, 1, &point, static_cast<char>(s->level), s->viewSet, level, viewSet))
    return 0;
  return coverAnswerServes(*s, static_cast<std::int8_t>(level), viewSet) ? 1 : 0;
}

bool coverAnswerServes(const ScaleLevel& wanted, std::int8_t level, std::int32_t viewSet) {
  if (level != wanted.level) return false;
  if (viewSet == wanted.viewSet) return true;
  // A detail view set is covered where its ordinary form is; not the reverse.
  return wanted.viewSet >= 1 && wanted.viewSet <= 3 && viewSet == wanted.viewSet + 9;
}

void PictoraProxy::ClearAllMeshes() {
  std::lock_guard lock(meshLock_);
  terrava_clearAllMeshState2(mapHandle_, releaseMeshState);
  for (AttachedMapWindow* w : windows_) w->ClearSelectedMeshes();
}

bool PictoraProxy::PostToHiddenWindow(AttachedMapWindow* window) {
  return platform::ui::postMessage(hidden_.get(), EngineNotifyWindow::kFinishDestroy,
                                   reinterpret_cast<platform::ui::WPARAM>(window), 0);
}

QObject* PictoraProxy::hiddenWindow() const { return hidden_.get(); }

void PictoraProxy::attachWindow(AttachedMapWindow* window) {
  if (window && !isAttached(window)) windows_.push_back(window);
}

void PictoraProxy::detachWindow(AttachedMapWindow* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

bool PictoraProxy::isAttached(const AttachedMapWindow* window) const {
  return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

void PictoraProxy::SelectLayers(short window, std::vector<std::uint8_t>& copy, bool drawnOnly) {
  std::lock_guard lock(layerLock_);
  copy.assign(styles_->selection().begin(), styles_->selection().begin() + styles_->readerLayerCount());
  if (drawnOnly) styles_->keepDrawnLayers(copy);
  // A unit may carry layer numbers that the map's layer list does not name; the reader refuses
  // a selection shorter than the unit's numbers, so the copy covers every number it can count.
  copy.resize(255, 0);
  terrava_selectLayer(window, static_cast<std::uint8_t>(copy.size()), copy.data());
}

}  // namespace pictora

PictoraInterface* PictoraInterface::Create(short volume) {
  try {
    return new pictora::PictoraProxy(volume);
  } catch (const std::bad_alloc&) {
    throw PictoraException(PictoraException::NoMemory);
  }
}
