#pragma once
// The database handle: a pool of SQLite connections that any request thread
// may use at once. Every statement takes bound parameters; failed statements
// and statements slower than 200 ms are logged on stdout with their text.

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/time.h"

struct sqlite3;
struct sqlite3_stmt;

namespace talerwerk::db {

struct Error {
  std::string message;
  bool not_found = false;  // a one-row lookup that matched nothing: "record not found"
};
template <class T>
using Result = std::expected<T, Error>;

Error NotFound();  // message "record not found"

// One bound parameter. Times bind as their stored text (with their offset),
// truth values as 0/1, an empty optional as NULL.
class Value {
 public:
  using Storage = std::variant<std::nullptr_t, int64_t, double, std::string>;
  Value(std::nullptr_t) : v_(nullptr) {}
  Value(int v) : v_(int64_t{v}) {}
  Value(int64_t v) : v_(v) {}
  Value(uint64_t v) : v_(static_cast<int64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(bool v) : v_(int64_t{v ? 1 : 0}) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const std::string& v) : v_(v) {}
  Value(const Time& t);
  template <class T>
  Value(const std::optional<T>& o) : v_(o.has_value() ? Value(*o).v_ : Storage(nullptr)) {}
  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};
using Values = std::vector<Value>;

// The current row of a query, read by column index.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  int ColumnCount() const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  int ColumnType(int col) const;
  bool IsNull(int col) const;
  int64_t Int(int col) const;
  uint64_t Id(int col) const;
  double Real(int col) const;
  std::string Text(int col) const;
  std::string_view TextView(int col) const;  // valid until the next step
  bool Bool(int col) const;
  std::optional<int64_t> OptInt(int col) const;
  std::optional<uint64_t> OptId(int col) const;
  // A datetime column: TEXT by the stored forms, INTEGER as a Unix time,
  // anything unreadable as the zero time.
  Time TimeAt(int col) const;
  std::optional<Time> OptTime(int col) const;

 private:
  sqlite3_stmt* stmt_;
};

using RowFn = std::function<void(const Row&)>;

// One open SQLite connection, set up as every connection of the system is.
class Connection {
 public:
  static Result<std::unique_ptr<Connection>> Open(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One statement; answers the number of rows it changed.
  Result<int64_t> Exec(std::string_view sql, const Values& args = {});
  // One statement, fn called for every result row.
  Result<void> Query(std::string_view sql, const Values& args, const RowFn& fn);
  sqlite3* raw() { return db_; }
  // False once the connection is or was read-only (a file that was not
  // writable when it opened, or a write refused as read-only): such a
  // connection would keep failing writes after the file is writable again.
  bool Reusable() const;

 private:
  explicit Connection(sqlite3* db);  // defined where Cache is complete
  Result<void> noteFailure(Result<void> result);
  sqlite3* db_;
  bool saw_readonly_ = false;
  // Prepared statements kept per SQL text: the same few statements run all day.
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

class Database {
 public:
  static Result<std::shared_ptr<Database>> Open(const std::string& path);

  Result<int64_t> Exec(std::string_view sql, const Values& args = {});
  Result<void> Query(std::string_view sql, const Values& args, const RowFn& fn);
  // Several statements on one connection (a migration's transaction).
  Result<void> WithConnection(const std::function<Result<void>(Connection&)>& fn);

 private:
  explicit Database(std::string path) : path_(std::move(path)) {}
  class Lease;
  Result<std::unique_ptr<Connection>> acquire();
  void release(std::unique_ptr<Connection> c);
  std::string path_;
  std::mutex mutex_;  // guards the idle list only, never a query
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace talerwerk::db
