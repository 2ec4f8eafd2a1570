/*
 * Reads and writes single 32-bit settings; a platform::SystemError becomes a line on standard
 * error and a fallback result, so callers need no handler for it.
 */
#include "registry_dword.h"

#include <cstdio>

#include "platform/system_error.h"

namespace orlique {

std::uint32_t ReadRegistryDword(platform::RegistryRoot root, const std::string& subkey,
                                const std::string& name, std::uint32_t defaultValue) {
  try {
    std::optional<platform::RegistryKey> key = platform::RegistryKey::open(root, subkey);
    if (!key) key = platform::RegistryKey::create(root, subkey, platform::RegistryAccess::Read);
    const auto value = key->value(name);
    // A value of another length holds no number we could read whole.
    if (!value || value->data.size() != 4) return defaultValue;
    std::uint32_t v = 0;
    // Assembles the number lowest byte first, whatever the machine's byte order: 01 02 00 00 gives
    // 0x0201, that is 513. The cast through uint8_t keeps a byte such as 0xFF from sign-extending
    // over the higher ones.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(value->data[i])) << (8 * i);
    return v;
  } catch (const platform::SystemError& e) {
    std::fprintf(stderr, "Orlique: cannot read %s: %s\n", name.c_str(), e.what());
    return defaultValue;
  }
}

int WriteRegistryDword(platform::RegistryRoot root, const std::string& subkey, const std::string& name,
                       std::uint32_t value) {
  if (subkey.empty() || name.empty()) return 0;
  try {
    platform::RegistryKey::create(root, subkey).setDword(name, value);
    return 1;
  } catch (const platform::SystemError& e) {
    std::fprintf(stderr, "Orlique: cannot write %s: %s\n", name.c_str(), e.what());
    return 0;
  }
}

}  // namespace orlique
