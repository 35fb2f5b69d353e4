#pragma once
// Single-statement writes of many threads committed together. Each such write
// would otherwise be a transaction of its own, and its durable commit (a sync
// of the -wal file) is what a write costs; the writers queued meanwhile
// instead share the next commit. Nothing is answered before the commit that
// holds it is durable, and a statement that fails (a refused row) is undone
// in its own savepoint without touching the others of its batch.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "database/database.h"

namespace talerwerk::db {

// Whether the text is a plain INSERT, UPDATE, DELETE or REPLACE: only these
// may share a transaction (a PRAGMA, VACUUM or BEGIN may not).
bool JoinsGroupCommit(std::string_view sql);

class GroupCommit {
 public:
  // Runs fn on a connection of the pool; every statement of a batch goes
  // through one call.
  using WithConnection =
      std::function<Result<void>(const std::function<Result<void>(Connection&)>&)>;

  // `write_gate` is the gate every connection of the pool takes to write; the
  // writer that runs a batch holds it for the whole transaction.
  GroupCommit(WithConnection with_connection, std::mutex& write_gate)
      : with_connection_(std::move(with_connection)), write_gate_(write_gate) {}

  // Runs the statement (fn, when given, for every result row) in the next
  // batch; answers the rows it changed once that batch is committed. A
  // writer alone runs its statement as before, outside a transaction.
  Result<int64_t> Write(std::string_view sql, const Values& args, const RowFn* fn);

  struct Job;

 private:
  void runBatch(const std::vector<Job*>& batch);

  WithConnection with_connection_;
  std::mutex& write_gate_;
  std::mutex mutex_;  // guards queue_, leading_ and every job's done flag
  std::condition_variable changed_;
  std::vector<Job*> queue_;
  bool leading_ = false;  // a writer is running a batch right now
};

}  // namespace talerwerk::db
