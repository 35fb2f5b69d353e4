#include "database/sqlite/sqlite_engine.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "database/sqlite/sqlite_dialect.h"
#include "database/statement_log.h"

namespace talerwerk::db {
namespace {

// Prepared statements are cheap to keep and the system runs a few dozen
// distinct texts; past this many the unused ones are dropped.
constexpr size_t kMaxCachedStatements = 64;
constexpr int kBusyTimeoutMs = 5000;
// The -wal file is copied into the main file once it holds about 4 MB (1000
// pages, SQLite's default), by the write that crosses the mark; afterwards
// the file is cut back to this size, so it stays small under steady writes.
constexpr int kWalCheckpointPages = 1000;
constexpr int64_t kWalSizeLimitBytes = 8 * 1024 * 1024;

// Waits for a lock another connection (or process) holds in steps of at most
// 1 ms, up to the busy time-out. SQLite's own handler sleeps up to 100 ms a
// step, so a reader could sleep through many short writes.
int busyWait(void*, int attempt) {
  thread_local std::chrono::steady_clock::time_point first;
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0) first = now;
  if (now - first >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(attempt < 10 ? 100 : 1000));
  return 1;
}

// The kind of a failure by SQLite's result code: a unique key is a conflict,
// any other constraint or a bad statement a refusal, and whatever keeps the
// file from answering (locks, I/O, space, permissions, damage) unavailability.
Failure failureOf(int extended_code) {
  switch (extended_code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      return Failure::Conflict;
    default:
      break;
  }
  switch (extended_code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
    case SQLITE_PERM:
    case SQLITE_INTERRUPT:
    case SQLITE_ABORT:
      return Failure::Unavailable;
    default:
      return Failure::Refused;
  }
}

Error sqliteError(sqlite3* db) {
  return Error{failureOf(sqlite3_extended_errcode(db)), sqlite3_errmsg(db)};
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

class StatementRow final : public RowSource {
 public:
  explicit StatementRow(sqlite3_stmt* stmt) : stmt_(stmt) {}
  int ColumnCount() const override { return sqlite3_column_count(stmt_); }
  StorageClass ColumnType(int col) const override {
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
  int64_t Int(int col) const override { return sqlite3_column_int64(stmt_, col); }
  double Real(int col) const override { return sqlite3_column_double(stmt_, col); }
  std::string_view TextView(int col) const override {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    if (text == nullptr) return {};
    return {text, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))};
  }

 private:
  sqlite3_stmt* stmt_;
};

Result<void> bindAll(sqlite3* db, sqlite3_stmt* stmt, const Values& args) {
  int wanted = sqlite3_bind_parameter_count(stmt);
  if (wanted != static_cast<int>(args.size())) {
    return std::unexpected(Error{Failure::Refused, "statement has " + std::to_string(wanted) +
                                                       " parameters, got " +
                                                       std::to_string(args.size())});
  }
  for (int i = 0; i < wanted; ++i) {
    const Value::Storage& v = args[static_cast<size_t>(i)].Stored();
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

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(sqlite3* db, Role role) : db_(db), role_(role) {}
  ~SqliteConnection() override {
    for (auto& [sql, entry] : entries_) sqlite3_finalize(entry.stmt);
    sqlite3_close_v2(db_);
  }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  sqlite3* handle() { return db_; }

  Result<void> Run(std::string_view sql, const Values& args, const RowFn* fn) override {
    Result<void> done = run(sql, args, fn);
    if (!done && (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_READONLY) {
      // A reader refuses writes by design (query_only); the writer that
      // meets a read-only file is closed after its group.
      if (role_ == Role::Reader) {
        done.error().kind = Failure::Refused;
      } else {
        saw_readonly_ = true;
      }
    }
    return done;
  }
  int64_t Changes() const override { return sqlite3_changes64(db_); }
  Result<uint64_t> InsertReturningId(std::string_view sql, const Values& args) override {
    if (auto r = Run(sql, args, nullptr); !r) return std::unexpected(r.error());
    if (Changes() != 1) return std::unexpected(Error{Failure::Refused, "insert made no row"});
    return static_cast<uint64_t>(sqlite3_last_insert_rowid(db_));
  }

  Result<void> Begin(Role role) override {
    // IMMEDIATE takes the write lock at once, so nothing a closure reads is
    // overtaken by another process's write before it writes.
    return Run(role == Role::Writer ? "BEGIN IMMEDIATE" : "BEGIN", {}, nullptr);
  }
  Result<void> Commit() override { return Run("COMMIT", {}, nullptr); }
  void Rollback() override {
    if (InTransaction()) (void)Run("ROLLBACK", {}, nullptr);
  }
  bool InTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }
  Result<void> Savepoint() override { return Run("SAVEPOINT tw_write", {}, nullptr); }
  Result<void> RollbackToSavepoint() override { return Run("ROLLBACK TO tw_write", {}, nullptr); }
  Result<void> ReleaseSavepoint() override { return Run("RELEASE tw_write", {}, nullptr); }

  Result<void> RunAlone(std::string_view sql) override { return Run(sql, {}, nullptr); }

  Result<void> Checkpoint() override {
    // One row: busy (1 when a reader or writer kept it from finishing), then
    // the pages in the -wal file and those copied.
    int64_t busy = 1;
    const RowFn read = [&](const Row& row) { busy = row.Int(0); };
    if (auto r = Run("PRAGMA wal_checkpoint(TRUNCATE)", {}, &read); !r) return r;
    if (busy != 0) {
      return std::unexpected(
          Error{Failure::Unavailable, "the checkpoint could not finish: database busy"});
    }
    return {};
  }

  bool Reusable() const override { return !saw_readonly_ && sqlite3_db_readonly(db_, "main") != 1; }
  const Dialect& SqlDialect() const override { return SqliteDialect(); }

 private:
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;  // stepping right now (a row callback may run the same text again)
  };
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  void dropIdle() {
    std::erase_if(entries_, [](auto& item) {
      if (item.second.busy) return false;
      sqlite3_finalize(item.second.stmt);
      return true;
    });
  }

  // Prepares (or takes from the cache), binds, steps through every row and
  // logs a failure or a slow run.
  Result<void> run(std::string_view sql, const Values& args, const RowFn* fn) {
    auto started = std::chrono::steady_clock::now();
    auto fail = [&](Error err) -> Result<void> {
      LogFailedStatement(sql, err.message);
      return std::unexpected(std::move(err));
    };

    sqlite3_stmt* stmt = nullptr;
    bool* busy = nullptr;
    auto found = entries_.find(sql);
    if (found != entries_.end() && !found->second.busy) {
      stmt = found->second.stmt;
      busy = &found->second.busy;
    } else {
      const char* tail = nullptr;
      if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) !=
          SQLITE_OK) {
        sqlite3_finalize(stmt);
        return fail(sqliteError(db_));
      }
      if (stmt == nullptr) return fail(Error{Failure::Refused, "empty statement"});
      if (!onlyBlanks(tail)) {
        sqlite3_finalize(stmt);
        return fail(Error{Failure::Refused, "more than one statement in one call"});
      }
      if (found == entries_.end()) {
        if (entries_.size() >= kMaxCachedStatements) dropIdle();
        auto it = entries_.emplace(std::string(sql), Entry{stmt}).first;
        busy = &it->second.busy;
      }
    }
    Statement guard(stmt, busy);

