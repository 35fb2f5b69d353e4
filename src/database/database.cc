#include "database/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "database/group_commit.h"
#include "database/statement_log.h"
#include "models/text.h"

namespace talerwerk::db {

Error NotFound() {
  return Error{"record not found", true};
}

Value::Value(const Time& t) : v_(FormatStored(t)) {}

// ---- Row -------------------------------------------------------------------

int Row::ColumnCount() const {
  return sqlite3_column_count(stmt_);
}
StorageClass Row::ColumnType(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
      return StorageClass::Integer;
    case SQLITE_FLOAT:
      return StorageClass::Real;
    case SQLITE_TEXT:
      return StorageClass::Text;
    case SQLITE_BLOB:
      return StorageClass::Blob;
    default:
      return StorageClass::Null;
  }
}
bool Row::IsNull(int col) const {
  return ColumnType(col) == StorageClass::Null;
}
int64_t Row::Int(int col) const {
  return sqlite3_column_int64(stmt_, col);
}
uint64_t Row::Id(int col) const {
  return static_cast<uint64_t>(Int(col));
}
double Row::Real(int col) const {
  return sqlite3_column_double(stmt_, col);
}

std::string_view Row::TextView(int col) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (text == nullptr) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))};
}

std::string Row::Text(int col) const {
  return std::string(TextView(col));
}

bool Row::Bool(int col) const {
  switch (ColumnType(col)) {
    case StorageClass::Integer:
      return Int(col) != 0;
    case StorageClass::Real:
      return Real(col) != 0;
    case StorageClass::Text: {
      // A truth value written by another program may be the word itself.
      const std::string text = AsciiLowered(TextView(col));
      return text == "true" || text == "1" || text == "t";
    }
    default:
      return false;
  }
}

std::optional<int64_t> Row::OptInt(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Int(col);
}

std::optional<uint64_t> Row::OptId(int col) const {
  if (IsNull(col)) return std::nullopt;
  return Id(col);
}

// Deliberately lenient: an unreadable value is the zero time, not an error,
// so one odd row written by another program never fails a whole page.
Time Row::TimeAt(int col) const {
  switch (ColumnType(col)) {
    case StorageClass::Text:
      return ParseStoredTime(TextView(col)).value_or(Time{});
    case StorageClass::Integer:
      return TimeFromStoredInteger(Int(col));
    default:
      return Time{};
  }
}

std::optional<Time> Row::OptTime(int col) const {
  if (IsNull(col)) return std::nullopt;
  return TimeAt(col);
}

// ---- Connection --------------------------------------------------------------

namespace {

// Prepared statements are cheap to keep and the system runs a few dozen
// distinct texts; past this many the unused ones are dropped.
constexpr size_t kMaxCachedStatements = 64;
constexpr int kBusyTimeoutMs = 5000;
constexpr size_t kMaxIdleConnections = 32;
// The -wal file is copied into the main file once it holds about 4 MB (1000
// pages, SQLite's default), by the write that crosses the mark; afterwards
// the file is cut back to this size, so it stays small under steady writes.
constexpr int kWalCheckpointPages = 1000;
constexpr int64_t kWalSizeLimitBytes = 8 * 1024 * 1024;

// A statement inside a transaction (and each savepoint) keeps the pages it
// changes, to undo it alone, in a journal of its own that moves to a temporary
// file past 64 KB (SQLite's default): a booking run that inserts thousands of
// rows would then write every page twice. Kept in memory up to this size; it
// never takes part in recovery after a crash, so durability is unchanged.
constexpr int kStatementJournalBytes = 16 * 1024 * 1024;

// Process-wide settings, which SQLite takes only before its first use.
void configureSqliteOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Refused (and harmless) when SQLite is already in use in this process.
    (void)sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalBytes);
  });
}

// Waits for a lock another connection holds in steps of at most 1 ms, up to
// the busy time-out. SQLite's own handler sleeps up to 100 ms a step, so a
// reader could sleep through many short writes.
int busyWait(void*, int attempt) {
  thread_local std::chrono::steady_clock::time_point first;
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0) first = now;
  if (now - first >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(attempt < 10 ? 100 : 1000));
  return 1;
}

Error sqliteError(sqlite3* db) {
  return Error{sqlite3_errmsg(db)};
}

