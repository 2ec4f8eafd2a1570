/*
 * Keeps a registry tree in two SQLite tables, keys linked by parent id and values by key id, and
 * serves it by row id. forRoot hands out one cached store per root and replaces it when its file,
 * mode or process no longer fits. Calls that query or change rows take mutex_; the helpers
 * findChild, requireKey and requireWritable leave that to their callers. A change checks that the
 * store is writable, opens a transaction and checks that the starting key still exists before it
 * touches rows. db_ is null when a read-only store has no file, and reads then see an empty root.
 */
#include "registry_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "platform/system_error.h"
#include "registry_names.h"

namespace platform::detail {
namespace {

// AUTOINCREMENT keeps ids of deleted keys from coming back, so that a stale handle cannot
// reach a newer key. `fold` is the name upper-cased, compared bytewise for lookup and order.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS registry_keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold BLOB NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS registry_keys_by_parent ON registry_keys(parent, fold);
CREATE TABLE IF NOT EXISTS registry_values(
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, fold)) WITHOUT ROWID;
INSERT OR IGNORE INTO registry_keys(id, parent, name, fold) VALUES (1, 0, '', x'');
PRAGMA user_version = 1;
)sql";

// UNION, not UNION ALL: on a damaged store whose key rows form a cycle the walk still ends.
constexpr const char* kSubtree = R"sql(
WITH RECURSIVE subtree(id) AS (
  SELECT ?1 UNION SELECT k.id FROM registry_keys k JOIN subtree s ON k.parent = s.id)
)sql";

// Each key has one parent, so a cycle reachable downwards from a key passes through that key.
constexpr const char* kKeyBelowItself =
    "SELECT 1 FROM registry_keys k JOIN subtree s ON k.parent = s.id WHERE k.id = ?1 LIMIT 1";

[[noreturn]] void throwDamaged(const char* operation) {
  throw SystemError(EUCLEAN,
                    std::string("registry ") + operation + " (damaged store: a key is its own ancestor)");
}

bool statFile(const std::filesystem::path& file, struct stat& st) { return ::stat(file.c_str(), &st) == 0; }

}  // namespace

std::shared_ptr<RegistryStore> RegistryStore::forRoot(RegistryRoot root) {
  static std::mutex cacheMutex;
  static std::map<RegistryRoot, std::shared_ptr<RegistryStore>> cache;

  // Worked out on each call, so a change of the environment variable is noticed and leads to
  // another store below.
  const std::filesystem::path file = registryDatabasePath(root);
  const char* dir = std::getenv("ORLIQUE_REGISTRY_DIR");
  const bool redirected = dir && *dir;
  const bool writable = root == RegistryRoot::CurrentUser || redirected;

  std::lock_guard lock(cacheMutex);
  std::shared_ptr<RegistryStore>& entry = cache[root];
  // A fork copies this cache into the child with the parent's pid still in the entry; the mismatch
  // makes the child open a connection of its own.
  if (entry && entry->pid_ != ::getpid()) {
    // Our parent's connection: SQLite must not touch it from this process, not even to close it.
    if (entry->db_) entry->db_->abandon();
    entry.reset();
  }
  // Handles hold their own shared_ptr, so older ones stay on the old store when the entry is
  // replaced. If the constructor throws, the entry is left as it was and the next call tries
  // again.
  if (!entry || entry->file_ != file || entry->writable_ != writable || !entry->stillCurrent(file)) {
    entry = std::make_shared<RegistryStore>(file, writable, root == RegistryRoot::CurrentUser);
  }
  return entry;
}

RegistryStore::RegistryStore(std::filesystem::path file, bool writable, bool writeAheadLog)
    : file_(std::move(file)), writable_(writable), pid_(::getpid()) {
  if (writable_) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) throw SystemError(ec.value(), "registry create folder " + file_.parent_path().string());
  } else if (struct stat st{}; !statFile(file_, st)) {
    return;  // nothing installed machine-wide: every key but the root is missing
  }
  db_ = std::make_unique<SqliteDatabase>(file_, writable_);
  if (writable_) {
    if (writeAheadLog) db_->execute("PRAGMA journal_mode = WAL");
    // A setting written is a setting kept, even across a power cut.
    db_->execute("PRAGMA synchronous = FULL");
    SqliteTransaction transaction(*db_);
    db_->execute(kSchema);
    transaction.commit();
  }
  // Taken after opening, which may have just created the file. Device and inode tell it from
  // another file put at the same path later.
  struct stat st {};
  if (statFile(file_, st)) {
    fileExisted_ = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
}

RegistryStore::~RegistryStore() = default;

