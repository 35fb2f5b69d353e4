#include "handlers/kept_categories.h"

namespace talerwerk {

void KeptCategories::Keep(uint64_t user_id, uint64_t generation, const Time& since,
                          std::vector<CategoryStats> stats, Clock::time_point now) {
  const std::lock_guard guard(lock_);
  // Users who have not come back for kMaxAge leave entries behind; the old
  // ones go whenever the table has grown, so it holds about the users of the
  // last kMaxAge.
  if (kept_.size() >= 64 && kept_.size() % 64 == 0) {
    std::erase_if(kept_, [&](const auto& entry) { return now - entry.second.at > kMaxAge; });
  }
  kept_.insert_or_assign(user_id, Kept{generation, now, {since, std::move(stats)}});
}

std::optional<KeptCategories::Candidate> KeptCategories::Find(uint64_t user_id, uint64_t generation,
                                                              Clock::time_point now) const {
  const std::lock_guard guard(lock_);
  const auto it = kept_.find(user_id);
  if (it == kept_.end() || it->second.generation != generation || now - it->second.at > kMaxAge) {
    return std::nullopt;
  }
  return it->second.candidate;
}

}  // namespace talerwerk