bool onlyBlanks(const char* tail) {
  if (tail == nullptr) return true;
  for (; *tail != '\0'; ++tail) {
    if (*tail != ' ' && *tail != '\t' && *tail != '\n' && *tail != '\r' && *tail != ';') {
      return false;
    }
  }
  return true;
}

}  // namespace

// Prepared statements kept per SQL text, plus the one routine that runs a
// statement on this connection.
struct Connection::Cache {
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;  // stepping right now (a row callback may run the same text again)
  };
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries;

  ~Cache() {
    for (auto& [sql, entry] : entries) sqlite3_finalize(entry.stmt);
  }
  void dropIdle() {
    std::erase_if(entries, [](auto& item) {
      if (item.second.busy) return false;
      sqlite3_finalize(item.second.stmt);
      return true;
    });
  }
  Result<void> run(sqlite3* db, std::mutex* write_gate, std::string_view sql, const Values& args,
                   const RowFn* fn);
};

namespace {

// A statement taken from the cache (or prepared for this one use) for the
// length of one call; reset and unbound again when the call ends.
class Statement {
 public:
  Statement(sqlite3_stmt* stmt, bool* busy) : stmt_(stmt), busy_(busy) {
    if (busy_ != nullptr) *busy_ = true;
  }
  ~Statement() {
    if (stmt_ == nullptr) return;
    if (busy_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
      *busy_ = false;
    } else {
      sqlite3_finalize(stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

 private:
  sqlite3_stmt* stmt_;
  bool* busy_;  // null: not cached, finalized at the end
};

}  // namespace

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& path,
                                                     std::mutex* write_gate) {
  // NOMUTEX: a connection is used by one thread at a time (the pool hands it
  // out exclusively), so SQLite's own per-connection mutex would only cost.
  configureSqliteOnce();
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error err{raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
    sqlite3_close_v2(raw);
    LogFailedStatement("open " + path, err.message);
    return std::unexpected(std::move(err));
  }
  std::unique_ptr<Connection> conn(new Connection(raw, write_gate));
  sqlite3_busy_handler(raw, busyWait, nullptr);
  // WAL: readers never wait for a writer. The mode is kept in the file, so the
  // first connection switches a file in rollback-journal mode once and every
  // later one finds it set. synchronous=FULL syncs the -wal file at every
  // commit: with NORMAL a commit acknowledged just before a power cut could
  // be lost. Foreign keys are declared in the schema but deliberately not
  // enforced.
  std::string mode;
  if (auto r =
          conn->Query("PRAGMA journal_mode=WAL", {}, [&](const Row& row) { mode = row.Text(0); });
      !r) {
    return std::unexpected(r.error());
  }
  if (mode != "wal") {
    Error err{"the database cannot be put into WAL mode (journal mode \"" + mode + "\")"};
    LogFailedStatement("PRAGMA journal_mode=WAL", err.message);
    return std::unexpected(std::move(err));
  }
  const std::string checkpoint = "PRAGMA wal_autocheckpoint=" + std::to_string(kWalCheckpointPages);
  const std::string size_limit = "PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimitBytes);
  for (const std::string& pragma :
       {std::string("PRAGMA locking_mode=NORMAL"), std::string("PRAGMA synchronous=FULL"),
        checkpoint, size_limit, std::string("PRAGMA foreign_keys=OFF")}) {
    if (auto r = conn->Query(pragma, {}, [](const Row&) {}); !r) return std::unexpected(r.error());
  }
  return conn;
}

Connection::Connection(sqlite3* db, std::mutex* write_gate)
    : db_(db), write_gate_(write_gate), cache_(std::make_unique<Cache>()) {}

Connection::~Connection() {
  cache_.reset();  // statements first: close_v2 would otherwise linger
  sqlite3_close_v2(db_);
}

namespace {

Result<void> bindAll(sqlite3* db, sqlite3_stmt* stmt, const Values& args) {
  int wanted = sqlite3_bind_parameter_count(stmt);
  if (wanted != static_cast<int>(args.size())) {
    return std::unexpected(Error{"statement has " + std::to_string(wanted) + " parameters, got " +
                                 std::to_string(args.size())});
  }
  for (int i = 0; i < wanted; ++i) {
    const Value::Storage& v = args[static_cast<size_t>(i)].storage();
    int rc = std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            return sqlite3_bind_null(stmt, i + 1);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            return sqlite3_bind_int64(stmt, i + 1, x);
          } else if constexpr (std::is_same_v<T, double>) {
            return sqlite3_bind_double(stmt, i + 1, x);  // NaN binds as NULL
          } else {
            // The text outlives the call; bindings are cleared at its end.
            return sqlite3_bind_text64(stmt, i + 1, x.data(), x.size(), SQLITE_STATIC, SQLITE_UTF8);
          }
        },
        v);
    if (rc != SQLITE_OK) return std::unexpected(sqliteError(db));
  }
  return {};
}

}  // namespace

