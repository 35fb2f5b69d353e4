#pragma once
// Single-statement writes of many threads committed together. Each such write
// would otherwise be a transaction of its own, and its durable commit (a sync
// of the -wal file) is what a write costs; the writers queued meanwhile
// instead share the next commit. Nothing is answered before the commit that
// holds it is durable, and a statement that fails (a refused row) is undone
// in its own savepoint without touching the others of its batch.

#include <condition_variable>
#include <cstdint>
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
  // A batch of several runs as one Database::InTransaction of `db`, which
  // must outlive this.
  explicit GroupCommit(Database& db) : db_(db) {}

  // Runs the statement (fn, when given, for every result row) in the next
  // batch; answers the rows it changed once that batch is committed. A
  // writer alone runs its statement as before, outside a transaction.
  Result<int64_t> Write(std::string_view sql, const Values& args, const RowFn* fn);

  struct Job;

 private:
  void runBatch(const std::vector<Job*>& batch);

  Database& db_;
  std::mutex mutex_;  // guards queue_, leading_ and every job's done flag
  std::condition_variable changed_;
  std::vector<Job*> queue_;
  bool leading_ = false;  // a writer is running a batch right now
};

}  // namespace talerwerk::db
