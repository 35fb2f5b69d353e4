#pragma once
// Booking recurrence rules: every date a rule has reached becomes one
// transaction, exactly once, however many requests (or a kill) meet it.

#include <cstddef>
#include <cstdint>

#include "database/database.h"
#include "models/time.h"

namespace talerwerk::db {

// At most this many dates of one rule per run; the rest follow in the next.
inline constexpr size_t kMaxBookingsPerRule = 1000;

// Books the user's active rules up to `now`. Each due rule is re-read, booked
// and its last_generated moved inside one BEGIN IMMEDIATE transaction (one
// for all the user's due rules), so a rule changed or booked by another
// request meanwhile is seen as it now stands. A user with nothing due takes
// no write lock. Answers how many transactions were written; a failing rule
// does not keep the others from booking, and the first failure is the answer.
Result<int64_t> BookDueRules(Database& db, uint64_t user_id, const Time& now);

// The same for every user that has a rule (the run at start).
Result<int64_t> BookDueRulesOfAllUsers(Database& db, const Time& now);

}  // namespace talerwerk::db