    if (auto bound = bindAll(db_, stmt, args); !bound) return fail(bound.error());
    const StatementRow row(stmt);
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return fail(sqliteError(db_));
      if (fn != nullptr) (*fn)(Row(row));
    }

    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    if (took > kSlowStatement) LogSlowStatement(sql, took);
    return {};
  }

  sqlite3* db_;
  Role role_;
  bool saw_readonly_ = false;
  // Prepared statements kept per SQL text: the same few statements run all day.
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries_;
};

Result<std::unique_ptr<Connection>> openConnection(const std::string& path, Role role) {
  // NOMUTEX: a connection is used by one thread at a time (the pool and the
  // writer queue hand it out exclusively), so SQLite's own mutex would only cost.
  // No process-wide statement-journal limit (SQLITE_CONFIG_STMTJRNL_SPILL):
  // a limit of 16 MB made a transaction that frees and reuses many pages (a
  // table or index rebuilt at start on a large file) fail with "database or
  // disk is full"; the writer's journals without a limit (temp_store below)
  // do not, tests/ops/large_upgrade.test.mjs starts on such a file.
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error err{failureOf(raw != nullptr ? sqlite3_extended_errcode(raw) : rc),
              raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
    sqlite3_close_v2(raw);
    LogFailedStatement("open " + path, err.message);
    return std::unexpected(std::move(err));
  }
  auto conn = std::make_unique<SqliteConnection>(raw, role);
  sqlite3_busy_handler(raw, busyWait, nullptr);
  // WAL: readers never wait for a writer. The mode is kept in the file, so the
  // first connection switches a file in rollback-journal mode once and every
  // later one finds it set. synchronous=FULL syncs the -wal file at every
  // commit: with NORMAL a commit acknowledged just before a power cut could
  // be lost. Foreign keys are declared in the schema but deliberately not
  // enforced. A reader refuses every write (query_only), so a write can only
  // come through the writer queue.
  std::string mode;
  const RowFn read_mode = [&](const Row& row) { mode = row.Text(0); };
  if (auto r = conn->Run("PRAGMA journal_mode=WAL", {}, &read_mode); !r) {
    return std::unexpected(r.error());
  }
  if (mode != "wal") {
    Error err{Failure::Unavailable,
              "the database cannot be put into WAL mode (journal mode \"" + mode + "\")"};
    LogFailedStatement("PRAGMA journal_mode=WAL", err.message);
    return std::unexpected(std::move(err));
  }
  const std::string checkpoint = "PRAGMA wal_autocheckpoint=" + std::to_string(kWalCheckpointPages);
  const std::string size_limit = "PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimitBytes);
  const std::string query_only =
      std::string("PRAGMA query_only=") + (role == Role::Reader ? "1" : "0");
  const RowFn ignore = [](const Row&) {};
  // The writer keeps its statement journals (the pages a statement or a
  // savepoint changes, to undo it alone) in memory: SQLite's default moves
  // them to a temporary file past 64 KiB, and a booking run or a group of
  // writes then writes every changed page a second time. They take no part in
  // recovery after a crash.
  const std::string temp_store =
      std::string("PRAGMA temp_store=") + (role == Role::Writer ? "MEMORY" : "DEFAULT");
  for (const std::string& pragma :
       {std::string("PRAGMA locking_mode=NORMAL"), std::string("PRAGMA synchronous=FULL"),
        checkpoint, size_limit, std::string("PRAGMA foreign_keys=OFF"), query_only, temp_store}) {
    if (auto r = conn->Run(pragma, {}, &ignore); !r) return std::unexpected(r.error());
  }
  return conn;
}

