#include "database/export_rows.h"

namespace talerwerk::db {
namespace {

// The instant as seconds for the order: a Unix time as stored, a text by
// SQLite's own reading of the stored forms (offsets applied), anything else
// NULL, which sorts last when descending, as the zero time would.
constexpr std::string_view kNewestFirst =
    "SELECT t.date, t.description, t.amount, t.type, t.is_recurring, c.name, b.name "
    "FROM transactions t "
    "LEFT JOIN categories c ON c.id = t.category_id AND c.user_id = t.user_id "
    "LEFT JOIN bank_accounts b ON b.id = t.bank_account_id AND b.user_id = t.user_id "
    "WHERE t.user_id = ? "
    "ORDER BY CASE typeof(t.date) WHEN 'integer' THEN t.date "
    "WHEN 'text' THEN (julianday(t.date) - 2440587.5) * 86400.0 END DESC, t.id DESC";
enum Col { kDate, kDescription, kAmount, kType, kRecurring, kCategory, kAccount };

}  // namespace

Result<void> ForEachTransactionNewestFirst(ReadTxn& db, uint64_t user_id, const CsvRowFn& fn) {
  Transaction t;
  return db.Query(kNewestFirst, {user_id}, [&](const Row& row) {
    t.Date = row.TimeAt(kDate);
    t.Description = row.TextView(kDescription);
    t.Amount = row.Real(kAmount);
    t.Type = row.TextView(kType);
    t.IsRecurring = row.Bool(kRecurring);
    fn(t, row.TextView(kCategory), row.TextView(kAccount));
  });
}

}  // namespace talerwerk::db
