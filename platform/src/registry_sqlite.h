#pragma once
// Thin RAII over the SQLite calls the registry store makes. Every value reaches SQL as a bound
// parameter; failures become SystemError with SQLite's own message in the operation text.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::detail {

[[noreturn]] void throwSqliteError(sqlite3* db, int rc, std::string_view operation);

class SqliteDatabase {
 public:
  SqliteDatabase(const std::filesystem::path& file, bool writable);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Runs statements without parameters (pragmas, schema).
  void execute(const char* sql);
  sqlite3* handle() const noexcept { return db_; }
  // A connection inherited through fork() belongs to the parent: the child must not close it.
  void abandon() noexcept { db_ = nullptr; }

 private:
  sqlite3* db_ = nullptr;
};

class SqliteStatement {
 public:
  SqliteStatement(const SqliteDatabase& db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters count from 1, as in SQL.
  SqliteStatement& bind(int index, std::int64_t value);
  SqliteStatement& bindText(int index, std::string_view text);
  SqliteStatement& bindBlob(int index, std::string_view bytes);

  // True while a row is available.
  bool step();
  // Runs a statement that returns no rows; returns the number of rows it changed.
  int run();

  std::int64_t columnInt(int column) const;
  std::string columnBytes(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back unless committed. IMMEDIATE takes the write lock at the
// start, so two processes never deadlock upgrading a read lock.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDatabase& db);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void commit();

 private:
  SqliteDatabase& db_;
  bool done_ = false;
};

}  // namespace platform::detail
