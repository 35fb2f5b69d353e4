#pragma once
// Before a page shows current balances: the parts of them that the clock can
// no longer change are kept again when a day has passed or an old booking
// changed (database/current_balances.h), so the page's read, and every later
// one, reads only the days since.

#include <cstdint>

#include "database/current_balances.h"
#include "database/database.h"
#include "handlers/kept_per_user.h"
#include "models/time.h"

namespace talerwerk {

// A small read, and a Write only when a part is old. A failure costs the
// next read time, never a figure: the balances are right either way.
void KeepBalancesSettled(db::Database& db, uint64_t user_id, const Time& now);

// The current balances as of `now` (db::ReadCurrentBalances): from `kept`
// when they were read on the same local day with the user's change counter
// as it is in `tx`, else read and kept there (unless the counter cannot be
// read).
db::Result<db::CurrentBalances> ReadCurrentBalancesKept(db::ReadTxn& tx, uint64_t user_id,
                                                        const Time& now, KeptBalances& kept);

}  // namespace talerwerk
