// The schema of schema.cc in PostgreSQL's terms, and the few functions of
// SQLite's that the shared statements call, written in PostgreSQL's SQL.
// Foreign keys stay undeclared, as SQLite leaves them unenforced: a
// reference to a deleted row behaves on both engines alike.

#include <fmt/format.h>

#include <set>
#include <string>
#include <utility>

#include "database/connect.h"
#include "database/database.h"
#include "database/postgres/postgres_dialect.h"
#include "database/schema.h"
#include "models/text.h"

namespace talerwerk::db {
namespace {

// Held by the migrating transaction: processes that start together migrate
// one after the other, and the later ones find nothing to do.
constexpr int64_t kMigrationLock = 0x7461'6c65'7277'6b01;  // "talerwk" 1

// SQLite's functions that the shared statements use, with SQLite's answers:
// a stored time text read with its offset (one without is UTC, the
// session's zone), NULL for a text that is no time; total() is 0.0 over no
// rows.
constexpr std::string_view kFunctions[] = {
    R"SQL(CREATE OR REPLACE FUNCTION tw_instant(t text) RETURNS timestamptz LANGUAGE sql STABLE
AS $$ SELECT CASE WHEN t ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}([ T][0-9]{2}:[0-9]{2}(:[0-9]{2}(\.[0-9]+)?)?)?(Z|[+-][0-9]{2}:[0-9]{2})?$'
  THEN t::timestamptz END $$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION julianday(t text) RETURNS double precision LANGUAGE sql STABLE
AS $$ SELECT date_part('epoch', tw_instant(t)) / 86400.0 + 2440587.5 $$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION unixepoch(t text) RETURNS bigint LANGUAGE sql STABLE
AS $$ SELECT floor(date_part('epoch', tw_instant(t)))::bigint $$)SQL",
    // date(time, '+N days'): the UTC day of the instant moved by whole days.
    R"SQL(CREATE OR REPLACE FUNCTION date(t text, modifier text) RETURNS text LANGUAGE sql STABLE
AS $$ SELECT to_char((tw_instant(t) AT TIME ZONE 'UTC') + modifier::interval, 'YYYY-MM-DD') $$)SQL",
    R"SQL(CREATE OR REPLACE FUNCTION instr(a text, b text) RETURNS integer LANGUAGE sql IMMUTABLE
AS $$ SELECT strpos(a, b) $$)SQL",
    // json_each(?) of a bound text: the numbers of a JSON array (id lists).
    R"SQL(CREATE OR REPLACE FUNCTION json_each(ids text) RETURNS TABLE (value bigint)
LANGUAGE sql IMMUTABLE AS $$ SELECT v::bigint FROM json_array_elements_text(ids::json) AS v $$)SQL",
    // SQLite's lower(): A-Z only, whatever the database's locale (the C
    // collation's lower() changes nothing else); postgres_sql.cc calls it.
    R"SQL(CREATE OR REPLACE FUNCTION tw_lower(t text) RETURNS text LANGUAGE sql IMMUTABLE
AS $$ SELECT lower(t COLLATE "C") $$)SQL",
    R"SQL(CREATE OR REPLACE AGGREGATE total(double precision)
(SFUNC = float8pl, STYPE = float8, INITCOND = '0'))SQL",
};

// The triggers of schema.cc: every way a booking enters, leaves or changes
// drops the settled balance parts and the kept dashboard sums it touches.
constexpr std::string_view kTriggers[] = {
    R"SQL(CREATE OR REPLACE FUNCTION tw_transactions_balance() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    DELETE FROM bank_account_balances WHERE bank_account_id = OLD.bank_account_id
      AND NOT OLD.date >= through;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    DELETE FROM bank_account_balances WHERE bank_account_id = NEW.bank_account_id
      AND NOT NEW.date >= through;
  END IF;
  RETURN NULL;
END $$)SQL",
    R"SQL(CREATE OR REPLACE TRIGGER trg_transactions_balance AFTER INSERT OR UPDATE OR DELETE
ON transactions FOR EACH ROW EXECUTE FUNCTION tw_transactions_balance())SQL",
    R"SQL(CREATE OR REPLACE FUNCTION tw_transfers_balance() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    DELETE FROM bank_account_balances WHERE bank_account_id IN (OLD.from_account_id,
      OLD.to_account_id) AND NOT OLD.date >= through;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    DELETE FROM bank_account_balances WHERE bank_account_id IN (NEW.from_account_id,
      NEW.to_account_id) AND NOT NEW.date >= through;
  END IF;
  RETURN NULL;
