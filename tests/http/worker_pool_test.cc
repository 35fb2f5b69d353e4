// The handler pool: every task runs, blocked tasks do not hold up the queue,
// and stopping drops what is still queued.

#include "http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>

namespace talerwerk::http {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPoolTest, RunsEveryTaskPostedFromManyThreads) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(4);
    std::latch all(4000);
    // Declared last, so the posting threads are joined before the latch and the pool they use go
    // away.
    std::vector<std::jthread> posters;
    for (int p = 0; p < 4; ++p) {
      posters.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) {
          pool.Post([&] {
            done.fetch_add(1);
            all.count_down();
          });
        }
      });
    }
    // Waits for 4 times 1000 tasks before the pool is destroyed, since stopping it would drop
    // tasks that are still queued.
    all.wait();
  }
  EXPECT_EQ(done.load(), 4000);
}

TEST(WorkerPoolTest, BlockedTasksDoNotHoldUpTheNextOne) {
  WorkerPool pool(4);
  std::promise<void> release;
  // A shared future can be copied into each task, so one promise releases all three.
  std::shared_future<void> released = release.get_future().share();
  // Three threads blocked, as by a SQLite lock: the fourth must still be found.
  for (int i = 0; i < 3; ++i) pool.Post([released] { released.wait(); });
  // Gives the three tasks time to occupy their threads before the fourth is posted.
  std::this_thread::sleep_for(20ms);
  std::promise<void> ran;
  const auto start = std::chrono::steady_clock::now();
  pool.Post([&ran] { ran.set_value(); });
  // The wait of one second only bounds a failing run; the real demand is the 50 ms below.
  EXPECT_EQ(ran.get_future().wait_for(1s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
  // Frees the three blocked threads, so that the pool can end.
  release.set_value();
}

TEST(WorkerPoolTest, StopLetsRunningTasksFinishAndDropsQueuedOnes) {
  std::atomic<int> finished{0};
  std::atomic<int> dropped_ran{0};
  WorkerPool pool(1);
  std::promise<void> started;
  pool.Post([&] {
    started.set_value();
    std::this_thread::sleep_for(50ms);
    finished.fetch_add(1);
  });
  // Without this wait, Stop could come while the first task is still queued and drop it too.
  started.get_future().wait();
  for (int i = 0; i < 10; ++i) pool.Post([&] { dropped_ran.fetch_add(1); });
  // With a single thread busy for 50 ms, the ten tasks are still queued here. Stop returns only
  // after the running one has finished, which the count right after it shows.
  pool.Stop();
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(dropped_ran.load(), 0);
  pool.Post([&] { dropped_ran.fetch_add(1); });  // after Stop: ignored
  pool.Stop();
  EXPECT_EQ(dropped_ran.load(), 0);
}

TEST(WorkerPoolTest, AFullQueueRefusesTasksUntilThereIsRoomAgain) {
  // One thread and room for two queued tasks; the running task takes up no room.
  WorkerPool pool(1, 2);
  std::promise<void> release, started;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(pool.Post([&started, released] {
    started.set_value();
    released.wait();
  }));
  started.get_future().wait();  // running, so no longer queued
  std::atomic<int> ran{0};
  EXPECT_TRUE(pool.Post([&] { ran.fetch_add(1); }));
  EXPECT_TRUE(pool.Post([&] { ran.fetch_add(1); }));
  // Adds 100, so that the upper bound at the end would expose a refused task that ran after all.
  EXPECT_FALSE(pool.Post([&] { ran.fetch_add(100); }));
  release.set_value();
  while (ran.load() < 2) std::this_thread::sleep_for(1ms);
  // Both queued tasks have run by now, so there is room again.
  EXPECT_TRUE(pool.Post([&] { ran.fetch_add(1); }));
  pool.Stop();
  // Stop may drop the last task or find it already running, so both 2 and 3 are right.
  EXPECT_LE(ran.load(), 3);
  EXPECT_GE(ran.load(), 2);
}

}  // namespace
}  // namespace talerwerk::http
