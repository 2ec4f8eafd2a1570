/*
 * Wraps a SQLite connection, its prepared statements and a write transaction in objects that
 * release them at the end of their scope. A statement is prepared, bound through chained calls,
 * then stepped for rows or run to its end. A failure to open, prepare, bind, step or execute
 * becomes a SystemError whose errno is chosen from the result code.
 */
#include "registry_sqlite.h"

#include <cerrno>

#include "platform/system_error.h"

namespace platform::detail {
namespace {

int errnoFor(int rc) noexcept {
  // The low byte is the primary code; extended codes add detail above it. SQLITE_BUSY_SNAPSHOT,
  // 517, is 0x205, so it masks to 5, SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_READONLY:
      return EROFS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return EBUSY;
    case SQLITE_FULL:
      return ENOSPC;
    case SQLITE_NOMEM:
      return ENOMEM;
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return EACCES;
    case SQLITE_CANTOPEN:
      return ENOENT;
    case SQLITE_TOOBIG:
      return E2BIG;
    default:
      return EIO;
  }
}

}  // namespace

void throwSqliteError(sqlite3* db, int rc, std::string_view operation) {
  std::string what = "registry ";
  what += operation;
  what += " (";
  what += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  what += ")";
  throw SystemError(errnoFor(rc), what);
}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file, bool writable) {
  const int flags =
      (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_FULLMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string operation = "open " + file.string() + " (" + sqlite3_errstr(rc) + ")";
    // SQLite can hand back a connection even when opening fails, and the destructor does not run
    // after a throwing constructor, so it is closed here.
    sqlite3_close(db_);
    db_ = nullptr;
    throw SystemError(errnoFor(rc), "registry " + operation);
  }
  sqlite3_extended_result_codes(db_, 1);
  // Another process may be writing; wait for it rather than failing the call.
  sqlite3_busy_timeout(db_, 10000);
}

SqliteDatabase::~SqliteDatabase() {
  if (db_) sqlite3_close_v2(db_);
}

void SqliteDatabase::execute(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throwSqliteError(db_, rc, sql);
}

SqliteStatement::SqliteStatement(const SqliteDatabase& db, const char* sql) : db_(db.handle()) {
  const int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) throwSqliteError(db_, rc, "prepare");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) throwSqliteError(db_, rc, "bind");
  return *this;
}

SqliteStatement& SqliteStatement::bindText(int index, std::string_view text) {
  const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) throwSqliteError(db_, rc, "bind");
  return *this;
}

// SQLITE_TRANSIENT, here as in bindText, makes SQLite copy the bytes at once, so callers may bind
// temporaries such as a freshly folded name.
SqliteStatement& SqliteStatement::bindBlob(int index, std::string_view bytes) {
  // A zero-length blob must stay a blob (not NULL), so never pass a null pointer.
  static const char empty = 0;
  const int rc = sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(),
                                     SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) throwSqliteError(db_, rc, "bind");
  return *this;
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throwSqliteError(db_, rc, "step");
}

int SqliteStatement::run() {
  while (step()) {
  }
  // Counts the rows of the connection's last INSERT, UPDATE or DELETE, so the number means nothing
  // after other kinds of statement.
  return sqlite3_changes(db_);
}

std::int64_t SqliteStatement::columnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string SqliteStatement::columnBytes(int column) const {
  // The pointer lasts only until the next step or finalize, hence the copy. It is null for NULL
  // and for an empty blob.
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (!data || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) { db_.execute("BEGIN IMMEDIATE"); }

SqliteTransaction::~SqliteTransaction() {
  // Calls sqlite3_exec directly because execute throws, which a destructor must not do.
  if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
  db_.execute("COMMIT");
  // Set only once COMMIT has succeeded: if it throws, the destructor still rolls back.
  done_ = true;
}

}  // namespace platform::detail
