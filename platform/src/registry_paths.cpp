#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/registry.h"

namespace platform {
namespace {

std::filesystem::path configHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    return std::filesystem::path(pw->pw_dir) / ".config";
  }
  return std::filesystem::temp_directory_path();
}

}  // namespace

const char* registryRootName(RegistryRoot root) noexcept {
  return root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::filesystem::path registryDatabasePath(RegistryRoot root) {
  const std::string file = std::string(registryRootName(root)) + ".db";
  if (const char* dir = std::getenv("ORLIQUE_REGISTRY_DIR"); dir && *dir) {
    return std::filesystem::path(dir) / file;
  }
  if (root == RegistryRoot::LocalMachine) return std::filesystem::path("/etc/xdg/Vorn") / file;
  return configHome() / "Vorn" / "Orlique" / file;
}

}  // namespace platform
