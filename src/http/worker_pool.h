#pragma once
// The threads that run handlers: a fixed number of threads taking tasks from
// one bounded queue in the order posted. A post wakes the thread that went
// to sleep last, when one sleeps: it is the likeliest to wake at once on a
// processor that is free and to find its memory still in the cache (a wake
// of any sleeper, as one shared condition variable gives, often picks the
// one asleep longest). A busy thread takes the next task without sleeping.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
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
  // One per thread, for the pool's whole life: a post may still be waking
  // a thread that has already run on.
  struct Sleeper {
    std::condition_variable wake;
    bool woken = false;
  };

  void work(Sleeper& self);

  std::mutex lock_;
  std::deque<Task> queue_;
  std::vector<std::unique_ptr<Sleeper>> sleepers_;
  std::vector<Sleeper*> asleep_;  // the last to sleep at the back
  bool stopping_ = false;
  std::size_t max_queued_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace talerwerk::http
