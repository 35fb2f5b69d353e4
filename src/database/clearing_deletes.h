#pragma once
// Deletes of a user's row together with the references other rows hold to
// it, inside one Write: the references are cleared and the row goes, or
// nothing changes at all.

#include <cstdint>

#include "database/database.h"

namespace talerwerk::db {

// Each answers Failure::NotFound when the user has no such row (another
// user's row included); then nothing is written.

// The category with its categorisation rules and its budget, and category_id
// set to NULL in the user's transactions and recurrence rules that carry it.
Result<void> DeleteCategoryClearingReferences(WriteTxn& tx, uint64_t user_id, uint64_t id);
// The bank account, and bank_account_id set to NULL in the user's
// transactions and recurrence rules that name it; the categorisation rules
// limited to it go; each of its transfers becomes a transaction of the other
// account (database/transfers.h).
Result<void> DeleteBankAccountClearingReferences(WriteTxn& tx, uint64_t user_id, uint64_t id);
// The rule, and recurrence_rule_id set to NULL in the transactions it booked;
// they stay, and so does their is_recurring.
Result<void> DeleteRecurrenceRuleClearingReferences(WriteTxn& tx, uint64_t user_id, uint64_t id);

}  // namespace talerwerk::db
