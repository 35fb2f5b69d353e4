#pragma once
// Booking the entries of a bank statement into one of the user's accounts.

#include <cstdint>
#include <vector>

#include "database/database.h"
#include "models/records.h"

namespace talerwerk::db {

// Inserts `rows` as the user's transactions of the bank account, leaving out
// what the account already holds: rows are compared by (date as an instant,
// amount, type, description), and of the rows sharing such a key only as
// many are booked as there are more of them than the account's transactions
// with that key. So the same statement imported twice books nothing the
// second time, while two equal payments on one day in one file are both
// booked. Each row's BankAccountID and UserID are set here.
//
// Inside one Write: two imports at once cannot both book an entry, and a
// failing insert leaves nothing behind. An account that is missing or another
// user's is Failure::NotFound. Answers how many rows were booked.
Result<int64_t> BookImportedTransactions(WriteTxn& tx, uint64_t user_id, uint64_t bank_account_id,
                                         std::vector<Transaction> rows);

}  // namespace talerwerk::db
