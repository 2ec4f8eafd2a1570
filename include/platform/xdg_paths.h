#pragma once
// Where per-user files live: settings under $XDG_CONFIG_HOME, data the program makes for itself
// under $XDG_DATA_HOME; each when it is an absolute path, else ~/.config and ~/.local/share
// (HOME, then the password database), else the temporary folder.

#include <filesystem>

#include "platform/platform_export.h"

namespace platform {

PLATFORM_EXPORT std::filesystem::path xdgConfigHome();
PLATFORM_EXPORT std::filesystem::path xdgDataHome();

}  // namespace platform
