#pragma once
// One root of the registry: its SQLite database and the key/value operations on it. Keys are
// rows with a parent; a handle holds a key's row id, which is never reused, so a handle to a
// deleted key stays deleted.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "registry_sqlite.h"

namespace platform::detail {

class RegistryStore {
 public:
  static constexpr std::int64_t kRootId = 1;

  // The process's store for the root's current database file. Reopened when the environment
  // points elsewhere, the file was replaced, or after fork().
  static std::shared_ptr<RegistryStore> forRoot(RegistryRoot root);

  RegistryStore(std::filesystem::path file, bool writable, bool writeAheadLog);
  ~RegistryStore();

  bool writable() const noexcept { return writable_; }

  std::optional<std::int64_t> findKey(std::int64_t from, const std::vector<std::string>& components);
  // Creates missing components in one transaction. Throws EROFS when something is missing on a
  // read-only root, ENOENT when `from` was deleted.
  std::int64_t createKey(std::int64_t from, const std::vector<std::string>& components);
  bool keyExists(std::int64_t id);
  // Removes the key below `from` with its subtree; false when there is none. EUCLEAN, with
  // nothing removed, when the subtree's rows form a cycle.
  bool deleteKey(std::int64_t from, const std::vector<std::string>& components);

  std::optional<RegistryValue> readValue(std::int64_t key, std::string_view name);
  void writeValue(std::int64_t key, std::string_view name, const RegistryValue& value);
  bool deleteValue(std::int64_t key, std::string_view name);

  // The key's values and everything below it; EUCLEAN when the key rows form a cycle.
  RegistryTree readTree(std::int64_t key);
  std::vector<std::string> subKeyNames(std::int64_t key);
  std::vector<std::string> valueNames(std::int64_t key);

 private:
  bool stillCurrent(const std::filesystem::path& file) const;
  std::optional<std::int64_t> findChild(std::int64_t parent, std::string_view name);
  void requireWritable(const char* operation) const;
  void requireKey(std::int64_t id, const char* operation);

  std::filesystem::path file_;
  bool writable_;
  pid_t pid_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool fileExisted_ = false;
  std::mutex mutex_;
  std::unique_ptr<SqliteDatabase> db_;  // null for a read-only root whose file does not exist
};

}  // namespace platform::detail
