#pragma once
// The change counters (table `change_counters`): a number per name that
// every change of what it names moves, in the same transaction as the
// change. A process that keeps something computed from the database (a
// session lookup, a user's dashboard figures) reads the counter before
// computing and serves the kept result only while the counter is still
// that number, so a change through any process ends it at once.

#include <cstdint>
#include <string>
#include <string_view>

#include "database/database.h"

namespace talerwerk::db {

// Moved by every deletion of session records.
inline constexpr std::string_view kSessionsCounter = "sessions";
// Moved by every write of a signed-in user's request and by booking.
std::string UserChangesCounter(uint64_t user_id);

// 0 for a counter never moved.
Result<uint64_t> ReadCounter(ReadTxn& tx, std::string_view name);
Result<void> MoveCounter(WriteTxn& tx, std::string_view name);

}  // namespace talerwerk::db
