#pragma once
// A change counter per user: whatever is computed from a user's rows is kept
// only while the user's counter stays what it was when the computation
// started. The route filter counts a write after every guarded route of
// another method than GET or HEAD; booking counts its own.

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace talerwerk {

class UserWrites {
 public:
  // Read before computing: a write that ends while the computation runs
  // moves the counter past it.
  uint64_t Generation(uint64_t user_id) const;
  // Once the write is done: a computation that started before it read the
  // older count, so its result is never kept past the write.
  void Count(uint64_t user_id);
  // A write that may touch every user (the booking run at start).
  void CountForAll();

 private:
  mutable std::mutex lock_;
  std::unordered_map<uint64_t, uint64_t> writes_;
  uint64_t all_ = 0;
};

}  // namespace talerwerk
