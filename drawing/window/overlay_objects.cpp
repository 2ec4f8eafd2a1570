// Overlay objects on every finished picture of a window that has a users-data window.
#include "map_window_thread.h"
#include "pictora/map_objects.h"

namespace pictora {

void MapWindowThread::drawOverlayObjects(CDC* surface) {
  if (!usersData_) return;
  MapObjectManagerInterface::GetSoleInstance().DrawObjects(surface, this, this, usersData_);
}

}  // namespace pictora
