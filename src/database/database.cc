/*
 * Carries out the transactions declared in the header on top of an engine, SQLite or PostgreSQL,
 * chosen when the database is opened. A read borrows a connection from the reader pool and runs
 * its closure there; a write hands its closure to the queue that owns the writer connection. Two
 * thread-local marks steer this: one refuses a transaction started inside another, the other names
 * the user whose change counter a write must move. Row getters turn loosely typed columns into C++
 * values without failing.
 */
#include "database/database.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "database/change_counters.h"
#include "database/checks.h"
#include "database/engine.h"
#include "database/postgres/postgres_engine.h"
#include "database/read_pool.h"
#include "database/sqlite/sqlite_engine.h"
#include "database/write_queue.h"
#include "models/text.h"

namespace talerwerk::db {

Error NotFound() {
  return Error{Failure::NotFound, "record not found"};
}

// Does not return: the process ends in abort() once the message is on stderr.
void InvariantBroken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: database invariant broken: %s\n", file, line, what);
  std::abort();
}

Value::Value(const Time& t) : v_(FormatStored(t)) {}

// ---- Row -------------------------------------------------------------------

bool Row::Bool(int col) const {
  // Decided by how the value is stored, not by a declared column type. The integer 2 is true, but
  // the text "2" is false; "TRUE" is true after lowering, and null gives false.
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

// Only null gives none. Unreadable text still gives a value, the zero time from TimeAt, so a
// caller can't take "has a value" for "was readable".
std::optional<Time> Row::OptTime(int col) const {
  if (IsNull(col)) return std::nullopt;
  return TimeAt(col);
}

// ---- Transactions ------------------------------------------------------------

Result<void> ReadTxn::Query(std::string_view sql, const Values& args, const RowFn& fn) {
  if (one_statement_ && ran_) {
    TW_DB_ASSERT(false, "a ReadStatement ran a second statement");
    return std::unexpected(Error{Failure::Refused, "a one-statement read ran a second statement"});
  }
  // Set before the statement runs, so a failed one uses up the single statement too.
  ran_ = true;
  return conn_.Run(sql, args, &fn);
}

const Dialect& ReadTxn::SqlDialect() const {
  return conn_.SqlDialect();
}

Result<int64_t> WriteTxn::Exec(std::string_view sql, const Values& args) {
  if (auto r = conn_.Run(sql, args, nullptr); !r) return std::unexpected(r.error());
  // Read straight after the statement, before another one on this connection can replace the
  // count.
  return conn_.Changes();
}

Result<uint64_t> WriteTxn::InsertReturningId(std::string_view sql, const Values& args) {
  return conn_.InsertReturningId(sql, args);
}

// Rolling back to a savepoint leaves it open, so the release follows in both cases. If fn fails
// and the undo works, fn's error is the answer; if the rollback or release fails, that error takes
// its place, since the state of the transaction is then in doubt.
Result<void> WriteTxn::Savepoint(const std::function<Result<void>(WriteTxn&)>& fn) {
  if (auto saved = conn_.Savepoint(); !saved) return saved;
  Result<void> done = fn(*this);
  Result<void> undone = done ? Result<void>{} : conn_.RollbackToSavepoint();
  if (undone) undone = conn_.ReleaseSavepoint();
  if (!undone) return undone;
  return done;
}

// ---- Database ------------------------------------------------------------------

namespace {

// Enough readers for every request thread to read at once on a machine of
// this size, and never an unbounded number.
size_t readerLimit() {
  // hardware_concurrency() may answer 0 when unknown; that counts as 1 core, giving 2 and then the
  // floor of 8. 12 cores give 24 readers, 64 cores give 128, cut to 64.
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<size_t>(2 * cores, 8, 64);
}

// Whether this thread is inside a Read or a Write (or leads a group): a
// transaction started from inside another would wait for itself or read
// past its own writes.
thread_local bool t_in_transaction = false;

// The user whose change counter this thread's Writes move (CountsChangesOf).
thread_local std::optional<uint64_t> t_changes_of;

// Marks the thread for its lifetime. Only the guard that set the mark clears it, so a refused
// inner one leaves the outer transaction's mark standing. Callers must check ok() before going on.
class Outermost {
 public:
  Outermost() : ok_(!t_in_transaction) {
    TW_DB_ASSERT(ok_, "Read and Write do not nest");
    if (ok_) t_in_transaction = true;
  }
  ~Outermost() {
    if (ok_) t_in_transaction = false;
  }
  Outermost(const Outermost&) = delete;
  Outermost& operator=(const Outermost&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

Error nested() {
  return Error{Failure::Refused, "a transaction was started inside another"};
}

}  // namespace

// The pool and the queue are built on *engine_, so engine_ must stay declared before them: it is
// then constructed first and destroyed last.
Database::Database(std::unique_ptr<Engine> engine)
    : engine_(std::move(engine)),
      readers_(std::make_unique<ReadPool>(*engine_, readerLimit())),
      writer_(std::make_unique<WriteQueue>(*engine_)) {}

// Defined here because the header only forward-declares the types its unique_ptrs delete.
Database::~Database() = default;

Result<std::shared_ptr<Database>> Database::Open(const std::string& path) {
  auto engine = OpenSqliteEngine(path);
  if (!engine) return std::unexpected(engine.error());
  return std::shared_ptr<Database>(new Database(std::move(*engine)));
}

Result<std::shared_ptr<Database>> Database::OpenPostgres(const std::string& url) {
  auto engine = OpenPostgresEngine(url);
  if (!engine) return std::unexpected(engine.error());
  return std::shared_ptr<Database>(new Database(std::move(*engine)));
}

const Dialect& Database::SqlDialect() const {
  return engine_->SqlDialect();
}

Result<void> Database::read(const std::function<Result<void>(ReadTxn&)>& fn, bool one_statement) {
  Outermost outermost;
  if (!outermost.ok()) return std::unexpected(nested());
  auto lease = readers_->Acquire();
  if (!lease) return std::unexpected(lease.error());
  Connection& conn = **lease;
  // The single statement is its own snapshot here, so no Begin or Commit is sent.
  if (one_statement && conn.StatementIsSnapshot()) {
    ReadTxn tx(conn, true);
    return fn(tx);
  }
  if (auto begun = conn.Begin(Role::Reader); !begun) return begun;
  ReadTxn tx(conn, one_statement);
  Result<void> done = fn(tx);
  // Commit is tried even after a failed fn, but its error is reported only when fn succeeded, so
  // the first failure is the one answered.
  if (auto ended = conn.Commit(); !ended && done) done = std::unexpected(ended.error());
  return done;  // the lease's end rolls back whatever is still open
}

Result<void> Database::write(const std::function<Result<void>(WriteTxn&)>& fn) {
  Outermost outermost;
  if (!outermost.ok()) return std::unexpected(nested());
  if (!t_changes_of) return writer_->Write(fn);
  // Taken on the calling thread: the queue may run the closure on the thread that leads the group,
  // where t_changes_of can be another user's or none.
  const std::string counter = UserChangesCounter(*t_changes_of);
  return writer_->Write([&](WriteTxn& tx) -> Result<void> {
    if (auto done = fn(tx); !done) return done;
    // Runs only after fn succeeded and as part of the same closure, so the rows and the counter
    // are kept or undone together. A failure to move the counter fails the whole write.
    return MoveCounter(tx, counter);
  });
}

std::optional<uint64_t> Database::CommitStamp() {
  return engine_->CommitStamp();
}

// Keeps the previous user and puts it back at the end, so guards must end on the thread that made
// them, innermost first.
CountsChangesOf::CountsChangesOf(uint64_t user_id) : outer_(t_changes_of) {
  t_changes_of = user_id;
}

CountsChangesOf::~CountsChangesOf() {
  t_changes_of = outer_;
}

void Database::BeforeEachWriteGroup(std::function<Result<void>(WriteTxn&)> fn) {
  writer_->BeforeEachGroup(std::move(fn));
}

Result<void> Database::RunAlone(std::string_view sql) {
  Outermost outermost;
  if (!outermost.ok()) return std::unexpected(nested());
  return writer_->Alone([&](Connection& conn) { return conn.RunAlone(sql); });
}

Result<void> Database::Checkpoint() {
  Outermost outermost;
  if (!outermost.ok()) return std::unexpected(nested());
  return writer_->Alone([](Connection& conn) { return conn.Checkpoint(); });
}

Result<void> LockUser(WriteTxn& tx, uint64_t user_id) {
  const std::string_view lock = tx.SqlDialect().lock_user;
  if (lock.empty()) return {};
  return tx.Query(lock, {user_id}, [](const Row&) {});
}

Result<void> Ping(Database& db) {
  return db.Read([](ReadTxn& tx) { return tx.Query("SELECT 1", {}, [](const Row&) {}); });
}

}  // namespace talerwerk::db
