#pragma once
// What a transfer leaves behind when one of its accounts goes.

#include <cstdint>

#include "models/records.h"

namespace talerwerk::db {

// The transaction a transfer leaves with `account_id`, the side that stays
// when the other account is deleted: income where it received, expense where
// it sent, same date, amount and created_at, its description or "Umbuchung",
// no category.
Transaction TransferAsTransaction(const Transfer& transfer, uint64_t account_id);

}  // namespace talerwerk::db
