#include "database/report_groups.h"

#include <fmt/format.h>

namespace talerwerk::db {
namespace {

// Two ranges of the index: the texts around the year, and the numbers
// (which sort before every text). A NULL or BLOB date is no instant.
constexpr std::string_view kGroups =
    "SELECT date, type = 'income', category_id, SUM(amount), COUNT(*) FROM transactions "
    "WHERE user_id = ?1 AND date >= ?2 AND date < ?3 GROUP BY date, type, category_id "
    "UNION ALL "
    "SELECT date, type = 'income', category_id, SUM(amount), COUNT(*) FROM transactions "
    "WHERE user_id = ?1 AND date < '' GROUP BY date, type, category_id";
enum Col { kDate, kIncome, kCategory, kTotal, kCount };

}  // namespace

Result<void> ReadReportGroups(ReadTxn& db, uint64_t user_id, int64_t year,
                              const std::function<void(const ReportGroup&)>& fn) {
  const std::string from = fmt::format("{:04d}-12-30", year - 1);
  const std::string to = fmt::format("{:04d}-01-03", year + 1);
  return db.Query(kGroups, {user_id, from, to}, [&](const Row& row) {
    fn({.date = row.TimeAt(kDate),
        .income = row.Bool(kIncome),
        .category_id = row.OptId(kCategory),
        .total = row.Real(kTotal),
        .count = row.Int(kCount)});
  });
}

}  // namespace talerwerk::db