END $$)SQL",
    R"SQL(CREATE OR REPLACE TRIGGER trg_transfers_balance AFTER INSERT OR UPDATE OR DELETE
ON transfers FOR EACH ROW EXECUTE FUNCTION tw_transfers_balance())SQL",
    R"SQL(CREATE OR REPLACE FUNCTION tw_transactions_dashboard() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    DELETE FROM dashboard_sums WHERE user_id = OLD.user_id AND OLD.date <= through;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    DELETE FROM dashboard_sums WHERE user_id = NEW.user_id AND NEW.date <= through;
  END IF;
  RETURN NULL;
END $$)SQL",
    R"SQL(CREATE OR REPLACE TRIGGER trg_transactions_dashboard AFTER INSERT OR DELETE OR UPDATE OF
user_id, date, created_at, id, type, amount ON transactions FOR EACH ROW
EXECUTE FUNCTION tw_transactions_dashboard())SQL",
};

bool startsWithWord(std::string_view text, std::string_view word) {
  return StartsWithIgnoreCase(text, word) &&
         (text.size() == word.size() || text[word.size()] == ' ');
}

// A column definition of schema.cc (SQLite's types) as PostgreSQL's: ids
// from an identity, integers 64 bits wide, amounts double precision, truth
// values boolean, texts and stored times bytewise ordered texts. A quoted
// DEFAULT text is a string literal.
std::string postgresDefinition(std::string_view definition) {
  if (AsciiLowered(definition) == "integer primary key autoincrement") {
    return "bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
  }
  constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"integer", "bigint"},           {"real", "double precision"},
      {"numeric", "boolean"},          {"datetime", R"(text COLLATE "C")"},
      {"text", R"(text COLLATE "C")"},
  };
  std::string rest(definition);
  std::string_view type;
  for (const auto& [sqlite, postgres] : kTypes) {
    if (startsWithWord(definition, sqlite)) {
      type = postgres;
      rest = definition.substr(sqlite.size());
      break;
    }
  }
  for (char& c : rest) {
    if (c == '"') c = '\'';
  }
  return std::string(type) + rest;
}

std::string createTable(const TableDef& table) {
  std::string items;
  for (const ColumnDef& c : table.columns) {
    items += fmt::format("{}\"{}\" {}", items.empty() ? "" : ", ", c.name,
                         postgresDefinition(c.definition));
  }
  return fmt::format("CREATE TABLE IF NOT EXISTS \"{}\" ({})", table.name, items);
}

// schema.cc's index statement, made only when missing.
std::string createIndex(std::string_view statement) {
  std::string out(statement);
  for (std::string_view kind : {"CREATE UNIQUE INDEX ", "CREATE INDEX "}) {
    if (out.starts_with(kind)) {
      out.insert(kind.size(), "IF NOT EXISTS ");
      break;
    }
  }
  return out;
}

Result<void> migrate(WriteTxn& tx) {
  auto locked = tx.Query("SELECT pg_advisory_xact_lock(?)", {kMigrationLock}, [](const Row&) {});
  if (!locked) return locked;
  std::set<std::string> tables;
  std::set<std::pair<std::string, std::string>> columns;
  auto read = tx.Query(
      "SELECT table_name, column_name FROM information_schema.columns "
      "WHERE table_schema = current_schema()",
      {}, [&](const Row& row) {
        tables.insert(row.Text(0));
        columns.emplace(row.Text(0), row.Text(1));
      });
  if (!read) return read;
  for (std::string_view function : kFunctions) {
    if (auto r = tx.Exec(function); !r) return std::unexpected(r.error());
  }
  for (const TableDef& table : Schema()) {
    const std::string name(table.name);
    if (auto r = tx.Exec(createTable(table)); !r) return std::unexpected(r.error());
    // A table made by an earlier version gets the columns added since.
    for (const ColumnDef& c : table.columns) {
      if (!tables.contains(name) || columns.contains({name, std::string(c.name)})) continue;
      auto added = tx.Exec(fmt::format("ALTER TABLE \"{}\" ADD COLUMN \"{}\" {}", table.name,
                                       c.name, postgresDefinition(c.definition)));
      if (!added) return std::unexpected(added.error());
    }
    for (const IndexDef& index : table.indexes) {
      if (auto r = tx.Exec(createIndex(index.statement)); !r) return std::unexpected(r.error());
    }
  }
  for (std::string_view trigger : kTriggers) {
    if (auto r = tx.Exec(trigger); !r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace

Result<void> MigratePostgres(Database& db) {
  return db.Write([](WriteTxn& tx) { return migrate(tx); });
}

}  // namespace talerwerk::db
