#include "http/worker_pool.h"

#include <exception>
#include <string>

#include "log/log.h"

namespace talerwerk::http {

WorkerPool::WorkerPool(unsigned threads, std::size_t max_queued) : max_queued_(max_queued) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  Stop();
}

bool WorkerPool::Post(Task task) {
  bool wake = false;
  {
    const std::lock_guard guard(lock_);
    if (stopping_) return false;
    if (max_queued_ != 0 && queue_.size() >= max_queued_) return false;
    queue_.push_back(std::move(task));
    // Sleepers still counted here may have been woken for earlier tasks; a
    // wake-up for each queued task is enough, running threads take the rest.
    wake = sleeping_ >= queue_.size();
  }
  if (wake) wake_.notify_one();
  return true;
}

void WorkerPool::Stop() {
  {
    const std::lock_guard guard(lock_);
    if (threads_.empty()) return;
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

void WorkerPool::work() {
  std::unique_lock guard(lock_);
  for (;;) {
    if (queue_.empty() && !stopping_) {
      ++sleeping_;
      wake_.wait(guard, [this] { return !queue_.empty() || stopping_; });
      --sleeping_;
    }
    if (stopping_) return;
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