bool RegistryStore::stillCurrent(const std::filesystem::path& file) const {
  struct stat st {};
  const bool exists = statFile(file, st);
  // A store opened without a file is current until one appears.
  if (!fileExisted_) return !exists;
  return exists && st.st_dev == device_ && st.st_ino == inode_;
}

void RegistryStore::requireWritable(const char* operation) const {
  if (!writable_ || !db_) throw SystemError(EROFS, std::string("registry ") + operation);
}

// Callers already hold the write lock through their transaction, so no other process can delete
// the key between this check and the change.
void RegistryStore::requireKey(std::int64_t id, const char* operation) {
  SqliteStatement query(*db_, "SELECT 1 FROM registry_keys WHERE id = ?1");
  if (!query.bind(1, id).step()) {
    throw SystemError(ENOENT, std::string("registry ") + operation + " (key deleted)");
  }
}

// The unique index on parent and fold allows at most one match, so "Software" and "SOFTWARE" lead
// to the same key.
std::optional<std::int64_t> RegistryStore::findChild(std::int64_t parent, std::string_view name) {
  SqliteStatement query(*db_, "SELECT id FROM registry_keys WHERE parent = ?1 AND fold = ?2");
  if (!query.bind(1, parent).bindBlob(2, foldRegistryName(name)).step()) return std::nullopt;
  return query.columnInt(0);
}

std::optional<std::int64_t> RegistryStore::findKey(std::int64_t from,
                                                   const std::vector<std::string>& components) {
  std::lock_guard lock(mutex_);
  if (!db_) {
    if (from == kRootId && components.empty()) return kRootId;
    return std::nullopt;
  }
  if (components.empty()) {
    // With no components to walk, only this query notices that the key has been deleted. Otherwise
    // the first findChild fails, since deleteKey removes the children too.
    SqliteStatement query(*db_, "SELECT 1 FROM registry_keys WHERE id = ?1");
    if (!query.bind(1, from).step()) return std::nullopt;
    return from;
  }
  std::int64_t id = from;
  for (const std::string& name : components) {
    const auto child = findChild(id, name);
    if (!child) return std::nullopt;
    id = *child;
  }
  return id;
}

std::int64_t RegistryStore::createKey(std::int64_t from, const std::vector<std::string>& components) {
  // An existing key is returned without asking for write access, even from a read-only store.
  // findKey takes mutex_ itself, so this comes before the lock.
  if (const auto existing = findKey(from, components)) return *existing;
  std::lock_guard lock(mutex_);
  requireWritable("create key");
  SqliteTransaction transaction(*db_);
  requireKey(from, "create key");
  std::int64_t id = from;
  for (const std::string& name : components) {
    // Looked up again under the write lock, as another thread or process may have added keys since
    // findKey. For "A\B\C" with only A present, B is inserted under A's id and C under B's.
    if (const auto child = findChild(id, name)) {
      id = *child;
      continue;
    }
    SqliteStatement insert(*db_, "INSERT INTO registry_keys(parent, name, fold) VALUES (?1, ?2, ?3)");
    insert.bind(1, id).bindText(2, name).bindBlob(3, foldRegistryName(name)).run();
    // The id is the rowid, and holding mutex_ keeps another thread's insert on this connection
    // from replacing it.
    id = sqlite3_last_insert_rowid(db_->handle());
  }
  transaction.commit();
  return id;
}

bool RegistryStore::keyExists(std::int64_t id) {
  std::lock_guard lock(mutex_);
  if (!db_) return id == kRootId;
  SqliteStatement query(*db_, "SELECT 1 FROM registry_keys WHERE id = ?1");
  return query.bind(1, id).step();
}

bool RegistryStore::deleteKey(std::int64_t from, const std::vector<std::string>& components) {
  std::lock_guard lock(mutex_);
  requireWritable("delete key");
  if (components.empty()) throw SystemError(EINVAL, "registry delete key (no subkey named)");
  SqliteTransaction transaction(*db_);
  requireKey(from, "delete key");
  std::int64_t id = from;
  for (const std::string& name : components) {
    const auto child = findChild(id, name);
    if (!child) return false;
    id = *child;
  }
  const std::string cycle = std::string(kSubtree) + kKeyBelowItself;
  // If key 5 has child 6 and 6 has child 5, the subtree is {5, 6} and row 5 has its parent inside
  // it, so a row comes back. In a sound tree the parent lies outside.
  if (SqliteStatement(*db_, cycle.c_str()).bind(1, id).step()) throwDamaged("delete key");
  // Values go first: the subtree is found through registry_keys, so with those rows gone the
  // values of deeper keys could no longer be found.
  const std::string deleteValues = std::string(kSubtree) + "DELETE FROM registry_values WHERE key IN subtree";
  SqliteStatement(*db_, deleteValues.c_str()).bind(1, id).run();
  const std::string deleteKeys = std::string(kSubtree) + "DELETE FROM registry_keys WHERE id IN subtree";
  SqliteStatement(*db_, deleteKeys.c_str()).bind(1, id).run();
  transaction.commit();
  return true;
}

