#pragma once
// A typed, hierarchical settings store (the registry) with these rules: keys that exist while
// empty, the unnamed default value (name ""), names compared case-insensitively but kept as first
// written, enumeration in the registry's order (names folded to upper case, compared bytewise, so
// "1", "10", "11", "2"), and subtree delete.
//
// Each root is one SQLite database; every write is its own transaction, so a crash loses no
// setting and other processes see it as soon as the call returns.
//   HKEY_CURRENT_USER:  $XDG_CONFIG_HOME/Vorn/Orlique/HKEY_CURRENT_USER.db (~/.config by default)
//   HKEY_LOCAL_MACHINE: /etc/xdg/Vorn/HKEY_LOCAL_MACHINE.db, opened read-only
// ORLIQUE_REGISTRY_DIR puts both files in that folder instead, both writable.
//
// Names are bytes (CP932 like every other text of the program); only ASCII letters fold, and
// never the trail byte of a double-byte character. Key paths use '\' as separator.
//
// Errors: a key or value that does not exist is an empty optional (or false); anything else the
// store cannot do (read-only root, database failure, a write through a read-only handle, a key
// deleted under an open handle) throws platform::SystemError. A damaged store whose key rows form
// a cycle makes subtree deletes and tree reads throw EUCLEAN instead of walking for ever.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform_export.h"

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// The numbers are the registry's own, so that raw values keep their meaning.
enum class RegistryType : std::uint32_t {
  None = 0,
  Sz = 1,
  ExpandSz = 2,
  Binary = 3,
  Dword = 4,
  MultiSz = 7
};

struct PLATFORM_EXPORT RegistryValue {
  RegistryType type = RegistryType::None;
  std::string data;  // raw bytes, as RegQueryValueEx hands them out (an SZ keeps its NUL)

  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

enum class RegistryAccess { Read, ReadWrite };

// A key's values and subkeys with everything below them, each list in enumeration order. The
// top's name is empty.
struct PLATFORM_EXPORT RegistryTree {
  std::string name;
  std::vector<std::pair<std::string, RegistryValue>> values;
  std::vector<RegistryTree> subKeys;

  friend bool operator==(const RegistryTree&, const RegistryTree&) = default;
};

namespace detail {
class RegistryStore;
}

class PLATFORM_EXPORT RegistryKey {
 public:
  // The root key itself ("" path) always exists. A missing key (or a malformed path) gives an
  // empty optional.
  static std::optional<RegistryKey> open(RegistryRoot root, std::string_view path,
                                         RegistryAccess access = RegistryAccess::Read);
  // Opens the key, creating it and any missing parents first. With Read access an existing key
  // opens even on a read-only root. Throws SystemError (EROFS read-only root, EINVAL bad path).
  static RegistryKey create(RegistryRoot root, std::string_view path,
                            RegistryAccess access = RegistryAccess::ReadWrite);

  // The same, relative to this key; the new handle has the access asked for here.
  std::optional<RegistryKey> openSubKey(std::string_view path,
                                        RegistryAccess access = RegistryAccess::Read) const;
  RegistryKey createSubKey(std::string_view path, RegistryAccess access = RegistryAccess::ReadWrite) const;

  RegistryKey(const RegistryKey&) = default;
  RegistryKey& operator=(const RegistryKey&) = default;
  RegistryKey(RegistryKey&&) noexcept = default;
  RegistryKey& operator=(RegistryKey&&) noexcept = default;
  ~RegistryKey();

  RegistryRoot root() const noexcept { return root_; }
  // The path as the caller spelled it ("" for the root).
  const std::string& path() const noexcept { return path_; }
  RegistryAccess access() const noexcept { return access_; }

  // Reads; an empty optional when the value is missing or, for the typed getters, of another
  // type (a DWORD must also be exactly 4 bytes).
  std::optional<RegistryValue> value(std::string_view name) const;
  std::optional<std::uint32_t> dword(std::string_view name) const;
  // An SZ or EXPAND_SZ up to its first NUL.
  std::optional<std::string> string(std::string_view name) const;
  std::optional<std::string> binary(std::string_view name) const;

  // Writes replace any value of that name whatever its type; a new value keeps the name's
  // spelling, an existing one keeps its first spelling.
  void setValue(std::string_view name, const RegistryValue& value);
  void setDword(std::string_view name, std::uint32_t value);
  // Stored as REG_SZ with its terminating NUL.
  void setString(std::string_view name, std::string_view text);
  void setBinary(std::string_view name, std::string_view bytes);
  // False when there was no such value.
  bool deleteValue(std::string_view name);
  // Deletes the subkey and everything below it; false when it does not exist.
  bool deleteSubKey(std::string_view path);

  // In the registry's enumeration order.
  std::vector<std::string> subKeyNames() const;
  std::vector<std::string> valueNames() const;
  // This key's values and everything below it, read at one go.
  RegistryTree tree() const;

  // False once the key has been deleted (by this or any other handle or process).
  bool exists() const;

 private:
  RegistryKey(std::shared_ptr<detail::RegistryStore> store, RegistryRoot root, std::string path,
              std::int64_t id, RegistryAccess access);
  void requireWrite(const char* operation) const;

  std::shared_ptr<detail::RegistryStore> store_;
  RegistryRoot root_;
  std::string path_;
  std::int64_t id_;
  RegistryAccess access_;
};

// Where a root's database lives (following the environment at the time of the call).
PLATFORM_EXPORT std::filesystem::path registryDatabasePath(RegistryRoot root);
// "HKEY_CURRENT_USER" / "HKEY_LOCAL_MACHINE".
PLATFORM_EXPORT const char* registryRootName(RegistryRoot root) noexcept;

}  // namespace platform
