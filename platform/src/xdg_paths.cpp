/*
 * Finds the user's configuration and data folders: from the XDG variable, else below the home
 * folder that HOME or the password database gives, else the temporary folder itself.
 */
#include "platform/xdg_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

std::filesystem::path xdgHome(const char* variable, const std::filesystem::path& underHome) {
  // Only an absolute path counts; a relative or empty value is treated as if unset.
  if (const char* xdg = std::getenv(variable); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / underHome;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    return std::filesystem::path(pw->pw_dir) / underHome;
  }
  return std::filesystem::temp_directory_path();
}

}  // namespace

std::filesystem::path xdgConfigHome() { return xdgHome("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path xdgDataHome() {
  return xdgHome("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

}  // namespace platform
