#pragma once
// The dashboard's statements over a user's transactions.
//
// Each window figure is, by definition, one SQL statement over the user's
// transactions ("COALESCE(SUM(amount), 0) ... date >= ? AND date <= ?"), 134
// of them per dashboard, each a read of the user's rows. Here the user's rows are read once and
// every row is put into its windows in C++, by SQLite's own comparison rules, and added in the
// order the statements visit the rows, exactly as SUM adds, so each figure is the very double its
// statement gives.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "models/time.h"

namespace talerwerk::db {

// One figure of the statistics over the user's `transactions` rows.
struct SumQuery {
  enum class Kind {
    Income,    // SUM(amount) WHERE type = 'income' AND date >= from AND date <= to
    Expenses,  // the same with 'expense'
    Balance,   // SUM(CASE WHEN type = 'income' THEN amount ELSE -amount END) WHERE date <= to
  };
  Kind kind;
  std::string from;  // stored text of the window's first instant (not used by Balance)
  std::string to;    // stored text of the window's last instant, or the balance's point
};
using SumPlan = std::vector<SumQuery>;

// Every figure of the plan, in plan order, from one read of the user's rows.
// A figure whose statement would fail counts 0, as does every figure when the
// read itself fails. Where the user's sums through a bound are kept and fit
// the plan (KeepDashboardSums), only the rows dated after it are read, and
// the sums go on from the kept states.
std::vector<double> SumsByScan(ReadTxn& tx, uint64_t user_id, const SumPlan& plan);

// The sums of the plan over the user's rows dated up to `through` (a stored
// instant text), kept in dashboard_sums as the states of SQLite's sum: made
// from the kept ones of an earlier bound where they fit the plan (one day's
// rows), else from all rows. Triggers remove them when a booking dated up to
// `through` changes. In a Write, so that no booking changes between the
// read and the write. Nothing is kept for a file whose reads of a user's rows
// do not follow the (user_id, date, ...) index.
Result<void> KeepDashboardSums(WriteTxn& tx, uint64_t user_id, const SumPlan& plan,
                               const std::string& through);
// Whether sums through `through` could be kept and are not (a small read).
Result<bool> DashboardSumsAreOld(ReadTxn& tx, uint64_t user_id, const std::string& through);

// One group of the user's expenses dated `since` or later, by category id and
// the name of the category row of that id (joined by id alone, whoever owns
// it), largest total first; groups of equal totals in the database's order.
struct CategoryTotal {
  std::optional<uint64_t> CategoryID;       // none for expenses without a category
  std::optional<std::string> CategoryName;  // none when no category row has the id
  double TotalAmount = 0;
  int64_t Count = 0;
};
Result<std::vector<CategoryTotal>> ExpensesByCategory(ReadTxn& tx, uint64_t user_id,
                                                      const Time& since);

}  // namespace talerwerk::db
