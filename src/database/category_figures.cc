#include "database/category_figures.h"

namespace talerwerk::db {

Result<std::unordered_map<uint64_t, CategoryFigures>> FiguresByCategory(
    ReadTxn& tx, uint64_t user_id, const Time& month_start, const Time& next_month_start) {
  // julianday reads the stored text with its offset and counts whole
  // milliseconds, so the same instant written in two offsets compares equal;
  // comparing the texts themselves would not.
  static constexpr std::string_view kSql =
      "SELECT c.id, COUNT(t.id), COALESCE(SUM(CASE WHEN t.type <> 'income' "
      "AND julianday(t.date) >= julianday(?) AND julianday(t.date) < julianday(?) "
      "THEN t.amount END), 0) "
      "FROM categories c LEFT JOIN transactions t ON t.category_id = c.id AND t.user_id = ? "
      "WHERE c.user_id = ? GROUP BY c.id";
  std::unordered_map<uint64_t, CategoryFigures> figures;
  auto r = tx.Query(kSql, {month_start, next_month_start, user_id, user_id}, [&](const Row& row) {
    figures[row.Id(0)] = {.TransactionCount = row.Int(1), .MonthExpenses = row.Real(2)};
  });
  if (!r) return std::unexpected(r.error());
  return figures;
}

}  // namespace talerwerk::db
