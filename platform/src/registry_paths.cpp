/*
 * Maps each registry root to its database file, named after the root, in a per-user or
 * machine-wide folder unless the environment names another.
 */
#include <cstdlib>

#include "platform/registry.h"
#include "platform/xdg_paths.h"

namespace platform {

const char* registryRootName(RegistryRoot root) noexcept {
  return root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::filesystem::path registryDatabasePath(RegistryRoot root) {
  const std::string file = std::string(registryRootName(root)) + ".db";
  // A variable set to an empty string counts as unset.
  if (const char* dir = std::getenv("ORLIQUE_REGISTRY_DIR"); dir && *dir) {
    return std::filesystem::path(dir) / file;
  }
  if (root == RegistryRoot::LocalMachine) return std::filesystem::path("/etc/xdg/Vorn") / file;
  return xdgConfigHome() / "Vorn" / "Orlique" / file;
}

}  // namespace platform
