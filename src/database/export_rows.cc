#include "database/export_rows.h"

#include <fmt/format.h>

#include <string>

namespace talerwerk::db {
namespace {

// Ordered by the instant as seconds (the dialect's reading of the stored
// forms, offsets applied); a value that is no time is NULL, which sorts last
// when descending, as the zero time would.
std::string newestFirst(const Dialect& dialect) {
  return fmt::format(
      "SELECT t.date, t.description, t.amount, t.type, t.is_recurring, c.name, b.name "
      "FROM transactions t "
      "LEFT JOIN categories c ON c.id = t.category_id AND c.user_id = t.user_id "
      "LEFT JOIN bank_accounts b ON b.id = t.bank_account_id AND b.user_id = t.user_id "
      "WHERE t.user_id = ? ORDER BY {} DESC NULLS LAST, t.id DESC",
      dialect.instant_of_t_date);
}
enum Col { kDate, kDescription, kAmount, kType, kRecurring, kCategory, kAccount };

}  // namespace

Result<void> ForEachTransactionNewestFirst(ReadTxn& db, uint64_t user_id, const CsvRowFn& fn) {
  Transaction t;
  return db.Query(newestFirst(db.SqlDialect()), {user_id}, [&](const Row& row) {
    t.Date = row.TimeAt(kDate);
    t.Description = row.TextView(kDescription);
    t.Amount = row.Real(kAmount);
    t.Type = row.TextView(kType);
    t.IsRecurring = row.Bool(kRecurring);
    fn(t, row.TextView(kCategory), row.TextView(kAccount));
  });
}

}  // namespace talerwerk::db
