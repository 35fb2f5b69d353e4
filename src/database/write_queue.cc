#include "database/write_queue.h"

#include <exception>
#include <utility>
#include <vector>

#include "database/checks.h"

namespace talerwerk::db {
namespace {

// More closures than this wait for the next group: one group's commit should
// not wait on an unbounded run of statements.
constexpr size_t kMaxGroup = 256;

}  // namespace

// One waiting writer; it lives on the stack of the thread that waits for it.
struct WriteQueue::Writer {
  const std::function<Result<void>(WriteTxn&)>* closure = nullptr;
  const std::function<Result<void>(Connection&)>* alone = nullptr;
  Result<void> result;
  bool done = false;
  std::condition_variable woken;
};

WriteQueue::~WriteQueue() {
  std::lock_guard lock(mutex_);
  TW_DB_ASSERT(writers_.empty() && !leading_, "no writer waits when the database closes");
}

Result<void> WriteQueue::Write(const std::function<Result<void>(WriteTxn&)>& fn) {
  Writer w;
  w.closure = &fn;
  return enqueue(w);
}

Result<void> WriteQueue::Alone(const std::function<Result<void>(Connection&)>& fn) {
  Writer w;
  w.alone = &fn;
  return enqueue(w);
}

void WriteQueue::BeforeEachGroup(std::function<Result<void>(WriteTxn&)> fn) {
  std::lock_guard lock(mutex_);
  TW_DB_ASSERT(writers_.empty() && !leading_, "set before any write");
  before_group_ = std::move(fn);
}

Result<void> WriteQueue::enqueue(Writer& w) {
  std::unique_lock lock(mutex_);
  writers_.push_back(&w);
  w.woken.wait(lock, [&] { return w.done || writers_.front() == &w; });
  if (w.done) return std::move(w.result);

  // The front writer leads: its own closure and those queued behind it, up
  // to the first that must run alone.
  TW_DB_ASSERT(!leading_, "one writer leads at a time");
  leading_ = true;
  std::vector<Writer*> group;
  // An engine without group commit runs each closure in its own transaction.
  const size_t limit = engine_.SqlDialect().group_commit ? kMaxGroup : 1;
  for (Writer* queued : writers_) {
    if (group.size() == limit) break;
    if (queued->alone != nullptr && !group.empty()) break;
    group.push_back(queued);
    if (queued->alone != nullptr) break;
  }
  lock.unlock();

  runGroup(group);

  lock.lock();
  leading_ = false;
  for (Writer* member : group) {
    TW_DB_ASSERT(writers_.front() == member, "a group leaves the queue in its order");
    writers_.pop_front();
    if (member != &w) {
      member->done = true;
      member->woken.notify_one();
    }
  }
  // The next in line leads the next group.
  if (!writers_.empty()) writers_.front()->woken.notify_one();
  return std::move(w.result);
}

void WriteQueue::runGroup(std::span<Writer* const> group) {
  if (conn_ == nullptr) {
    auto opened = engine_.Open(Role::Writer);
    if (!opened) {
      for (Writer* w : group) w->result = std::unexpected(opened.error());
      return;
    }
    conn_ = std::move(*opened);
  }
  if (group.front()->alone != nullptr) {
    runAlone(*group.front(), *conn_);
  } else {
    runTogether(group, *conn_);
  }
  // A connection that can no longer write (the file was read-only a moment)
  // would keep failing after the file is writable again.
  if (!conn_->Reusable()) conn_.reset();
}

void WriteQueue::runAlone(Writer& w, Connection& conn) {
  try {
    w.result = (*w.alone)(conn);
  } catch (const std::exception& e) {
    w.result = std::unexpected(Error{Failure::Unavailable, e.what()});
  }
  conn.Rollback();
}

void WriteQueue::runTogether(std::span<Writer* const> group, Connection& conn) {
  auto failAll = [&](const Error& err) {
    for (Writer* w : group) {
      if (w->result) w->result = std::unexpected(err);
    }
  };
  for (Writer* w : group) w->result = {};
  if (auto begun = conn.Begin(Role::Writer); !begun) {
    failAll(begun.error());
    conn.Rollback();
    return;
  }
  if (before_group_) {
    WriteTxn tx(conn);
    Result<void> ready = before_group_(tx);
    if (!ready) {
      failAll(ready.error());
      conn.Rollback();
      return;
    }
  }
  // A writer alone needs no savepoint: its failure undoes the transaction.
  const bool apart = group.size() > 1;
  for (Writer* w : group) {
    if (apart) {
      if (auto saved = conn.Savepoint(); !saved) {
        failAll(saved.error());
        conn.Rollback();
        return;
      }
    }
    WriteTxn tx(conn);
    try {
      w->result = (*w->closure)(tx);
    } catch (const std::exception& e) {
      w->result = std::unexpected(Error{Failure::Unavailable, e.what()});
    }
    if (!conn.InTransaction()) {
      // A failure that ends the whole transaction (a full disk, an I/O
      // error) took the group's earlier writes with it.
      failAll(w->result ? Error{Failure::Unavailable, "the transaction ended early"}
                        : w->result.error());
      return;
    }
    if (!apart) break;
    Result<void> undone = w->result ? Result<void>{} : conn.RollbackToSavepoint();
    if (undone) undone = conn.ReleaseSavepoint();
    if (!undone) {
      failAll(undone.error());
      conn.Rollback();
      return;
    }
  }
  if (!apart && !group.front()->result) {
    conn.Rollback();
    return;
  }
  if (auto committed = conn.Commit(); !committed) {
    // Nothing of the group was committed: every write that had succeeded in
    // it fails with the group.
    failAll(committed.error());
    conn.Rollback();
  }
}

}  // namespace talerwerk::db
