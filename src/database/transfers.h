#pragma once
// Writing a user's transfers: both accounts are looked up as the user's in
// the same transaction as the write, so a transfer never names an account
// that went in between.

#include <cstdint>

#include "database/database.h"
#include "models/records.h"

namespace talerwerk::db {

// Inserts the transfer as the user's. An account that is missing or another
// user's is Error{not_found = true}, and nothing is written.
Result<void> InsertTransfer(Database& db, uint64_t user_id, Transfer& transfer);
// Writes the transfer over the user's row transfer.ID (keeping its id, owner
// and created_at); a missing row or account is Error{not_found = true}.
Result<void> UpdateTransfer(Database& db, uint64_t user_id, Transfer& transfer);

// The transaction a transfer leaves with `account_id`, the side that stays
// when the other account is deleted: income where it received, expense where
// it sent, same date, amount and created_at, its description or "Umbuchung",
// no category.
Transaction TransferAsTransaction(const Transfer& transfer, uint64_t account_id);

}  // namespace talerwerk::db
