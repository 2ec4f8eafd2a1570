/*
 * Holds one process-wide definer, swapped atomically; defining a window calls it with the
 * rectangle, or gives null while none is installed.
 */
#include "terrava/users_data_binding.h"

#include <atomic>

namespace {

std::atomic<TerravaUsersDataWindowDefiner> gDefiner{nullptr};

}  // namespace

TerravaUsersDataWindowDefiner terrava_setUsersDataWindowDefiner(TerravaUsersDataWindowDefiner definer) {
  return gDefiner.exchange(definer);
}

basalis::UsersDataWindow* terrava_defineUsersDataWindow(MapRectangle& rect) {
  const TerravaUsersDataWindowDefiner definer = gDefiner.load();
  return definer ? definer(rect) : nullptr;
}
