/*
 * Keeps the budget rows of a user's categories and reads them back as records, as a map, or joined
 * with a month's spending. Writes run in the caller's transaction, and each statement here is
 * bound to the user id. A database error goes back to the caller as it came.
 */
#include "database/budgets.h"

#include "database/records.h"

namespace talerwerk::db {

Result<void> SetBudget(WriteTxn& tx, uint64_t user_id, uint64_t category_id,
                       std::optional<double> amount) {
  // The count of deleted rows is ignored, so removing a budget that is not there succeeds too.
  if (!amount) {
    auto r = tx.Exec("DELETE FROM budgets WHERE category_id = ? AND user_id = ?",
                     {category_id, user_id});
    if (!r) return std::unexpected(r.error());
    return {};
  }
  const Time now = Time::Now();
  // The conflict is on category_id alone: a second call for the category changes amount and
  // updated_at and keeps created_at. When the existing row has another user_id, the WHERE skips
  // the update and the count stays 0.
  auto r = tx.Exec(
      "INSERT INTO budgets (user_id, category_id, amount, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?) ON CONFLICT (category_id) DO UPDATE SET amount = excluded.amount, "
      "updated_at = excluded.updated_at WHERE budgets.user_id = excluded.user_id",
      {user_id, category_id, *amount, now, now});
  if (!r) return std::unexpected(r.error());
  if (*r == 0) return std::unexpected(NotFound());  // the category row is another user's
  return {};
}

Result<std::vector<Budget>> ListBudgets(ReadTxn& tx, uint64_t user_id) {
  return ListOwned<Budget>(tx, user_id, "ORDER BY `category_id`");
}

Result<std::unordered_map<uint64_t, double>> BudgetsByCategory(ReadTxn& tx, uint64_t user_id) {
  std::unordered_map<uint64_t, double> budgets;
  auto r = tx.Query("SELECT category_id, amount FROM budgets WHERE user_id = ?", {user_id},
                    [&](const Row& row) { budgets[row.Id(0)] = row.Real(1); });
  if (!r) return std::unexpected(r.error());
  return budgets;
}

Result<std::vector<BudgetStatus>> BudgetStatuses(ReadTxn& tx, uint64_t user_id,
                                                 const Time& month_start,
                                                 const Time& next_month_start) {
  // Stored dates carry their own offsets, so the text bounds are a day wider
  // than the month (no offset is a day) and only narrow the index range;
  // julianday compares the instants.
  const Time text_from = month_start.AddDate(0, 0, -1), text_to = next_month_start.AddDate(0, 0, 1);
  std::vector<BudgetStatus> statuses;
  // Spending is summed per category before the join, so several transactions cannot repeat a
  // budget's row. The LEFT JOIN keeps a budget without spending, with 0 from COALESCE, while the
  // inner join drops one whose category is not the user's. An instant equal to next_month_start
  // falls outside the sum.
  auto r = tx.Query(
      "SELECT b.category_id, c.name, c.color, b.amount, COALESCE(s.spent, 0) FROM budgets b "
      "JOIN categories c ON c.id = b.category_id AND c.user_id = b.user_id "
      "LEFT JOIN (SELECT category_id, SUM(amount) AS spent FROM transactions "
      "WHERE user_id = ?1 AND date >= ?2 AND date < ?3 AND type <> 'income' "
      "AND category_id IS NOT NULL AND julianday(date) >= julianday(?4) "
      "AND julianday(date) < julianday(?5) GROUP BY category_id) s "
      "ON s.category_id = b.category_id WHERE b.user_id = ?1",
      {user_id, text_from, text_to, month_start, next_month_start}, [&](const Row& row) {
        statuses.push_back({.CategoryID = row.Id(0),
                            .Name = row.Text(1),
                            .Color = row.Text(2),
                            .Budget = row.Real(3),
                            .Spent = row.Real(4)});
      });
  if (!r) return std::unexpected(r.error());
  return statuses;
}

}  // namespace talerwerk::db