// The WAL-index header as SQLite's file format documents it: two copies of
// 48 bytes at the start of the -shm file, in the machine's byte order. A
// commit writes the second copy, then (after a memory barrier) the first;
// a reader that reads the first, then the second, and finds them equal has
// one whole header. Its first word is the format's version, its 13th byte
// says it is initialised; the rest (the change counter, the last frame, the
// salts and checksums) moves with every commit.
constexpr uint32_t kWalIndexVersion = 3007000;

}  // namespace

std::optional<uint64_t> WalIndexHeaderStamp(const unsigned char* header) {
  constexpr size_t kWords = 12;
  const auto* words = reinterpret_cast<const uint32_t*>(header);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::array<uint32_t, kWords> first{}, second{};
    for (size_t i = 0; i < kWords; ++i) first[i] = __atomic_load_n(words + i, __ATOMIC_ACQUIRE);
    std::atomic_thread_fence(std::memory_order_acquire);
    for (size_t i = 0; i < kWords; ++i) {
      second[i] = __atomic_load_n(words + kWords + i, __ATOMIC_ACQUIRE);
    }
    if (first != second) continue;  // a commit is writing it: read again
    unsigned char bytes[kWords * 4];
    std::memcpy(bytes, first.data(), sizeof bytes);
    if (first[0] != kWalIndexVersion || bytes[12] == 0) return std::nullopt;
    uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ULL;
    return hash;
  }
  return std::nullopt;
}

