#include "search_presenter.h"

#include "../frame/main_frame.h"
#include "../view/map_view.h"

namespace orlique {

QWidget* SearchPresenter::mainWindow() { return frame_; }

bool SearchPresenter::showPosition(const MapCoord& position) {
  auto* view = frame_ ? dynamic_cast<MapView*>(frame_->activeView()) : nullptr;
  if (!view) return false;
  // Centred at the current scale, with the position's mark.
  view->DrawMap(position, 0.0, 1, true);
  return true;
}

}  // namespace orlique
