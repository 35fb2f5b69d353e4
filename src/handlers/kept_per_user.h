#pragma once
// Figures computed from one user's rows, kept between computations for the
// next views: the reads behind them grow with the user's rows. A kept value
// serves while the user's change counter (database/change_counters.h), read
// in the same snapshot as the rows, is what it was when it was computed, and
// while whatever else it depends on still holds, which its user checks (the
// day for the current balances, the rows at the start of the category
// window). Never older than kMaxAge, which bounds how long a change that a
// program other than this one writes without moving the counter stays unseen.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/current_balances.h"
#include "models/dashboard_data.h"
#include "models/time.h"

namespace talerwerk {

template <class Value>
class KeptPerUser {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kMaxAge = std::chrono::seconds(60);

  // `generation` is the user's change counter in the snapshot computed from.
  void Keep(uint64_t user_id, uint64_t generation, Value value,
            Clock::time_point now = Clock::now()) {
    const std::lock_guard guard(lock_);
    // Users who have not come back for kMaxAge leave entries behind; the old
    // ones go whenever the table has grown, so it holds about the users of
    // the last kMaxAge.
    if (kept_.size() >= 64 && kept_.size() % 64 == 0) {
      std::erase_if(kept_, [&](const auto& entry) { return now - entry.second.at > kMaxAge; });
    }
    kept_.insert_or_assign(user_id, Kept{generation, now, std::move(value)});
  }

  // The kept value while the user's count is still `generation` and it is
  // younger than kMaxAge.
  std::optional<Value> Find(uint64_t user_id, uint64_t generation,
                            Clock::time_point now = Clock::now()) const {
    const std::lock_guard guard(lock_);
    const auto it = kept_.find(user_id);
    if (it == kept_.end() || it->second.generation != generation || now - it->second.at > kMaxAge) {
      return std::nullopt;
    }
    return it->second.value;
  }

 private:
  struct Kept {
    uint64_t generation;
    Clock::time_point at;
    Value value;
  };
  mutable std::mutex lock_;
  std::unordered_map<uint64_t, Kept> kept_;
};

// The expenses by category from the window's start `since`.
struct KeptCategoryList {
  Time since;
  std::vector<CategoryStats> stats;
};
using KeptCategories = KeptPerUser<KeptCategoryList>;

// The current balances on one local day ("YYYY-MM-DD"): within a day they
// change only with the rows, so only by writes.
struct KeptBalanceList {
  std::string day;
  db::CurrentBalances balances;
};
using KeptBalances = KeptPerUser<KeptBalanceList>;

}  // namespace talerwerk
