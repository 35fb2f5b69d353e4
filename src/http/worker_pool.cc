/*
 * Threads share one queue under `lock_`, and each sleeps on a condition variable of its own, so a
 * post can choose which one to wake. Post queues a task and takes a sleeper off `asleep_`; a
 * thread puts itself back there when it finds the queue empty. Tasks run with the lock released.
 * Stop sets `stopping_`, wakes the threads and joins them.
 */
#include "http/worker_pool.h"

#include <exception>
#include <string>

#include "log/log.h"

namespace talerwerk::http {

WorkerPool::WorkerPool(unsigned threads, std::size_t max_queued) : max_queued_(max_queued) {
  sleepers_.reserve(threads);
  asleep_.reserve(threads);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    Sleeper& sleeper = *sleepers_.emplace_back(std::make_unique<Sleeper>());
    threads_.emplace_back([this, &sleeper] { work(sleeper); });
  }
}

WorkerPool::~WorkerPool() {
  Stop();
}

bool WorkerPool::Post(Task task) {
  Sleeper* wake = nullptr;
  {
    const std::lock_guard guard(lock_);
    if (stopping_) return false;
    if (max_queued_ != 0 && queue_.size() >= max_queued_) return false;
    queue_.push_back(std::move(task));
    // One woken thread for each queued task; running threads take the rest.
    if (!asleep_.empty()) {
      wake = asleep_.back();
      asleep_.pop_back();
      wake->woken = true;
    }
  }
  // `woken` was set under the lock, so a thread that has not yet begun to wait still sees it.
  if (wake != nullptr) wake->wake.notify_one();
  return true;
}

void WorkerPool::Stop() {
  {
    const std::lock_guard guard(lock_);
    if (threads_.empty()) return;
    stopping_ = true;
    queue_.clear();
    asleep_.clear();
  }
  for (auto& sleeper : sleepers_) sleeper->wake.notify_one();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

void WorkerPool::work(Sleeper& self) {
  std::unique_lock guard(lock_);
  for (;;) {
    if (queue_.empty() && !stopping_) {
      self.woken = false;
      asleep_.push_back(&self);
      // A spurious wake-up leaves `woken` false and waits on, so a thread stands in `asleep_` only
      // once.
      self.wake.wait(guard, [&] { return self.woken || stopping_; });
    }
    if (stopping_) return;
    // Woken for a task another thread took first: sleep again.
    if (queue_.empty()) continue;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      LogLine(std::string("[http] worker task failed: ") + e.what());
    } catch (...) {
      LogLine("[http] worker task failed");
    }
    task = nullptr;  // its captures die outside the lock
    guard.lock();
  }
}

}  // namespace talerwerk::http
