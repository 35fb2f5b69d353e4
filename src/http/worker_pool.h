#pragma once
// The threads that run handlers: a fixed number of threads taking tasks from
// one bounded queue in the order posted. A post wakes one sleeping thread
// when there is one; a busy thread takes the next task without sleeping.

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
  void work();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  unsigned sleeping_ = 0;
  bool stopping_ = false;
  std::size_t max_queued_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace talerwerk::http
