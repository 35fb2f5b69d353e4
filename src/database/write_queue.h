#pragma once
// The one writer connection and the writers waiting for it, after LevelDB's
// write queue: each waiting writer has a condition variable of its own; the
// writer at the front leads, runs the closures of every writer queued at that
// moment in one transaction (each in a savepoint of its own), commits once,
// and wakes each of them with its own answer. A durable commit costs one sync
// of the log, so the writers that queued meanwhile share it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "database/database.h"
#include "database/engine.h"

namespace talerwerk::db {

class WriteQueue {
 public:
  explicit WriteQueue(Engine& engine) : engine_(engine) {}
  ~WriteQueue();

  // fn in the next group commit; answers fn's failure, else the commit's.
  Result<void> Write(const std::function<Result<void>(WriteTxn&)>& fn);
  // fn on the writer connection outside any transaction, between two groups.
  Result<void> Alone(const std::function<Result<void>(Connection&)>& fn);
  // fn in each group's transaction before its closures; set before any Write.
  void BeforeEachGroup(std::function<Result<void>(WriteTxn&)> fn);

  struct Writer;

 private:
  Result<void> enqueue(Writer& w);
  void runGroup(std::span<Writer* const> group);
  void runAlone(Writer& w, Connection& conn);
  void runTogether(std::span<Writer* const> group, Connection& conn);

  Engine& engine_;
  std::mutex mutex_;  // guards writers_ and every writer's done flag
  std::deque<Writer*> writers_;
  // Used by the leader alone: the front writer, until it has woken the next.
  std::unique_ptr<Connection> conn_;
  bool leading_ = false;  // checks the one-leader invariant
  std::function<Result<void>(WriteTxn&)> before_group_;
};

}  // namespace talerwerk::db
