#pragma once
// Where the running program finds what it ships (its pack folder, parameter files and guide):
// its install folder. Installed under a prefix (<prefix>/bin/Orlique) that is the data folder
// the install lays out beside it (<prefix>/share/orlique); run from a build tree, where the build
// puts everything beside the program, it is the program's own folder.

#include <filesystem>

#include "platform/platform_export.h"

namespace platform {

// The folder of the running program; empty when the system does not tell.
PLATFORM_EXPORT std::filesystem::path programFolder();
// The install folder of a program in `programFolder`: the installed data folder beside it when
// that exists, else the program's folder itself.
PLATFORM_EXPORT std::filesystem::path installFolderOf(const std::filesystem::path& programFolder);
// installFolderOf(programFolder()); the current folder when the program's folder is unknown.
PLATFORM_EXPORT std::filesystem::path programInstallFolder();

}  // namespace platform