std::optional<RegistryValue> RegistryStore::readValue(std::int64_t key, std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!db_) return std::nullopt;
  SqliteStatement query(*db_, "SELECT type, data FROM registry_values WHERE key = ?1 AND fold = ?2");
  if (!query.bind(1, key).bindBlob(2, foldRegistryName(name)).step()) return std::nullopt;
  return RegistryValue{static_cast<RegistryType>(static_cast<std::uint32_t>(query.columnInt(0))),
                       query.columnBytes(1)};
}

void RegistryStore::writeValue(std::int64_t key, std::string_view name, const RegistryValue& value) {
  std::lock_guard lock(mutex_);
  requireWritable("set value");
  SqliteTransaction transaction(*db_);
  requireKey(key, "set value");
  // An existing row keeps its name as first written: after "Size", writing "SIZE" replaces type
  // and data, but the name listed stays "Size".
  SqliteStatement upsert(
      *db_,
      "INSERT INTO registry_values(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  upsert.bind(1, key)
      .bindText(2, name)
      .bindBlob(3, foldRegistryName(name))
      .bind(4, static_cast<std::int64_t>(value.type))
      .bindBlob(5, value.data)
      .run();
  transaction.commit();
}

bool RegistryStore::deleteValue(std::int64_t key, std::string_view name) {
  std::lock_guard lock(mutex_);
  requireWritable("delete value");
  SqliteTransaction transaction(*db_);
  requireKey(key, "delete value");
  SqliteStatement erase(*db_, "DELETE FROM registry_values WHERE key = ?1 AND fold = ?2");
  // Key and fold form the primary key, so this removes one row or none. A missing value gives
  // false; a missing key has already thrown.
  const bool erased = erase.bind(1, key).bindBlob(2, foldRegistryName(name)).run() > 0;
  transaction.commit();
  return erased;
}

RegistryTree RegistryStore::readTree(std::int64_t key) {
  std::lock_guard lock(mutex_);
  RegistryTree top;
  if (!db_) return top;
  // Walked with a stack of its own, so a deep tree needs no deep recursion; a key met twice
  // means the rows form a cycle.
  std::set<std::int64_t> visited;
  std::vector<std::pair<RegistryTree*, std::int64_t>> pending{{&top, key}};
  while (!pending.empty()) {
    // Copied out, not bound by reference, because pop_back destroys the element.
    auto [tree, id] = pending.back();
    pending.pop_back();
    if (!visited.insert(id).second) throwDamaged("read tree");
    SqliteStatement values(*db_, "SELECT name, type, data FROM registry_values WHERE key = ?1 ORDER BY fold");
    values.bind(1, id);
    while (values.step()) {
      tree->values.emplace_back(
          values.columnBytes(0),
          RegistryValue{static_cast<RegistryType>(static_cast<std::uint32_t>(values.columnInt(1))),
                        values.columnBytes(2)});
    }
    // ids[i] is the row of tree->subKeys[i]. The children are pushed last to first, so the first
    // in fold order is popped next.
    std::vector<std::int64_t> ids;
    SqliteStatement keys(*db_, "SELECT id, name FROM registry_keys WHERE parent = ?1 ORDER BY fold");
    keys.bind(1, id);
    while (keys.step()) {
      ids.push_back(keys.columnInt(0));
      tree->subKeys.push_back(RegistryTree{keys.columnBytes(1), {}, {}});
    }
    // The children's vector is complete, so pointers into it stay valid.
    for (std::size_t i = ids.size(); i-- > 0;) pending.emplace_back(&tree->subKeys[i], ids[i]);
  }
  return top;
}

// Sorting by fold puts "apple" before "Banana", which the raw bytes would reverse. A deleted key
// gives an empty list, not an error.
std::vector<std::string> RegistryStore::subKeyNames(std::int64_t key) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  if (!db_) return names;
  SqliteStatement query(*db_, "SELECT name FROM registry_keys WHERE parent = ?1 ORDER BY fold");
  query.bind(1, key);
  while (query.step()) names.push_back(query.columnBytes(0));
  return names;
}

std::vector<std::string> RegistryStore::valueNames(std::int64_t key) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  if (!db_) return names;
  // The empty name is valid and, where present, sorts first.
  SqliteStatement query(*db_, "SELECT name FROM registry_values WHERE key = ?1 ORDER BY fold");
  query.bind(1, key);
  while (query.step()) names.push_back(query.columnBytes(0));
  return names;
}

}  // namespace platform::detail