// Prepares (or takes from the cache), binds, steps through every row and
// logs a failure or a slow run. Shared by Exec and Query.
Result<void> Connection::Cache::run(sqlite3* db, std::mutex* write_gate, std::string_view sql,
                                    const Values& args, const RowFn* fn) {
  auto started = std::chrono::steady_clock::now();
  auto fail = [&](Error err) -> Result<void> {
    LogFailedStatement(sql, err.message);
    return std::unexpected(std::move(err));
  };

  sqlite3_stmt* stmt = nullptr;
  bool* busy = nullptr;
  auto found = entries.find(sql);
  if (found != entries.end() && !found->second.busy) {
    stmt = found->second.stmt;
    busy = &found->second.busy;
  } else {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) !=
        SQLITE_OK) {
      sqlite3_finalize(stmt);
      return fail(sqliteError(db));
    }
    if (stmt == nullptr) return fail(Error{"empty statement"});
    if (!onlyBlanks(tail)) {
      sqlite3_finalize(stmt);
      return fail(Error{"more than one statement in one call"});
    }
    if (found == entries.end()) {
      if (entries.size() >= kMaxCachedStatements) dropIdle();
      auto it = entries.emplace(std::string(sql), Entry{stmt}).first;
      busy = &it->second.busy;
    }
  }
  Statement guard(stmt, busy);

  if (auto bound = bindAll(db, stmt, args); !bound) return fail(bound.error());
  // A writing statement outside a transaction takes the gate for its whole
  // run, commit included: the next writer then starts the moment this one
  // ends, where SQLite's busy handler would have it sleep and retry.
  std::unique_lock<std::mutex> writing;
  if (write_gate != nullptr && sqlite3_stmt_readonly(stmt) == 0 &&
      sqlite3_get_autocommit(db) != 0) {
    writing = std::unique_lock(*write_gate);
  }
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail(sqliteError(db));
    if (fn != nullptr) (*fn)(Row(stmt));
  }

  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  if (took > kSlowStatement) LogSlowStatement(sql, took);
  return {};
}

Result<void> Connection::noteFailure(Result<void> result) {
  if (!result && (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_READONLY) saw_readonly_ = true;
  return result;
}

bool Connection::Reusable() const {
  return !saw_readonly_ && sqlite3_db_readonly(db_, "main") != 1;
}

Result<int64_t> Connection::Exec(std::string_view sql, const Values& args) {
  if (auto r = noteFailure(cache_->run(db_, write_gate_, sql, args, nullptr)); !r) {
    return std::unexpected(r.error());
  }
  return sqlite3_changes64(db_);
}

Result<int64_t> Connection::ExecHoldingGate(std::string_view sql) {
  if (auto r = noteFailure(cache_->run(db_, nullptr, sql, {}, nullptr)); !r) {
    return std::unexpected(r.error());
  }
  return sqlite3_changes64(db_);
}

Result<void> Connection::Query(std::string_view sql, const Values& args, const RowFn& fn) {
  return noteFailure(cache_->run(db_, write_gate_, sql, args, &fn));
}

// ---- Database ------------------------------------------------------------------

// A connection borrowed from the pool for one call; goes back when done.
class Database::Lease {
 public:
  Lease(Database& db, std::unique_ptr<Connection> conn) : db_(db), conn_(std::move(conn)) {}
  ~Lease() { db_.release(std::move(conn_)); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_.get(); }

 private:
  Database& db_;
  std::unique_ptr<Connection> conn_;
};

Database::Database(std::string path)
    : path_(std::move(path)), group_(std::make_unique<GroupCommit>(*this)) {}

Database::~Database() = default;

Result<std::shared_ptr<Database>> Database::Open(const std::string& path) {
  std::shared_ptr<Database> db(new Database(path));
  // Open the first connection now so that a path that cannot be opened fails here.
  auto first = Connection::Open(path, &db->write_gate_);
  if (!first) return std::unexpected(first.error());
  db->idle_.push_back(std::move(*first));
  return db;
}

Result<std::unique_ptr<Connection>> Database::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return conn;
    }
  }
  // None idle: open another one, outside the lock.
  return Connection::Open(path_, &write_gate_);
}

