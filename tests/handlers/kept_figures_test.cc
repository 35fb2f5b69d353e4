#include "handlers/kept_figures.h"

#include <gtest/gtest.h>

#include <memory>

#include "handlers/kept_categories.h"
#include "handlers/user_writes.h"

namespace talerwerk {
namespace {

using Clock = KeptFigures::Clock;

std::shared_ptr<const DashboardData> figuresOf(std::string name) {
  auto data = std::make_shared<DashboardData>();
  data->UserName = std::move(name);
  return data;
}

// The page's figures serve the one data request after it, and only while
// nothing was written and they are fresh.
TEST(KeptFigures, TakenOnceWithinTheSameGenerationAndAge) {
  const Clock::time_point t0{};
  struct Case {
    const char* what;
    uint64_t generation_at_take;
    Clock::duration later;
    bool served;
  };
  const Case cases[] = {
      {"the script's request", 5, std::chrono::milliseconds(300), true},
      {"a write in between", 6, std::chrono::milliseconds(300), false},
      {"too old", 5, KeptFigures::kMaxAge + std::chrono::milliseconds(1), false},
  };
  for (const Case& c : cases) {
    KeptFigures kept;
    kept.Keep(1, 5, figuresOf("Ada"), t0);
    kept.Keep(2, 5, figuresOf("Bob"), t0);
    const auto taken = kept.Take(1, c.generation_at_take, t0 + c.later);
    ASSERT_EQ(taken != nullptr, c.served) << c.what;
    if (taken) {
      EXPECT_EQ(taken->UserName, "Ada") << c.what;
    }
    // Gone after one take, served or not; another user's stay.
    EXPECT_EQ(kept.Take(1, c.generation_at_take, t0 + c.later), nullptr) << c.what;
    ASSERT_NE(kept.Take(2, 5, t0), nullptr) << c.what;
  }
}

// A kept category list is found for its user while nothing was written and
// it is fresh; whether its rows still hold the caller checks.
TEST(KeptCategories, FoundWithinTheSameGenerationAndAge) {
  const KeptCategories::Clock::time_point t0{};
  struct Case {
    const char* what;
    uint64_t user;
    uint64_t generation;
    KeptCategories::Clock::duration later;
    bool found;
  };
  const Case cases[] = {
      {"the next view", 1, 5, std::chrono::seconds(1), true},
      {"a write in between", 1, 6, std::chrono::seconds(1), false},
      {"too old", 1, 5, KeptCategories::kMaxAge + std::chrono::milliseconds(1), false},
      {"another user", 2, 5, std::chrono::seconds(1), false},
  };
  const Time since = Time::FromCivil({2025, 2, 18, 12}, 0);
  for (const Case& c : cases) {
    KeptCategories kept;
    kept.Keep(1, 5, since,
              {CategoryStats{.CategoryID = 3,
                             .CategoryName = "Essen",
                             .TotalAmount = 12,
                             .Count = 1,
                             .Percentage = 100}},
              t0);
    const auto found = kept.Find(c.user, c.generation, t0 + c.later);
    ASSERT_EQ(found.has_value(), c.found) << c.what;
    if (found) {
      EXPECT_EQ(found->since, since) << c.what;
      ASSERT_EQ(found->stats.size(), 1u) << c.what;
      EXPECT_EQ(found->stats[0].TotalAmount, 12) << c.what;
      // Found again: a list serves every view until it no longer holds.
      EXPECT_TRUE(kept.Find(c.user, c.generation, t0 + c.later).has_value()) << c.what;
    }
  }
}

TEST(UserWrites, EachWriteAndTheRunForAllMoveTheGeneration) {
  UserWrites writes;
  const uint64_t a = writes.Generation(1), b = writes.Generation(2);
  writes.Count(1);
  EXPECT_NE(writes.Generation(1), a);
  EXPECT_EQ(writes.Generation(2), b);
  const uint64_t a2 = writes.Generation(1);
  writes.CountForAll();
  EXPECT_NE(writes.Generation(1), a2);
  EXPECT_NE(writes.Generation(2), b);
}

}  // namespace
}  // namespace talerwerk
