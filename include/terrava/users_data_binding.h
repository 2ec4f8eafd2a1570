#pragma once
// Users-data windows for the reader's road finding. They are made by the common library, which
// links this one, so the reader cannot link it back: the common library installs its definer
// here when it is loaded, and the reader reaches it only through this pointer.

#include "terrava/geometry.h"
#include "terrava/terrava_export.h"

namespace basalis {
class UsersDataWindow;
}

using TerravaUsersDataWindowDefiner = basalis::UsersDataWindow* (*)(MapRectangle& rect);

// Installs the definer (null removes it) and returns the previous one.
TERRAVA_EXPORT TerravaUsersDataWindowDefiner
terrava_setUsersDataWindowDefiner(TerravaUsersDataWindowDefiner definer);

// A new users-data window over rect (the caller undefines it), or null when no definer is
// installed, that is when the common library is not loaded in the process.
TERRAVA_EXPORT basalis::UsersDataWindow* terrava_defineUsersDataWindow(MapRectangle& rect);
