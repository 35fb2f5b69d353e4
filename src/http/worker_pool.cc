#include "http/worker_pool.h"

#include <exception>
#include <string>

#include "log/log.h"

namespace talerwerk::http {
namespace {

using namespace std::chrono_literals;

// Enough spinners to catch the next tasks of a busy server, few enough that
// an idle one burns next to nothing; each gives up after a short while.
constexpr unsigned kMaxSpinning = 2;
constexpr auto kSpinTime = 50us;
// How long the oldest task may wait before the watcher wakes another thread,
// and how often it looks.
constexpr auto kMaxQueueWait = 200us;
constexpr auto kWatchInterval = 100us;

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads, std::size_t max_queued) : max_queued_(max_queued) {
  threads_.reserve(threads + 1);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  threads_.emplace_back([this] { watch(); });
}

WorkerPool::~WorkerPool() {
  Stop();
}

bool WorkerPool::Post(Task task) {
  bool wake_worker = false;
  bool wake_watcher = false;
  {
    const std::lock_guard guard(lock_);
    if (stopping_) return false;
    if (max_queued_ != 0 && queue_.size() >= max_queued_) return false;
    queue_.push_back({std::move(task), std::chrono::steady_clock::now()});
    queued_.fetch_add(1, std::memory_order_release);
    // With a thread awake (running or spinning) the task is taken soon, and
    // the watcher steps in if that thread turns out to be blocked.
    wake_worker = sleeping_ > 0 && running_ == 0 && spinning_.load() == 0;
    wake_watcher = watcher_idle_;
  }
  if (wake_worker) wake_.notify_one();
  if (wake_watcher) wake_watcher_.notify_one();
  return true;
}

void WorkerPool::Stop() {
  {
    const std::lock_guard guard(lock_);
    if (threads_.empty()) return;
    stopping_ = true;
    queue_.clear();
    queued_.store(0);
  }
  wake_.notify_all();
  wake_watcher_.notify_all();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

// True when a task showed up while spinning.
bool WorkerPool::spinForWork() {
  if (spinning_.fetch_add(1) >= kMaxSpinning) {
    spinning_.fetch_sub(1);
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  bool found = false;
  for (unsigned round = 0; !found; ++round) {
    found = queued_.load(std::memory_order_acquire) > 0;
    if (!found && round % 64 == 63 && std::chrono::steady_clock::now() > until) break;
    cpuRelax();
  }
  spinning_.fetch_sub(1);
  return found;
}

void WorkerPool::work() {
  std::unique_lock guard(lock_);
  for (;;) {
    while (queue_.empty() && !stopping_) {
      guard.unlock();
      const bool found = spinForWork();
      guard.lock();
      if (found || !queue_.empty() || stopping_) continue;
      ++sleeping_;
      wake_.wait(guard, [this] { return !queue_.empty() || stopping_; });
      --sleeping_;
    }
    if (stopping_) return;
    Task task = std::move(queue_.front().task);
    queue_.pop_front();
    queued_.fetch_sub(1, std::memory_order_release);
    ++running_;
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
    --running_;
  }
}

void WorkerPool::watch() {
  std::unique_lock guard(lock_);
  while (!stopping_) {
    if (queue_.empty() && running_ == 0) {
      watcher_idle_ = true;
      wake_watcher_.wait(guard, [this] { return !queue_.empty() || stopping_; });
      watcher_idle_ = false;
      continue;
    }
    wake_watcher_.wait_for(guard, kWatchInterval);
    if (!queue_.empty() && sleeping_ > 0 &&
        std::chrono::steady_clock::now() - queue_.front().posted > kMaxQueueWait) {
      wake_.notify_one();
    }
  }
}

}  // namespace talerwerk::http
