#include "handlers/user_writes.h"

namespace talerwerk {

uint64_t UserWrites::Generation(uint64_t user_id) const {
  const std::lock_guard guard(lock_);
  const auto it = writes_.find(user_id);
  // Both parts only grow, so their sum changes whenever either does.
  return all_ + (it == writes_.end() ? 0 : it->second);
}

void UserWrites::Count(uint64_t user_id) {
  const std::lock_guard guard(lock_);
  ++writes_[user_id];
}

void UserWrites::CountForAll() {
  const std::lock_guard guard(lock_);
  ++all_;
}

}  // namespace talerwerk
