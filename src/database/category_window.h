#pragma once
// Whether the expenses of the dashboard's category window moved between two
// of its starts, by the window's own comparison ("date >= since").

#include <cstdint>

#include "database/database.h"
#include "models/time.h"

namespace talerwerk::db {

// Whether the user has an expense that lies in the window from one start
// but not in the window from the other: dated at or after one and before the
// other, in either order. A few rows are read, those dated between the two.
Result<bool> ExpensesBetweenStarts(ReadTxn& tx, uint64_t user_id, const Time& one,
                                   const Time& other);

}  // namespace talerwerk::db
