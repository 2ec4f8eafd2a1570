/*
 * Lets a caller work on one registry key through a handle, and turns typed values into the bytes
 * the store keeps. A handle carries the shared store, the key's row id and an access mode; the
 * store is addressed by id, while the path is only carried along as text. Paths and value names
 * are checked here before the store is asked. A bad one counts as absent when reading or deleting,
 * but throws EINVAL when creating or setting.
 */
#include <cerrno>

#include "platform/registry.h"
#include "platform/system_error.h"
#include "registry_names.h"
#include "registry_store.h"

namespace platform {
namespace {

using detail::RegistryStore;

std::vector<std::string> requirePath(std::string_view path, const char* operation) {
  auto components = detail::splitKeyPath(path);
  if (!components) throw SystemError(EINVAL, std::string("registry ") + operation + " (bad key path)");
  return std::move(*components);
}

void requireValueName(std::string_view name, const char* operation) {
  if (!detail::isValidValueName(name)) {
    throw SystemError(EINVAL, std::string("registry ") + operation + " (bad value name)");
  }
}

// Least significant byte first, whatever the machine's byte order: 0x12345678 becomes 78 56 34 12.
std::string encodeDword(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// Works from the last byte down, so 78 56 34 12 builds 0x12, 0x1234, 0x123456, 0x12345678. The
// caller must have checked that there are four bytes.
std::uint32_t decodeDword(const std::string& bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

RegistryKey::RegistryKey(std::shared_ptr<RegistryStore> store, RegistryRoot root, std::string path,
                         std::int64_t id, RegistryAccess access)
    : store_(std::move(store)), root_(root), path_(std::move(path)), id_(id), access_(access) {}

RegistryKey::~RegistryKey() = default;

std::optional<RegistryKey> RegistryKey::open(RegistryRoot root, std::string_view path,
                                             RegistryAccess access) {
  const auto components = detail::splitKeyPath(path);
  if (!components) return std::nullopt;
  auto store = RegistryStore::forRoot(root);
  const auto id = store->findKey(RegistryStore::kRootId, *components);
  if (!id) return std::nullopt;
  return RegistryKey(std::move(store), root, detail::joinKeyPath("", path), *id, access);
}

RegistryKey RegistryKey::create(RegistryRoot root, std::string_view path, RegistryAccess access) {
  // Checked before forRoot, which may create the folder and database, so a bad path leaves nothing
  // on disk.
  const auto components = requirePath(path, "create key");
  auto store = RegistryStore::forRoot(root);
  const std::int64_t id = store->createKey(RegistryStore::kRootId, components);
  return RegistryKey(std::move(store), root, detail::joinKeyPath("", path), id, access);
}

std::optional<RegistryKey> RegistryKey::openSubKey(std::string_view path, RegistryAccess access) const {
  const auto components = detail::splitKeyPath(path);
  if (!components) return std::nullopt;
  // The search starts at this key's row, so an old handle does not lead into a key deleted and
  // made again under the same path.
  const auto id = store_->findKey(id_, *components);
  if (!id) return std::nullopt;
  return RegistryKey(store_, root_, detail::joinKeyPath(path_, path), *id, access);
}

RegistryKey RegistryKey::createSubKey(std::string_view path, RegistryAccess access) const {
  // Creating a subkey needs a handle that may write, as KEY_CREATE_SUB_KEY does.
  const auto components = requirePath(path, "create key");
  // An empty path names this key itself and creates nothing. Any other path needs write access,
  // even where the subkey already exists.
  if (!components.empty()) requireWrite("create key");
  const std::int64_t id = store_->createKey(id_, components);
  return RegistryKey(store_, root_, detail::joinKeyPath(path_, path), id, access);
}

void RegistryKey::requireWrite(const char* operation) const {
  if (access_ != RegistryAccess::ReadWrite) {
    throw SystemError(EACCES, std::string("registry ") + operation + " (key opened for reading)");
  }
}

std::optional<RegistryValue> RegistryKey::value(std::string_view name) const {
  if (!detail::isValidValueName(name)) return std::nullopt;
  return store_->readValue(id_, name);
}

std::optional<std::uint32_t> RegistryKey::dword(std::string_view name) const {
  const auto stored = value(name);
  // decodeDword reads bytes 0 to 3, so data of another length must not reach it.
  if (!stored || stored->type != RegistryType::Dword || stored->data.size() != 4) return std::nullopt;
  return decodeDword(stored->data);
}

std::optional<std::string> RegistryKey::string(std::string_view name) const {
  auto stored = value(name);
  if (!stored || (stored->type != RegistryType::Sz && stored->type != RegistryType::ExpandSz)) {
    return std::nullopt;
  }
  // setString stores a closing NUL, so "abc" is kept as four bytes and comes back as three. Data
  // without a NUL comes back whole.
  const std::size_t end = stored->data.find('\0');
  if (end != std::string::npos) stored->data.resize(end);
  return std::move(stored->data);
}

std::optional<std::string> RegistryKey::binary(std::string_view name) const {
  auto stored = value(name);
  if (!stored || stored->type != RegistryType::Binary) return std::nullopt;
  return std::move(stored->data);
}

// The typed setters come through here, so both checks hold for them too. A ReadWrite handle can
// still get EROFS from a store that is not writable.
void RegistryKey::setValue(std::string_view name, const RegistryValue& value) {
  requireWrite("set value");
  requireValueName(name, "set value");
  store_->writeValue(id_, name, value);
}

void RegistryKey::setDword(std::string_view name, std::uint32_t value) {
  setValue(name, RegistryValue{RegistryType::Dword, encodeDword(value)});
}

void RegistryKey::setString(std::string_view name, std::string_view text) {
  std::string data(text);
  data.push_back('\0');
  setValue(name, RegistryValue{RegistryType::Sz, std::move(data)});
}

void RegistryKey::setBinary(std::string_view name, std::string_view bytes) {
  setValue(name, RegistryValue{RegistryType::Binary, std::string(bytes)});
}

bool RegistryKey::deleteValue(std::string_view name) {
  requireWrite("delete value");
  if (!detail::isValidValueName(name)) return false;
  return store_->deleteValue(id_, name);
}

bool RegistryKey::deleteSubKey(std::string_view path) {
  requireWrite("delete key");
  const auto components = detail::splitKeyPath(path);
  if (!components) return false;
  // Takes everything below the subkey with it. A missing subkey gives false; an empty path, which
  // would mean this key itself, makes the store throw EINVAL.
  return store_->deleteKey(id_, *components);
}

std::vector<std::string> RegistryKey::subKeyNames() const { return store_->subKeyNames(id_); }

std::vector<std::string> RegistryKey::valueNames() const { return store_->valueNames(id_); }

RegistryTree RegistryKey::tree() const { return store_->readTree(id_); }

// A handle can outlive its key: once the key is deleted, value reads by the old id find nothing
// and value writes throw ENOENT.
bool RegistryKey::exists() const { return store_->keyExists(id_); }

}  // namespace platform
