#include "basalis/registry.h"

#include <cstring>
#include <fstream>

#include "platform/system_error.h"
#include "reg_file.h"

namespace {

// A settings file larger than this is not one the program wrote.
constexpr std::size_t kLargestImport = 64u << 20;

platform::RegistryAccess accessOf(bool read) {
  return read ? platform::RegistryAccess::Read : platform::RegistryAccess::ReadWrite;
}

// A null value name stands for the key's unnamed value, as with the registry functions.
std::string_view nameOf(const char* entry) {
  return entry != nullptr ? std::string_view(entry) : std::string_view();
}

}  // namespace

Registry::Registry() = default;

Registry::~Registry() = default;

void Registry::SetRegistryKey(HKEY root, const char* path) {
  root_ = root;
  appKey_.reset();
  if (path == nullptr) return;
  const char* backslash = std::strchr(path, '\\');
  if (backslash != nullptr) appKey_ = std::string(backslash + 1);
}

std::optional<platform::RegistryKey> Registry::GetAppRegistryKey(Access access) const {
  if (!appKey_ || !root_) return std::nullopt;
  return createKey(base_ + "\\" + *appKey_, access);
}

std::optional<platform::RegistryKey> Registry::GetSectionKey(const char* section, Access access) const {
  if (section == nullptr || !appKey_ || !root_) return std::nullopt;
  return createKey(base_ + "\\" + *appKey_ + "\\" + section, access);
}

std::optional<platform::RegistryKey> Registry::createKey(const std::string& path, Access access) const {
  // Reads create missing keys too (root\Software included, which a fresh store lacks); with read
  // access an existing key opens even where nothing may be written.
  try {
    return platform::RegistryKey::create(*root_, path, accessOf(access == Access::Read));
  } catch (const platform::SystemError&) {
    return std::nullopt;
  }
}

unsigned int Registry::GetProfileIntA(const char* section, const char* entry, int defaultValue) {
  const unsigned int fallback = static_cast<unsigned int>(defaultValue);
  const auto key = GetSectionKey(section, Access::Read);
  if (!key) return fallback;
  try {
    const auto value = key->value(nameOf(entry));
    // A shorter value is as good as missing: its absent bytes are no zeros of a number.
    if (!value || value->data.size() != 4) return fallback;
    unsigned int number = 0;
    for (std::size_t i = 0; i < 4; ++i)
      number |= static_cast<unsigned int>(static_cast<unsigned char>(value->data[i])) << (8 * i);
    return number;
  } catch (const platform::SystemError&) {
    return fallback;
  }
}

int Registry::WriteProfileInt(const char* section, const char* entry, int value) {
  auto key = GetSectionKey(section, Access::Write);
  if (!key) return 0;
  try {
    key->setDword(nameOf(entry), static_cast<std::uint32_t>(value));
    return 1;
  } catch (const platform::SystemError&) {
    return 0;
  }
}

std::string Registry::GetProfileStringA(const char* section, const char* entry, const char* defaultValue) {
  const std::string fallback = defaultValue != nullptr ? defaultValue : "";
  const auto key = GetSectionKey(section, Access::Read);
  if (!key) return fallback;
  try {
    const auto value = key->value(nameOf(entry));
    if (!value) return fallback;
    const std::string& data = value->data;
    return data.substr(0, data.find('\0'));
  } catch (const platform::SystemError&) {
    return fallback;
  }
}

int Registry::WriteProfileStringA(const char* section, const char* entry, const char* value) {
  try {
    if (entry == nullptr) {
      if (section == nullptr) return 0;
      auto app = GetAppRegistryKey(Access::Write);
      return app && app->deleteSubKey(section) ? 1 : 0;
    }
    auto key = GetSectionKey(section, Access::Write);
    if (!key) return 0;
    if (value == nullptr) return key->deleteValue(entry) ? 1 : 0;
    key->setString(entry, value);
    return 1;
  } catch (const platform::SystemError&) {
    return 0;
  }
}

int Registry::GetProfileBinary(const char* section, const char* entry, unsigned char** data,
                               unsigned int* size) {
  if (data == nullptr || size == nullptr) return 0;
  *data = nullptr;
  *size = 0;
  const auto key = GetSectionKey(section, Access::Read);
  if (!key) return 0;
  std::optional<platform::RegistryValue> value;
  try {
    value = key->value(nameOf(entry));
  } catch (const platform::SystemError&) {
    return 0;
  }
  if (!value) return 0;
  const std::string& bytes = value->data;
  auto* buffer = new unsigned char[bytes.size()];
  std::memcpy(buffer, bytes.data(), bytes.size());
  *data = buffer;
  *size = static_cast<unsigned int>(bytes.size());
  return 1;
}

int Registry::WriteProfileBinary(const char* section, const char* entry, unsigned char* data,
                                 unsigned int size) {
  if (data == nullptr && size != 0) return 0;
  auto key = GetSectionKey(section, Access::Write);
  if (!key) return 0;
  try {
    key->setBinary(nameOf(entry), std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));
    return 1;
  } catch (const platform::SystemError&) {
    return 0;
  }
}

int Registry::RegMakeFile(std::string file, HKEY root, std::string key) {
  if (key.empty()) return 0;
  std::string text;
  try {
    const auto opened = platform::RegistryKey::open(root, key, platform::RegistryAccess::Read);
    if (!opened) return 0;
    text = basalis::detail::formatRegFile(root, key, opened->tree());
  } catch (const platform::SystemError&) {
    return 0;  // a store failure, or a damaged store
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return out ? 1 : 0;
}

int Registry::RegImportFile(std::string file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return 0;
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargestImport) return 0;
  }
  const auto sections = basalis::detail::parseRegFile(text);
  if (!sections) return 0;
  try {
    for (const auto& section : *sections) {
      if (section.deleteKey) {
        platform::RegistryKey::create(section.root, "", platform::RegistryAccess::ReadWrite)
            .deleteSubKey(section.path);
        continue;
      }
      auto key =
          platform::RegistryKey::create(section.root, section.path, platform::RegistryAccess::ReadWrite);
      for (const auto& [name, value] : section.values) {
        if (value) {
          key.setValue(name, *value);
        } else {
          key.deleteValue(name);
        }
      }
    }
  } catch (const platform::SystemError&) {
    return 0;
  }
  return 1;
}
