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
// its anchor to two days after today, read from the account indexes (never
// another user's rows). The rule then decides each row by its instants.
using CurrentBalances = std::unordered_map<uint64_t, double>;
Result<CurrentBalances> ReadCurrentBalances(ReadTxn& tx, uint64_t user_id, const Time& now);

// The statement's text, for the test of its query plan. Its parameters: the
// user id, then the day after which nothing is read ("YYYY-MM-DD").
std::string_view CurrentBalancesStatement();

}  // namespace talerwerk::db
