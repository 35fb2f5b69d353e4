#include "database/group_commit.h"

#include <sqlite3.h>

#include <utility>

#include "models/text.h"

namespace talerwerk::db {

bool JoinsGroupCommit(std::string_view sql) {
  const std::string_view text = TrimSpace(sql);
  const std::string_view word = text.substr(0, text.find_first_of(" \t\r\n("));
  for (std::string_view writing : {"insert", "update", "delete", "replace"}) {
    if (EqualsIgnoreCase(word, writing)) return true;
  }
  return false;
}

// One waiting write; it lives on the stack of the thread that waits for it.
struct GroupCommit::Job {
  std::string_view sql;
  const Values& args;
  const RowFn* fn;
  Result<int64_t> result{0};
  bool done = false;
};

namespace {

// One statement on the connection; answers the rows it changed.
Result<int64_t> runOne(Connection& c, std::string_view sql, const Values& args, const RowFn* fn) {
  if (fn == nullptr) return c.Exec(sql, args);
  if (auto r = c.Query(sql, args, *fn); !r) return std::unexpected(r.error());
  return sqlite3_changes64(c.raw());
}

// Every job of the batch in a savepoint of its own, inside the running
// transaction: a refused statement is undone alone.
Result<void> runInTransaction(Connection& c, const std::vector<GroupCommit::Job*>& batch) {
  for (GroupCommit::Job* j : batch) {
    if (auto saved = c.Exec("SAVEPOINT group_write"); !saved) return std::unexpected(saved.error());
    j->result = runOne(c, j->sql, j->args, j->fn);
    if (sqlite3_get_autocommit(c.raw()) != 0) {
      // A failure that ends the whole transaction (a full disk, an I/O
      // error) took the batch's earlier writes with it.
      return std::unexpected(j->result ? Error{"the transaction ended early"} : j->result.error());
    }
    if (!j->result) {
      if (auto undone = c.Exec("ROLLBACK TO group_write"); !undone) {
        return std::unexpected(undone.error());
      }
    }
    if (auto released = c.Exec("RELEASE group_write"); !released) {
      return std::unexpected(released.error());
    }
  }
  return {};
}

}  // namespace

Result<int64_t> GroupCommit::Write(std::string_view sql, const Values& args, const RowFn* fn) {
  Job job{sql, args, fn};
  std::unique_lock lock(mutex_);
  queue_.push_back(&job);
  // Wait until a batch holding this job is done, or until no batch runs: then
  // this writer runs every job queued so far, its own among them.
  changed_.wait(lock, [&] { return job.done || !leading_; });
  if (job.done) return std::move(job.result);
  leading_ = true;
  std::vector<Job*> batch;
  batch.swap(queue_);
  lock.unlock();

  runBatch(batch);

  lock.lock();
  leading_ = false;
  for (Job* j : batch) j->done = true;
  lock.unlock();
  changed_.notify_all();
  return std::move(job.result);
}

void GroupCommit::runBatch(const std::vector<Job*>& batch) {
  if (batch.size() == 1) {
    // Alone: its own transaction, as every write outside one always was.
    Job& only = *batch.front();
    auto ran = db_.WithConnection([&](Connection& c) -> Result<void> {
      only.result = runOne(c, only.sql, only.args, only.fn);
      return {};
    });
    if (!ran) only.result = std::unexpected(ran.error());
    return;
  }
  auto ran = db_.InTransaction([&](Connection& c) { return runInTransaction(c, batch); });
  if (ran) return;
  // Nothing of the batch was committed: every write that had succeeded
  // inside it fails with the batch.
  for (Job* j : batch) {
    if (j->result) j->result = std::unexpected(ran.error());
  }
}

}  // namespace talerwerk::db
