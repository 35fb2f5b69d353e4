#pragma once
// What the categories page shows beside each of the user's categories.

#include <cstdint>
#include <unordered_map>

#include "database/database.h"
#include "models/time.h"

namespace talerwerk::db {

struct CategoryFigures {
  int64_t TransactionCount = 0;  // the user's transactions that carry the category
  double MonthExpenses = 0;      // their amounts dated in [month_start, next_month_start)
};

// By category id, for every category of the user (a category without
// transactions has zeros). Every type other than "income" counts as an
// expense. Dates are compared as instants, whatever offset they were stored
// with; the bounds are those of the caller's month.
Result<std::unordered_map<uint64_t, CategoryFigures>> FiguresByCategory(
    ReadTxn& tx, uint64_t user_id, const Time& month_start, const Time& next_month_start);

}  // namespace talerwerk::db
