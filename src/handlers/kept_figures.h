#pragma once
// The dashboard figures the page computed, kept for the one data request its
// chart script sends right after: one computation serves both answers of a
// view. Taken once; never across a write of the user (the counter in the
// database, moved by a write through any process), and never older than
// kMaxAge, so a data request of its own (no page before it) is computed afresh.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "models/dashboard_data.h"

namespace talerwerk {

class KeptFigures {
 public:
  using Clock = std::chrono::steady_clock;
  // The script asks as soon as Chart.js has loaded: well within this.
  static constexpr Clock::duration kMaxAge = std::chrono::seconds(10);

  // `generation` is the user's change counter read before computing.
  void Keep(uint64_t user_id, uint64_t generation, std::shared_ptr<const DashboardData> data,
            Clock::time_point now = Clock::now());
  // The kept figures, when the user's count is still `generation`; null
  // otherwise. Either way nothing stays kept for the user.
  std::shared_ptr<const DashboardData> Take(uint64_t user_id, uint64_t generation,
                                            Clock::time_point now = Clock::now());

 private:
  struct Kept {
    uint64_t generation;
    Clock::time_point at;
    std::shared_ptr<const DashboardData> data;
  };
  std::mutex lock_;
  std::unordered_map<uint64_t, Kept> kept_;
};

}  // namespace talerwerk
