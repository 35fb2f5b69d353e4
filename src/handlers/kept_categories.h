#pragma once
// The dashboard's expenses by category of the last 30 days, kept per user
// between computations: the statement reads every row of the window, which
// for a user with many bookings is most of the page's time. A kept list
// serves while the user's write count is what it was when it was computed
// and no expense of the user lies between the window's start then and now
// (db::ExpensesBetweenStarts): then the statement would read the very same
// rows and give the very same figures. Never older than kMaxAge, which bounds
// how long a change that another program writes stays unseen.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "models/dashboard_data.h"
#include "models/time.h"

namespace talerwerk {

class KeptCategories {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kMaxAge = std::chrono::seconds(60);

  // `generation` is the user's UserWrites count read before computing,
  // `since` the window's start the list was computed for.
  void Keep(uint64_t user_id, uint64_t generation, const Time& since,
            std::vector<CategoryStats> stats, Clock::time_point now = Clock::now());

  struct Candidate {
    Time since;  // the start the list was computed for
    std::vector<CategoryStats> stats;
  };
  // The kept list while the user's count is still `generation` and it is
  // younger than kMaxAge; the caller checks the rows between its start and
  // the current one.
  std::optional<Candidate> Find(uint64_t user_id, uint64_t generation,
                                Clock::time_point now = Clock::now()) const;

 private:
  struct Kept {
    uint64_t generation;
    Clock::time_point at;
    Candidate candidate;
  };
  mutable std::mutex lock_;
  std::unordered_map<uint64_t, Kept> kept_;
};

}  // namespace talerwerk
