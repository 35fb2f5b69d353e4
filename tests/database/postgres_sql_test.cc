/*
 * Runs a table of SQLite-style statements through ForPostgres and compares the rewritten text and
 * the parameter number it reports. Placeholders, backquoted names and lower() calls are rewritten,
 * while quoted texts, comments and dollar-quoted bodies pass through unchanged. One loop checks
 * each row on its own.
 */
#include "database/postgres/postgres_sql.h"

#include <gtest/gtest.h>

namespace talerwerk::db {
namespace {

TEST(ForPostgres, PlaceholdersAndNamesOutsideQuotesOnly) {
  struct Case {
    const char* sqlite;
    const char* postgres;
    // The highest placeholder number, not how many placeholders appear: "(?1,?9,?9,?10)" has four
    // but reports 10, and "?2, ?" reports 3. A $1 already in the input is not counted.
    int parameters;
  };
  const Case cases[] = {
      {"SELECT 1", "SELECT 1", 0},
      {"SELECT `id` FROM `users` WHERE `id` = ?", R"(SELECT "id" FROM "users" WHERE "id" = $1)", 1},
      {"VALUES (?, ?, ?)", "VALUES ($1, $2, $3)", 3},
      // Numbered placeholders keep their numbers; a bare one follows the highest.
      {"WHERE a = ?1 AND b = ?2 OR c = ?1", "WHERE a = $1 AND b = $2 OR c = $1", 2},
      {"(?1,?9,?9,?10)", "($1,$9,$9,$10)", 10},
      {"?2, ?", "$2, $3", 3},
      // Inside texts, quoted names, comments and dollar-quoted bodies: as written.
      {"WHERE a = '?' AND b = 'it''s ?' AND c = ?", "WHERE a = '?' AND b = 'it''s ?' AND c = $1",
       1},
      {R"(SELECT "odd?name", `x`)", R"(SELECT "odd?name", "x")", 0},
      {"SELECT 1 -- why?\n, ?", "SELECT 1 -- why?\n, $1", 1},
      {"SELECT /* ? */ ?", "SELECT /* ? */ $1", 1},
      {"AS $$ SELECT '(x)?' $$", "AS $$ SELECT '(x)?' $$", 0},
      {"AS $f$ ? $f$, ?", "AS $f$ ? $f$, $1", 1},
      {"?::json", "$1::json", 1},
      {"SELECT $1", "SELECT $1", 0},
      // lower() calls become tw_lower(); the word elsewhere stays.
      {"WHERE lower(email) = LOWER (?)", "WHERE tw_lower(email) = tw_lower ($1)", 1},
      {"SELECT lower, t.lower(x), xlower(y), lower_x(z), 'lower(a)', \"lower\"(b) FROM t",
       "SELECT lower, t.lower(x), xlower(y), lower_x(z), 'lower(a)', \"lower\"(b) FROM t", 0},
      {"AS $$ SELECT lower(t) $$", "AS $$ SELECT lower(t) $$", 0},
  };
  for (const Case& c : cases) {
    const PostgresText out = ForPostgres(c.sqlite);
    // Appends the input statement to a failure, since the loop would otherwise not show which row
    // broke.
    EXPECT_EQ(out.text, c.postgres) << c.sqlite;
    EXPECT_EQ(out.parameters, c.parameters) << c.sqlite;
  }
}

}  // namespace
}  // namespace talerwerk::db
