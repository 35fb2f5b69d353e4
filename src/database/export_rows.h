#pragma once
// The rows of the CSV export, read one at a time so that an export of any
// length holds one row in memory.

#include <cstdint>
#include <functional>
#include <string_view>

#include "database/database.h"
#include "models/records.h"

namespace talerwerk::db {

// The user's transactions newest first: by the instant of `date` (not its
// text; an unreadable date counts as the oldest), the later id first on one
// instant. With each the names of its category and bank account when those
// are the user's, else empty; `t` holds the date, description, amount, type
// and the recurring mark.
using CsvRowFn =
    std::function<void(const Transaction& t, std::string_view category, std::string_view account)>;
Result<void> ForEachTransactionNewestFirst(ReadTxn& db, uint64_t user_id, const CsvRowFn& fn);

}  // namespace talerwerk::db
