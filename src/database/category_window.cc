#include "database/category_window.h"

#include <string_view>

namespace talerwerk::db {
namespace {

// Two ranges of the (user_id, date) index, one of them empty; each compares
// the column with a parameter, as the category statement does, so the
// engine's own order of texts decides.
constexpr std::string_view kBetween =
    "SELECT CASE WHEN EXISTS (SELECT 1 FROM transactions WHERE user_id = ?1 AND type = 'expense' "
    "AND date >= ?2 AND date < ?3) OR EXISTS (SELECT 1 FROM transactions WHERE user_id = ?1 AND "
    "type = 'expense' AND date >= ?3 AND date < ?2) THEN 1 ELSE 0 END";

}  // namespace

Result<bool> ExpensesBetweenStarts(ReadTxn& tx, uint64_t user_id, const Time& one,
                                   const Time& other) {
  bool found = false;
  auto read =
      tx.Query(kBetween, {user_id, one, other}, [&](const Row& row) { found = row.Int(0) != 0; });
  if (!read) return std::unexpected(read.error());
  return found;
}

}  // namespace talerwerk::db
