#pragma once
// Booking recurrence rules: every date a rule has reached becomes one
// transaction, exactly once, however many requests (or a kill) meet it.
//
// The due rules are found in a Read and booked in a Write (see
// handlers/booking.cc), so a user with nothing due takes no write lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "database/database.h"
#include "models/time.h"

namespace talerwerk::db {

// At most this many dates of one rule per run, and this many rows per Write:
// other writers get their turn between chunks; the rest follow in the next.
inline constexpr size_t kMaxBookingsPerRule = 1000;
inline constexpr size_t kMaxBookingsPerWrite = 2000;

// The ids of the user's active rules with a date up to `now` to book.
Result<std::vector<uint64_t>> DueRules(ReadTxn& tx, uint64_t user_id, const Time& now);

// What one run booked, and the first rule's failure (the others still book).
struct BookingRun {
  int64_t booked = 0;
  bool full = false;  // the chunk's rows were used up: more may be due
  std::optional<Error> failure;
};

// Books the listed rules of the user up to `now`. Each rule is read again,
// booked and its last_generated moved inside the Write, so a rule changed or
// booked by another request meanwhile is seen as it now stands; each rule in
// a savepoint of its own. Stops at kMaxBookingsPerWrite rows (`full` then
// says so): the rules left over stay due.
BookingRun BookRules(WriteTxn& tx, uint64_t user_id, std::span<const uint64_t> rule_ids,
                     const Time& now);

// Every user that has a rule (the run at start), in id order.
Result<std::vector<uint64_t>> UsersWithRules(ReadTxn& tx);

}  // namespace talerwerk::db
