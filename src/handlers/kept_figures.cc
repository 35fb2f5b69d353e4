#include "handlers/kept_figures.h"

namespace talerwerk {

void KeptFigures::Keep(uint64_t user_id, uint64_t generation,
                       std::shared_ptr<const DashboardData> data, Clock::time_point now) {
  const std::lock_guard guard(lock_);
  // Views whose script never asked leave entries behind; the old ones go
  // whenever the table has grown, so it holds about the users of the last
  // kMaxAge.
  if (kept_.size() >= 64 && kept_.size() % 64 == 0) {
    std::erase_if(kept_, [&](const auto& entry) { return now - entry.second.at > kMaxAge; });
  }
  kept_[user_id] = {generation, now, std::move(data)};
}

std::shared_ptr<const DashboardData> KeptFigures::Take(uint64_t user_id, uint64_t generation,
                                                       Clock::time_point now) {
  const std::lock_guard guard(lock_);
  const auto it = kept_.find(user_id);
  if (it == kept_.end()) return nullptr;
  Kept kept = std::move(it->second);
  kept_.erase(it);
  if (kept.generation != generation || now - kept.at > kMaxAge) return nullptr;
  return std::move(kept.data);
}

}  // namespace talerwerk
