#include "database/postgres/postgres_dialect.h"

namespace talerwerk::db {

const Dialect& PostgresDialect() {
  static constexpr Dialect kPostgres{
      .name = "PostgreSQL",
      // Each request commits its own transaction: the server syncs its log
      // for several sessions at once by itself.
      .group_commit = false,
      .list_indexes = false,
      .version_query = "select version()",
      // The user's row, locked until the transaction ends: a second process
      // doing the same user's work waits and then sees it done.
      .lock_user = "SELECT 1 FROM users WHERE id = ? FOR UPDATE",
      .ordered_join = "JOIN",
      // Dates are texts here (the column's type).
      .instant_of_t_date = "(julianday(t.date) - 2440587.5) * 86400.0",
      // A user's rows come in the order the planner finds cheapest, unless
      // the statement names one.
      .index_statement = "",
      .user_rows_in_index_order = " ORDER BY date NULLS FIRST, created_at NULLS FIRST, id",
      .migrate = MigratePostgres,
  };
  return kPostgres;
}

}  // namespace talerwerk::db
