#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "orlique/app_services.h"
#include "platform/program_folders.h"
#include "platform/registry.h"
#include "platform/system_error.h"

namespace {

constexpr const char* kRootKey = "Software\\Vorn\\Orlique";   // string 107
constexpr const char* kLumaraKey = "Software\\Vorn\\Lumara";  // string 108
constexpr const char* kPaldoKey = "Software\\Vorn\\Paldo";    // string 109

// A string value of the machine store, or nothing when the key or the value is missing. A
// machine store that cannot be read counts as one without the value: the program must still
// start, and the caller falls back as for a missing value.
std::optional<std::string> machineString(const std::string& keyPath, std::string_view name) {
  try {
    const auto key = platform::RegistryKey::open(platform::RegistryRoot::LocalMachine, keyPath);
    if (!key) return std::nullopt;
    return key->string(name);
  } catch (const platform::SystemError& e) {
    std::fprintf(stderr, "Orlique: cannot read HKEY_LOCAL_MACHINE\\%s: %s\n", keyPath.c_str(), e.what());
    return std::nullopt;
  }
}

}  // namespace

std::string Orlique::GetAppVersion() { return "2.0"; }

std::string Orlique::GetAppRootKey() { return std::string(kRootKey) + "\\" + GetAppVersion(); }

std::string Orlique::GetAppRootPath() {
  const std::string rootKey = GetAppRootKey();
  std::string path = machineString(rootKey, "RootPath").value_or(std::string());
  if (path.empty()) path = platform::programInstallFolder().string();
  try {
    platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, rootKey);
  } catch (const platform::SystemError& e) {
    // The user's settings key is made here for the libraries that read below it; they cope with
    // its absence, so the install folder is still answered.
    std::fprintf(stderr, "Orlique: cannot create HKEY_CURRENT_USER\\%s: %s\n", rootKey.c_str(), e.what());
  }
  return path;
}

std::string Orlique::GetLumaraRootPath() {
  return machineString(kLumaraKey, "ROOTPATH").value_or(std::string());
}

std::string Orlique::GetPaldoRootPath() {
  std::string key = kPaldoKey;
  if (const auto version = machineString(key, "CurrentVersion")) key += "\\" + *version;
  return machineString(key, "ROOTPATH").value_or(std::string());
}
