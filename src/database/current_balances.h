#pragma once
// The current balance of each of a user's bank accounts: the typed balance
// moved by the bookings that count after its anchor (models/balance_rule.h).

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "database/database.h"
#include "models/time.h"

namespace talerwerk::db {

// Account id → current balance, for every bank account of the user, from
// one statement: each account's bookings and transfers from two days before
// its anchor (or from where its settled part ends) to two days after today,
// read from the account indexes (never another user's rows). The rule then
// decides each row by its instants.
using CurrentBalances = std::unordered_map<uint64_t, double>;
Result<CurrentBalances> ReadCurrentBalances(ReadTxn& tx, uint64_t user_id, const Time& now);

// The part of each balance that the clock can no longer change (bookings
// dated before yesterday) is kept in bank_account_balances, so that a read
// reads only the days since. Triggers drop a part when a booking before its
// end changes; a new anchor no longer matches it.
//
// Whether an account of the user has no part for its anchor, or one that a
// day has passed since (a small read).
Result<bool> SettledBalancesAreOld(ReadTxn& tx, uint64_t user_id, const Time& now);
// Reads the balances again and keeps the parts that are old. In a Write, so
// no booking changes between the read and the write.
Result<void> KeepSettledBalances(WriteTxn& tx, uint64_t user_id, const Time& now);

// The statement's text, for the test of its query plan. Its parameters: the
// user id, the day from which nothing is read ("YYYY-MM-DD"), the day before
// which the counts are settled.
const std::string& CurrentBalancesStatement(const Dialect& dialect);

}  // namespace talerwerk::db
