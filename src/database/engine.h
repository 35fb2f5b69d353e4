#pragma once
// What a database engine gives the rest of the layer: connections that run
// one statement at a time and keep one transaction. Database (database.h)
// builds the read pool, the writer queue and the typed transactions on it;
// nothing outside src/database sees this. SQLite's engine lives in
// database/sqlite/; another engine is another folder with its own Open.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "database/dialect.h"
#include "database/errors.h"
#include "database/values.h"

namespace talerwerk::db {

// Readers see one snapshot per transaction and may not write; the writer
// connection writes (one per process).
enum class Role { Reader, Writer };

class Connection {
 public:
  virtual ~Connection() = default;

  // One statement (exactly one; the engine refuses more), fn for every
  // result row when given. Failures and slow statements are logged.
  virtual Result<void> Run(std::string_view sql, const Values& args, const RowFn* fn) = 0;
  // The rows the last Run changed.
  virtual int64_t Changes() const = 0;
  // One INSERT, answering the id of the row it made.
  virtual Result<uint64_t> InsertReturningId(std::string_view sql, const Values& args) = 0;

  // A reader's snapshot, or the writer's transaction that holds the write
  // lock from its start.
  virtual Result<void> Begin(Role role) = 0;
  virtual Result<void> Commit() = 0;
  // Ends the open transaction, if any, undoing it.
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;
  // Whether a reader's statement outside a transaction sees one snapshot of
  // its own and cannot write: then a read of one statement needs no Begin.
  virtual bool StatementIsSnapshot() const { return false; }
  // A nested savepoint inside the open transaction.
  virtual Result<void> Savepoint() = 0;
  virtual Result<void> RollbackToSavepoint() = 0;
  virtual Result<void> ReleaseSavepoint() = 0;

  // Statements that may not run inside a transaction (an index rebuild on a
  // large table), each on its own.
  virtual Result<void> RunAlone(std::string_view sql) = 0;
  // Copies the whole log into the main file and empties it (clean shutdown).
  virtual Result<void> Checkpoint() = 0;

  // False once the connection can no longer write (a file that was
  // read-only when it opened): it is closed and the next use opens afresh.
  virtual bool Reusable() const = 0;

  virtual const Dialect& SqlDialect() const = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual Result<std::unique_ptr<Connection>> Open(Role role) = 0;
  // See Database::CommitStamp; none by default.
  virtual std::optional<uint64_t> CommitStamp() { return std::nullopt; }
  virtual const Dialect& SqlDialect() const = 0;
};

}  // namespace talerwerk::db
