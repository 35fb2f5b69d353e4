#pragma once
// The database handle and its two kinds of transaction.
//
//   auto rows = DB->Read([&](db::ReadTxn& tx) { return db::ListOwned<Category>(tx, user); });
//   auto made = DB->Write([&](db::WriteTxn& tx) { return db::InsertOwned(tx, user, row); });
//
// A Read is one snapshot on a connection of a bounded reader pool: every
// statement in it sees the same state. A Write runs on the one writer
// connection: writers queue, and the first of them commits the closures
// queued at that moment as one durable transaction, each closure in a
// savepoint of its own, so a refused write fails alone and the others share
// one sync of the log. A closure's failure undoes what it wrote and is the
// Write's answer; nothing is answered before its commit is durable.
//
// Operations take a ReadTxn& to read and a WriteTxn& to write (a WriteTxn
// reads too); none takes the Database, so a write cannot be started from
// inside a transaction through them. Read and Write never nest: a nested
// call aborts in checked builds and fails elsewhere.
//
// The file is in WAL mode with full sync: a reader never waits for a writer,
// and an acknowledged write survives a power cut. The file's -wal and -shm
// companions are part of the database.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "database/dialect.h"
#include "database/errors.h"
#include "database/values.h"

namespace talerwerk::db {

class Connection;
class Engine;
class ReadPool;
class WriteQueue;

// Statements inside one read snapshot.
class ReadTxn {
 public:
  ReadTxn(const ReadTxn&) = delete;
  ReadTxn& operator=(const ReadTxn&) = delete;

  // One statement, fn called for every result row.
  Result<void> Query(std::string_view sql, const Values& args, const RowFn& fn);
  // The pieces of SQL that differ between the engines.
  const Dialect& SqlDialect() const;

 protected:
  explicit ReadTxn(Connection& conn, bool one_statement = false)
      : conn_(conn), one_statement_(one_statement) {}
  ~ReadTxn() = default;
  Connection& conn_;
  bool one_statement_;  // Database::ReadStatement: a second statement fails
  bool ran_ = false;

 private:
  friend class Database;
};

// Statements inside the writer's transaction, in the savepoint of one Write.
class WriteTxn final : public ReadTxn {
 public:
  // One statement; answers the number of rows it changed.
  Result<int64_t> Exec(std::string_view sql, const Values& args = {});
  // One INSERT; answers the id of the new row.
  Result<uint64_t> InsertReturningId(std::string_view sql, const Values& args);
  // fn in a nested savepoint: a failing fn leaves nothing of itself, the
  // rest of the Write stays. Answers fn's result.
  Result<void> Savepoint(const std::function<Result<void>(WriteTxn&)>& fn);

 private:
  explicit WriteTxn(Connection& conn) : ReadTxn(conn) {}
  friend class WriteQueue;
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

class Database {
 public:
  // Opens (creating when missing) the SQLite file at `path`.
  static Result<std::shared_ptr<Database>> Open(const std::string& path);
  // Connects to the PostgreSQL database a libpq connection string names.
  static Result<std::shared_ptr<Database>> OpenPostgres(const std::string& url);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // fn(ReadTxn&) -> Result<T> inside one snapshot; its answer is Read's.
  template <class F>
  requires std::invocable<F&, ReadTxn&>
  auto Read(F&& fn) -> std::invoke_result_t<F&, ReadTxn&> {
    return typed<ReadTxn>(fn, [&](const auto& erased) { return read(erased); });
  }

  // Read for a closure of exactly one statement (a second one fails). Where
  // every statement is a snapshot of its own (PostgreSQL) it runs without a
  // transaction around it: one exchange with the server instead of three.
  template <class F>
  requires std::invocable<F&, ReadTxn&>
  auto ReadStatement(F&& fn) -> std::invoke_result_t<F&, ReadTxn&> {
    return typed<ReadTxn>(fn, [&](const auto& erased) { return read(erased, true); });
  }

  // fn(WriteTxn&) -> Result<T> in the writer's next group commit; its answer
  // is Write's once that commit is durable (a failed commit fails it).
  template <class F>
  requires std::invocable<F&, WriteTxn&>
  auto Write(F&& fn) -> std::invoke_result_t<F&, WriteTxn&> {
    return typed<WriteTxn>(fn, [&](const auto& erased) { return write(erased); });
  }

  // fn runs in the writer's transaction before the closures of each group
  // (a failure fails the group). Set once at start, before any Write.
  void BeforeEachWriteGroup(std::function<Result<void>(WriteTxn&)> fn);

  // Statements that may not run inside a transaction, each on its own, on
  // the writer connection between two group commits (the start-up's index
  // rebuilds).
  Result<void> RunAlone(std::string_view sql);

  // A number that changes whenever anything was committed to the database
  // (by any process) since it was last read, and is cheap to read; none
  // where the engine has no such signal. Ordered with commits: a commit that
  // ended before the call is always seen.
  std::optional<uint64_t> CommitStamp();

  // Copies the whole -wal file into the main file and empties it; for a clean
  // shutdown, after the last request. Fails when a reader or writer is busy.
  Result<void> Checkpoint();

  const Dialect& SqlDialect() const;

 private:
  explicit Database(std::unique_ptr<Engine> engine);

  Result<void> read(const std::function<Result<void>(ReadTxn&)>& fn, bool one_statement = false);
  Result<void> write(const std::function<Result<void>(WriteTxn&)>& fn);

  // Runs a typed closure through the type-erased one: a failing closure's
  // error, else a failing commit's, else the closure's value.
  template <class Txn, class F, class Run>
  static auto typed(F& fn, const Run& run) -> std::invoke_result_t<F&, Txn&> {
    using R = std::invoke_result_t<F&, Txn&>;
    static_assert(IsResult<R>::value, "a transaction's closure answers a db::Result");
    std::optional<R> out;
    const std::function<Result<void>(Txn&)> erased = [&](Txn& tx) -> Result<void> {
      out.emplace(fn(tx));
      if (*out) return {};
      return std::unexpected(out->error());
    };
    Result<void> done = run(erased);
    if (!done) return std::unexpected(std::move(done.error()));
    return std::move(*out);
  }

  std::unique_ptr<Engine> engine_;
  std::unique_ptr<ReadPool> readers_;
  std::unique_ptr<WriteQueue> writer_;
};

// While one is alive on a thread, every Write that thread starts also moves
// the user's change counter (change_counters.h) in the same transaction, so
// whatever was computed from the user's rows before is not served after it
// by any process. The route filter opens one around each write route of a
// signed-in user; booking opens its own. They nest: the innermost counts.
class CountsChangesOf {
 public:
  explicit CountsChangesOf(uint64_t user_id);
  ~CountsChangesOf();
  CountsChangesOf(const CountsChangesOf&) = delete;
  CountsChangesOf& operator=(const CountsChangesOf&) = delete;

 private:
  std::optional<uint64_t> outer_;
};

// Work that must happen once per user whatever process runs it (booking due
// rules, an import, a change of many rows, deleting the account) takes this
// first in its Write: it holds the user until the transaction ends. Nothing
// to take where the engine's single writer already serializes every write.
Result<void> LockUser(WriteTxn& tx, uint64_t user_id);

// A trivial query in a read snapshot: whether the database answers.
Result<void> Ping(Database& db);

}  // namespace talerwerk::db
