#include "database/read_pool.h"

#include "database/checks.h"

namespace talerwerk::db {

ReadPool::~ReadPool() {
  std::lock_guard lock(mutex_);
  TW_DB_ASSERT(idle_.size() == open_, "every reader is given back before the pool ends");
}

Result<ReadPool::Lease> ReadPool::Acquire() {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [&] { return !idle_.empty() || open_ < limit_; });
  if (!idle_.empty()) {
    auto conn = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(conn));
  }
  ++open_;
  TW_DB_ASSERT(open_ <= limit_, "no more readers open than the pool's limit");
  lock.unlock();
  // Opened outside the lock: the others keep borrowing meanwhile.
  auto opened = engine_.Open(Role::Reader);
  if (!opened) {
    lock.lock();
    --open_;
    lock.unlock();
    returned_.notify_one();
    return std::unexpected(opened.error());
  }
  return Lease(*this, std::move(*opened));
}

void ReadPool::release(std::unique_ptr<Connection> conn) {
  // A connection never goes back with its snapshot still open.
  conn->Rollback();
  std::unique_ptr<Connection> closing;
  {
    std::lock_guard lock(mutex_);
    if (conn->Reusable()) {
      idle_.push_back(std::move(conn));
    } else {
      // Closed below, outside the lock; the next Acquire opens afresh.
      closing = std::move(conn);
      --open_;
    }
    TW_DB_ASSERT(idle_.size() <= open_, "no reader is given back twice");
  }
  returned_.notify_one();
}

}  // namespace talerwerk::db