void Database::release(std::unique_ptr<Connection> conn) {
  if (conn == nullptr) return;
  // A connection must never go back with a transaction still open.
  if (sqlite3_get_autocommit(conn->raw()) == 0) (void)conn->Exec("ROLLBACK");
  if (!conn->Reusable()) return;  // closed here; the next acquire opens afresh
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleConnections) {
      idle_.push_back(std::move(conn));
      return;
    }
  }
  // Beyond the idle limit the connection closes here, outside the lock.
}

Result<int64_t> Database::Exec(std::string_view sql, const Values& args) {
  if (JoinsGroupCommit(sql)) return group_->Write(sql, args, nullptr);
  auto conn = acquire();
  if (!conn) return std::unexpected(conn.error());
  Lease lease(*this, std::move(*conn));
  return lease->Exec(sql, args);
}

Result<void> Database::Query(std::string_view sql, const Values& args, const RowFn& fn) {
  if (JoinsGroupCommit(sql)) {
    if (auto written = group_->Write(sql, args, &fn); !written) {
      return std::unexpected(written.error());
    }
    return {};
  }
  auto conn = acquire();
  if (!conn) return std::unexpected(conn.error());
  Lease lease(*this, std::move(*conn));
  return lease->Query(sql, args, fn);
}

Result<void> Database::WithConnection(const std::function<Result<void>(Connection&)>& fn) {
  auto conn = acquire();
  if (!conn) return std::unexpected(conn.error());
  Lease lease(*this, std::move(*conn));
  return fn(*lease);
}

Result<void> Database::InReadSnapshot(const std::function<Result<void>(Connection&)>& fn) {
  return WithConnection([&](Connection& conn) -> Result<void> {
    // A deferred BEGIN: the snapshot starts with the first read and holds
    // until the end, without ever taking the write lock.
    if (auto begun = conn.Exec("BEGIN"); !begun) return std::unexpected(begun.error());
    auto done = fn(conn);
    (void)conn.Exec(done ? "COMMIT" : "ROLLBACK");
    return done;
  });
}

Result<void> Database::InTransaction(const std::function<Result<void>(Connection&)>& fn) {
  return WithConnection([&](Connection& conn) -> Result<void> {
    // The whole transaction is one turn at the write gate (the statements
    // inside it do not take it again), and IMMEDIATE takes SQLite's write
    // lock at once, so a read inside fn is never overtaken by another writer.
    std::lock_guard turn(write_gate_);
    if (auto begun = conn.ExecHoldingGate("BEGIN IMMEDIATE"); !begun)
      return std::unexpected(begun.error());
    auto done = fn(conn);
    if (done) {
      if (auto committed = conn.Exec("COMMIT"); committed)
        return {};
      else
        done = std::unexpected(committed.error());
    }
    if (sqlite3_get_autocommit(conn.raw()) == 0) (void)conn.Exec("ROLLBACK");
    return done;
  });
}

Result<void> Ping(Database& db) {
  return db.Query("SELECT 1", {}, [](const Row&) {});
}

Result<void> Database::Checkpoint() {
  return WithConnection([](Connection& conn) -> Result<void> {
    // One row: busy (1 when a reader or writer kept it from finishing), then
    // the pages in the -wal file and those copied.
    int64_t busy = 1;
    auto r = conn.Query("PRAGMA wal_checkpoint(TRUNCATE)", {},
                        [&](const Row& row) { busy = row.Int(0); });
    if (!r) return r;
    if (busy != 0) return std::unexpected(Error{"the checkpoint could not finish: database busy"});
    return {};
  });
}

}  // namespace talerwerk::db
