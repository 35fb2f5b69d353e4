#include "database/sqlite/sqlite_dialect.h"

namespace talerwerk::db {

const Dialect& SqliteDialect() {
  static constexpr Dialect kSqlite{
      .name = "SQLite",
      .group_commit = true,
      .list_indexes = true,
      .version_query = "select sqlite_version()",
      // The one writer connection, in BEGIN IMMEDIATE, is the lock.
      .lock_user = "",
      // CROSS JOIN is SQLite's way to fix the join order.
      .ordered_join = "CROSS JOIN",
      // A Unix time as stored, a text by SQLite's reading of the stored
      // forms (offsets applied), anything else NULL.
      .instant_of_t_date =
          "CASE typeof(t.date) WHEN 'integer' THEN t.date "
          "WHEN 'text' THEN (julianday(t.date) - 2440587.5) * 86400.0 END",
      .index_statement = "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?",
      // A read of a user's rows follows the user's index by itself.
      .user_rows_in_index_order = "",
      .migrate = MigrateSqlite,
  };
  return kSqlite;
}

}  // namespace talerwerk::db
