#pragma once
// The database handle: a pool of SQLite connections that any request thread
// may use at once. Every statement takes bound parameters; failed statements
// and statements slower than 200 ms are logged on stdout with their text.
// The file is in WAL mode with full sync: a reader never waits for a writer,
// and an acknowledged write survives a power cut. The file's -wal and -shm
// companions are part of the database.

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

// The storage class of one value, as SQLite keeps it.
enum class StorageClass { Integer, Real, Text, Blob, Null };

// The current row of a query, read by column index.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  int ColumnCount() const;
  StorageClass ColumnType(int col) const;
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

// What runs a statement: the pool (each call on a connection of its own) or
// one connection (several statements inside one transaction). The record
// operations take either.
class Executor {
 public:
  virtual ~Executor() = default;
  // One statement; answers the number of rows it changed.
  virtual Result<int64_t> Exec(std::string_view sql, const Values& args = {}) = 0;
  // One statement, fn called for every result row.
  virtual Result<void> Query(std::string_view sql, const Values& args, const RowFn& fn) = 0;
};

// One open SQLite connection, set up as every connection of the system is.
class Connection final : public Executor {
 public:
  // `write_gate`, when given, is held around every statement that writes, so
  // that the writers of one process take SQLite's single write lock in turn
  // instead of polling for it; it must outlive the connection.
  static Result<std::unique_ptr<Connection>> Open(const std::string& path,
                                                  std::mutex* write_gate = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result<int64_t> Exec(std::string_view sql, const Values& args = {}) override;
  Result<void> Query(std::string_view sql, const Values& args, const RowFn& fn) override;
  // Exec for a caller that already holds the write gate (a transaction's
  // BEGIN IMMEDIATE): taking the gate again would wait for ever.
  Result<int64_t> ExecHoldingGate(std::string_view sql);
  sqlite3* raw() { return db_; }
  // False once the connection is or was read-only (a file that was not
  // writable when it opened, or a write refused as read-only): such a
  // connection would keep failing writes after the file is writable again.
  bool Reusable() const;

 private:
  Connection(sqlite3* db, std::mutex* write_gate);  // defined where Cache is complete
  Result<void> noteFailure(Result<void> result);
  sqlite3* db_;
  std::mutex* write_gate_;
  bool saw_readonly_ = false;
  // Prepared statements kept per SQL text: the same few statements run all day.
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

class GroupCommit;

class Database final : public Executor {
 public:
  static Result<std::shared_ptr<Database>> Open(const std::string& path);
  ~Database() override;

  // A single INSERT, UPDATE, DELETE or REPLACE is answered once it is durable,
  // committed together with the others waiting at that moment (see
  // group_commit.h); any other statement runs on a connection of its own.
  Result<int64_t> Exec(std::string_view sql, const Values& args = {}) override;
  Result<void> Query(std::string_view sql, const Values& args, const RowFn& fn) override;
  // Several statements on one connection (a migration's transaction).
  Result<void> WithConnection(const std::function<Result<void>(Connection&)>& fn);
  // fn inside BEGIN IMMEDIATE ... COMMIT on one connection: a change that
  // touches several rows happens whole or not at all. A failing fn (or
  // commit) rolls everything back and its error is the answer.
  Result<void> InTransaction(const std::function<Result<void>(Connection&)>& fn);
  // fn inside one read transaction on one connection: every statement of it
  // sees the same state, whatever commits meanwhile (an export read in
  // several statements). fn must not write.
  Result<void> InReadSnapshot(const std::function<Result<void>(Connection&)>& fn);
  // Copies the whole -wal file into the main file and empties it; for a clean
  // shutdown, after the last request. Fails when a reader or writer is busy.
  Result<void> Checkpoint();

 private:
  explicit Database(std::string path);
  class Lease;
  Result<std::unique_ptr<Connection>> acquire();
  void release(std::unique_ptr<Connection> c);
  std::string path_;
  std::mutex mutex_;       // guards the idle list only, never a query
  std::mutex write_gate_;  // one writing statement at a time (see Connection::Open)
  std::vector<std::unique_ptr<Connection>> idle_;
  std::unique_ptr<GroupCommit> group_;  // the single-statement writes
};

// A trivial query on a pooled connection: whether the database answers.
Result<void> Ping(Database& db);

}  // namespace talerwerk::db
