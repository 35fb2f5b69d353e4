#pragma once
// The reader connections: at most a fixed number open, lent out one per Read
// and waited for when all are out, so a burst of requests cannot open a
// connection (and its page cache) each.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "database/engine.h"

namespace talerwerk::db {

class ReadPool {
 public:
  ReadPool(Engine& engine, size_t limit) : engine_(engine), limit_(limit) {}
  ~ReadPool();

  // A connection lent for one Read; it goes back when the lease ends.
  class Lease {
   public:
    Lease(ReadPool& pool, std::unique_ptr<Connection> conn)
        : pool_(&pool), conn_(std::move(conn)) {}
    Lease(Lease&& other) noexcept : pool_(other.pool_), conn_(std::move(other.conn_)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (conn_ != nullptr) pool_->release(std::move(conn_));
    }
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_.get(); }

   private:
    ReadPool* pool_;
    std::unique_ptr<Connection> conn_;
  };

  // An idle connection, a new one while fewer than the limit are open, else
  // the next one given back.
  Result<Lease> Acquire();

 private:
  void release(std::unique_ptr<Connection> conn);

  Engine& engine_;
  const size_t limit_;
  std::mutex mutex_;  // guards idle_ and open_, never a statement
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  size_t open_ = 0;  // lent out, idle, or being opened
};

}  // namespace talerwerk::db
