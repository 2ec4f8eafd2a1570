#pragma once
// The program's own DWORD settings ("DisableWelcomeDialog", "welcomeDialog").

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace orlique {

// The value's four bytes, whatever its type; `defaultValue` when the key or the value cannot be
// read or the value is not four bytes long. Opening creates the key when missing.
std::uint32_t ReadRegistryDword(platform::RegistryRoot root, const std::string& subkey,
                                const std::string& name, std::uint32_t defaultValue);
// 1 when the REG_DWORD was written; 0 (and nothing done) without a subkey or name, or on failure.
int WriteRegistryDword(platform::RegistryRoot root, const std::string& subkey, const std::string& name,
                       std::uint32_t value);

}  // namespace orlique
