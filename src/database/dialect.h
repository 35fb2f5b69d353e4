#pragma once
// What differs between the engines' SQL and behaviour, in one value per
// engine (sqlite/sqlite_dialect.cc, postgres/postgres_dialect.cc). Every
// statement that serves both engines is written once, in the SQL both
// accept; a statement reads a piece from here only where the dialects cannot
// meet. Every piece is a literal of the engine's file, never input.

#include <string_view>

#include "database/errors.h"

namespace talerwerk::db {

class Database;

struct Dialect {
  // The engine's name for messages: "SQLite", "PostgreSQL".
  std::string_view name;
  // Writes of several requests share one commit: SQLite's single writer
  // syncs its log once per group. False: each Write commits on its own.
  bool group_commit = false;
  // The search index over the descriptions and the running sums of the
  // list, kept by triggers (SQLite's FTS5 and its trigger language). Without
  // them the words are checked on the rows and the sums counted from them.
  bool list_indexes = false;

  // One row, one column: the engine answers and says its version.
  std::string_view version_query;
  // Taken inside a write transaction, held until its end, for work that
  // must happen once per user whatever process runs it (one parameter, the
  // user id). Empty: the engine's single writer already serializes writes.
  std::string_view lock_user;
  // A join that keeps the order written (its left side read first).
  std::string_view ordered_join;
  // The instant of `t`.`date` in Unix seconds for an ORDER BY; NULL for a
  // value that is no time.
  std::string_view instant_of_t_date;
  // The stored statement of the index named by the one parameter. Where it
  // is schema.cc's (user_id, date, ...) index, a read of a user's rows
  // follows that index's order, so the dashboard's sums go on from kept
  // states (database/dashboard_queries.h). Empty: the planner may read the
  // rows in any order, and no sums are kept.
  std::string_view index_statement;
  // Appended to a read of a user's transactions: an ORDER BY that gives it
  // the order of that index by itself (date, created_at, id, NULL first as
  // SQLite orders), so the kept sums serve whatever plan the engine picks.
  // Empty: the order comes from the index, which index_statement checks.
  std::string_view user_rows_in_index_order;

  // Creates what is missing of the schema and brings the rest to it.
  Result<void> (*migrate)(Database&) = nullptr;
};

}  // namespace talerwerk::db
