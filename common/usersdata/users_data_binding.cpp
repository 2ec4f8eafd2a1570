// Hands the reader this library's users-data windows for as long as the library is loaded.

#include "terrava/users_data_binding.h"

#include "basalis/users_data_window.h"

namespace basalis {

namespace {

UsersDataWindow* defineForReader(MapRectangle& rect) { return UsersDataWindow::define(rect); }

struct ReaderBinding {
  ReaderBinding() { terrava_setUsersDataWindowDefiner(defineForReader); }
  ~ReaderBinding() { terrava_setUsersDataWindowDefiner(nullptr); }
};

const ReaderBinding gBinding;

}  // namespace

}  // namespace basalis
