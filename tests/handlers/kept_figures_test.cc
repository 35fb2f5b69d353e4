#include "handlers/kept_figures.h"

#include <gtest/gtest.h>

#include <memory>

#include "handlers/kept_per_user.h"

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

// A kept value is found for its user, as often as asked, while nothing was
// written and it is fresh; whether what else it rests on still holds the
// caller checks.
TEST(KeptPerUser, FoundWithinTheSameGenerationAndAge) {
  const KeptBalances::Clock::time_point t0{};
  struct Case {
    const char* what;
    uint64_t user;
    uint64_t generation;
    KeptBalances::Clock::duration later;
    bool found;
  };
  const Case cases[] = {
      {"the next view", 1, 5, std::chrono::seconds(1), true},
      {"a write in between", 1, 6, std::chrono::seconds(1), false},
      {"too old", 1, 5, KeptBalances::kMaxAge + std::chrono::milliseconds(1), false},
      {"another user", 2, 5, std::chrono::seconds(1), false},
  };
  for (const Case& c : cases) {
    KeptBalances kept;
    kept.Keep(1, 5, {"2025-03-20", {{20, 112.5}}}, t0);
    for (int view = 0; view < 2; ++view) {
      const auto found = kept.Find(c.user, c.generation, t0 + c.later);
      ASSERT_EQ(found.has_value(), c.found) << c.what;
      if (found) {
        EXPECT_EQ(found->day, "2025-03-20") << c.what;
        EXPECT_EQ(found->balances.at(20), 112.5) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace talerwerk