namespace {

class SqliteEngine final : public Engine {
 public:
  explicit SqliteEngine(std::string path) : path_(std::move(path)) {}
  Result<std::unique_ptr<Connection>> Open(Role role) override {
    return openConnection(path_, role);
  }
  const Dialect& SqlDialect() const override { return SqliteDialect(); }

  // The WAL-index header in the -shm file, read straight from shared memory:
  // a commit of any connection, of this process or another, writes it anew
  // before it returns, so it changes with every commit, and reading it takes
  // no lock and no system call. Where the file cannot be mapped, SQLite's
  // data_version on a connection of its own that never writes (it changes
  // with every commit of any other connection) stands in, one caller at a
  // time.
  std::optional<uint64_t> CommitStamp() override {
    std::call_once(mapped_once_, [this] { mapIndexHeader(); });
    if (header_ != nullptr) return WalIndexHeaderStamp(header_);
    const std::lock_guard lock(watch_lock_);
    return watchedVersion();
  }

 private:
  // Needs watch_lock_ (or no other caller yet).
  std::optional<uint64_t> watchedVersion() {
    if (watch_ == nullptr) {
      auto opened = openConnection(path_, Role::Reader);
      if (!opened) return std::nullopt;
      watch_ = std::move(*opened);
      ++watch_opens_;
    }
    int64_t version = -1;
    const RowFn read = [&](const Row& row) { version = row.Int(0); };
    if (!watch_->Run("PRAGMA data_version", {}, &read) || version < 0) {
      watch_.reset();
      return std::nullopt;
    }
    // A reopened connection counts afresh: the opens are part of the stamp.
    return (watch_opens_ << 40) ^ static_cast<uint64_t>(version);
  }

  // The header as SQLite's own mapping of the watch connection shows it.
  // Mapping the -shm file with a descriptor of our own is not safe: closing
  // any descriptor of a file drops every POSIX lock this process holds on
  // it, and without SQLite's lock on the -shm another process takes itself
  // for the first, truncates the file (a fault on our mapping) and stops
  // seeing this process's readers. The watch connection stays open for the
  // engine's life, and with it SQLite's mapping and locks.
  void mapIndexHeader() {
    if (!watchedVersion()) return;
    // A read makes the connection open its WAL index.
    if (!watch_->Run("SELECT count(*) FROM sqlite_master", {}, nullptr)) return;
    sqlite3* handle = SqliteHandle(*watch_);
    sqlite3_file* file = nullptr;
    if (handle == nullptr ||
        sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
        file->pMethods->xShmMap == nullptr) {
      return;
    }
    constexpr int kWalIndexPageBytes = 32768;  // SQLite's unit of the -shm file
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kWalIndexPageBytes, 0, &region) != SQLITE_OK ||
        region == nullptr) {
      return;
    }
    const auto* header =
        const_cast<const unsigned char*>(static_cast<volatile unsigned char*>(region));
    if (WalIndexHeaderStamp(header)) header_ = header;  // else not the format known here
  }

  std::string path_;
  std::once_flag mapped_once_;
  const unsigned char* header_ = nullptr;
  std::mutex watch_lock_;
  std::unique_ptr<Connection> watch_;
  uint64_t watch_opens_ = 0;
};

}  // namespace

Result<std::unique_ptr<Engine>> OpenSqliteEngine(const std::string& path) {
  auto engine = std::make_unique<SqliteEngine>(path);
  if (auto first = engine->Open(Role::Writer); !first) return std::unexpected(first.error());
  return engine;
}

sqlite3* SqliteHandle(Connection& conn) {
  auto* sqlite = dynamic_cast<SqliteConnection*>(&conn);
  return sqlite != nullptr ? sqlite->handle() : nullptr;
}

}  // namespace talerwerk::db
