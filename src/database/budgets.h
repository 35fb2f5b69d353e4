#pragma once
// Monthly budgets of the user's categories (a table of their own, one row
// per category that has one) and this month's figures against them.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "database/database.h"
#include "models/budget.h"
#include "models/sorting_records.h"
#include "models/time.h"

namespace talerwerk::db {

// The category's budget set to `amount`, or removed with nothing.
Result<void> SetBudget(WriteTxn& tx, uint64_t user_id, uint64_t category_id,
                       std::optional<double> amount);

// Every budget of the user, by category id.
Result<std::vector<Budget>> ListBudgets(ReadTxn& tx, uint64_t user_id);

// Every budget of the user by category id.
Result<std::unordered_map<uint64_t, double>> BudgetsByCategory(ReadTxn& tx, uint64_t user_id);

// Every budget with its category and what the category spent in
// [month_start, next_month_start) (every type other than income), in one
// read over the month's part of the user's date index; unordered.
Result<std::vector<BudgetStatus>> BudgetStatuses(ReadTxn& tx, uint64_t user_id,
                                                 const Time& month_start,
                                                 const Time& next_month_start);

}  // namespace talerwerk::db
