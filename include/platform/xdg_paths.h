#pragma once
// Where per-user settings live: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config
// (HOME, then the password database), else the temporary folder.

#include <filesystem>

#include "platform/platform_export.h"

namespace platform {

PLATFORM_EXPORT std::filesystem::path xdgConfigHome();

}  // namespace platform
