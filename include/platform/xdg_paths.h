#pragma once
// Where per-user settings live: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config
// (HOME, then the password database), else the temporary folder.

#include <filesystem>

namespace platform {

std::filesystem::path xdgConfigHome();

}  // namespace platform
