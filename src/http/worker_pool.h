#pragma once
// The threads that run handlers. Written by hand because asio::thread_pool
// wakes a sleeping thread with a system call for nearly every task once it has
// more threads than busy ones; with the many threads that blocking handlers
// (SQLite locks, bcrypt) need, that cut throughput to a fifth. Here a task
// wakes a sleeper only when no thread is awake; threads that just finished
// spin briefly for the next task; and a watcher wakes one more thread whenever
// the oldest queued task has waited too long, so blocked handlers never hold
// up the queue for more than a fraction of a millisecond.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace talerwerk::http {

class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;

  // `max_queued` bounds the tasks waiting for a thread (0: no bound).
  explicit WorkerPool(unsigned threads, std::size_t max_queued = 0);
  ~WorkerPool();  // Stop()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task` on one of the threads, in the order posted. A task must not
  // throw; one that does is reported on stderr. False, dropping the task,
  // when the queue is full or the pool stopping.
  bool Post(Task task);

  // Lets running tasks finish, drops the queued ones and joins the threads.
  void Stop();

 private:
  struct Queued {
    Task task;
    std::chrono::steady_clock::time_point posted;
  };

  void work();
  void watch();
  bool spinForWork();

  std::mutex lock_;
  std::condition_variable wake_;          // sleeping workers
  std::condition_variable wake_watcher_;  // the watcher, when all is idle
  std::deque<Queued> queue_;
  std::atomic<std::size_t> queued_{0};
  std::atomic<unsigned> spinning_{0};
  unsigned running_ = 0;
  unsigned sleeping_ = 0;
  bool watcher_idle_ = false;
  bool stopping_ = false;
  std::size_t max_queued_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace talerwerk::http
