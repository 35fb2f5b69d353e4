// Migrate: brings existing tables to the schema of schema.cc without losing
// rows. SQLite cannot change a column in place, so a table whose column or
// constraint differs is rebuilt; a missing column is simply added.

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "database/connect.h"
#include "database/schema.h"
#include "database/sqlite/sqlite_dialect.h"
#include "models/text.h"

namespace talerwerk::db {
namespace {

bool containsNoCase(std::string_view text, std::string_view part) {
  return AsciiLowered(text).find(AsciiLowered(part)) != std::string::npos;
}

// A column name of an existing table inside double quotes: quotes doubled.
std::string quoteName(std::string_view name) {
  std::string out;
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out;
}

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The constraint name as a whole word of the stored statement, however it
// was quoted there.
bool mentionsName(std::string_view sql, std::string_view name) {
  std::string text = AsciiLowered(sql), word = AsciiLowered(name);
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    bool before = at == 0 || !isNameChar(text[at - 1]);
    size_t end = at + word.size();
    bool after = end == text.size() || !isNameChar(text[end]);
    if (before && after) return true;
  }
  return false;
}

// A DEFAULT value in a comparable form: quoted texts by their content ('x'
// and "x" are the same text), bare words and numbers without regard to case.
std::optional<std::string> normalDefault(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view v = *value;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return "'" + std::string(v.substr(1, v.size() - 2));
  }
  return AsciiLowered(v);
}

// The DEFAULT of a definition text such as `text DEFAULT "#6B7280"`.
std::optional<std::string_view> definitionDefault(std::string_view definition) {
  size_t at = AsciiLowered(definition).find("default ");
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = definition.substr(at + 8);
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
    size_t close = rest.find(rest.front(), 1);
    return rest.substr(0, close == std::string_view::npos ? rest.size() : close + 1);
  }
  return rest.substr(0, rest.find(' '));
}

struct ExistingColumn {
  std::string name;
  std::string type;
  bool not_null = false;
  std::optional<std::string> default_value;
};

Result<std::optional<std::string>> storedTableSql(ReadTxn& tx, std::string_view table) {
  std::optional<std::string> sql;
  auto r = tx.Query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {table},
                    [&](const Row& row) { sql = row.Text(0); });
  if (!r) return std::unexpected(r.error());
  return sql;
}

Result<std::vector<ExistingColumn>> existingColumns(ReadTxn& tx, std::string_view table) {
  std::vector<ExistingColumn> columns;
  auto r =
      tx.Query(R"(SELECT name, type, "notnull", dflt_value FROM pragma_table_info(?))", {table},
               [&](const Row& row) {
                 columns.push_back({row.Text(0), row.Text(1), row.Int(2) != 0,
                                    row.IsNull(3) ? std::nullopt : std::optional(row.Text(3))});
               });
  if (!r) return std::unexpected(r.error());
  return columns;
}

const ExistingColumn* findColumn(const std::vector<ExistingColumn>& columns,
                                 std::string_view name) {
  auto it =
      std::ranges::find_if(columns, [&](const auto& c) { return AsciiLowered(c.name) == name; });
  return it == columns.end() ? nullptr : &*it;
}

// Whether an existing column must be rebuilt to match its definition. A
// nullable column whose definition says NOT NULL is deliberately kept.
bool columnDiffers(const ExistingColumn& have, const ColumnDef& want) {
  if (!StartsWithIgnoreCase(want.definition, have.type)) return true;
  if (normalDefault(have.default_value) != normalDefault(definitionDefault(want.definition))) {
    return true;
  }
  return have.not_null && !containsNoCase(want.definition, "NOT NULL");
}

// The new table under a temporary name, the rows copied, the old one
// dropped, the new one renamed: all in the table's Write.
// Columns outside the schema are carried over with their type, NOT NULL and
// DEFAULT, so a rebuild never loses data; the AUTOINCREMENT counter is
// carried over too, so ids deleted before the rebuild are never given again.
// Dropping the old table drops its indexes; each is made again on the new one
// from its stored statement, ours and those of other programs alike.
Result<void> rebuild(WriteTxn& tx, const TableDef& table,
                     const std::vector<ExistingColumn>& existing) {
  std::string temp = fmt::format("{}__temp", table.name);
  std::string common;
  std::vector<std::string> extra_columns;
  for (const ExistingColumn& c : existing) {
    bool wanted = std::ranges::any_of(
        table.columns, [&](const ColumnDef& w) { return AsciiLowered(c.name) == w.name; });
    common += fmt::format("{}\"{}\"", common.empty() ? "" : ",", quoteName(c.name));
    if (!wanted) {
      std::string def = fmt::format("\"{}\" {}", quoteName(c.name), c.type);
      if (c.not_null) def += " NOT NULL";
      // table_info gives the DEFAULT without its parentheses; in them any form stands.
      if (c.default_value) def += " DEFAULT (" + *c.default_value + ")";
      extra_columns.push_back(std::move(def));
    }
  }
  std::optional<int64_t> sequence;
  bool has_sequence_table = false;
  auto r = tx.Query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'",
                    {}, [&](const Row&) { has_sequence_table = true; });
  if (!r) return r;
  if (has_sequence_table) {
    r = tx.Query("SELECT seq FROM sqlite_sequence WHERE name = ?", {table.name},
                 [&](const Row& row) { sequence = row.Int(0); });
    if (!r) return r;
  }
  // Indexes made by a statement (not a table's own UNIQUE or PRIMARY KEY).
  std::vector<std::string> indexes;
  r = tx.Query(
      "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL "
      "ORDER BY rowid",
      {table.name}, [&](const Row& row) { indexes.push_back(row.Text(0)); });
  if (!r) return r;
  std::vector<std::string> statements{
      CreateTableStatement(table, temp, extra_columns),
      fmt::format("INSERT INTO `{}` ({}) SELECT {} FROM `{}`", temp, common, common, table.name),
      fmt::format("DROP TABLE `{}`", table.name),
      fmt::format("ALTER TABLE `{}` RENAME TO `{}`", temp, table.name),
  };
  if (common.empty()) statements.erase(statements.begin() + 1);
  statements.insert(statements.end(), indexes.begin(), indexes.end());
  for (const std::string& sql : statements) {
    if (auto done = tx.Exec(sql); !done) return std::unexpected(done.error());
  }
  if (sequence) {
    auto changed = tx.Exec("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?",
                           {*sequence, table.name});
    if (!changed) return std::unexpected(changed.error());
    if (*changed == 0) {
      auto added =
          tx.Exec("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)", {table.name, *sequence});
      if (!added) return std::unexpected(added.error());
    }
  }
  return {};
}

// The table's indexes of the schema, looked up by name: a file made before an
// index was added gets it at the next start, and one whose stored statement
// is not the schema's (an index given more columns since) is made again.
// The drop and the create each run alone, outside a transaction: inside one,
// SQLite would keep a statement journal of every page the drop frees, which
// a large table's index overflows. A stop in between leaves the index
// missing, and the next start makes it.
Result<void> bringIndexesUpToDate(Database& db, const TableDef& table) {
  for (const IndexDef& index : table.indexes) {
    auto stored = db.Read([&](ReadTxn& tx) -> Result<std::optional<std::string>> {
      std::optional<std::string> sql;
      auto r = tx.Query("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?",
                        {index.name}, [&](const Row& row) { sql = row.Text(0); });
      if (!r) return std::unexpected(r.error());
      return sql;
    });
    if (!stored) return std::unexpected(stored.error());
    if (*stored == index.statement) continue;
    if (*stored) {
      if (auto dropped = db.RunAlone(fmt::format("DROP INDEX `{}`", index.name)); !dropped) {
        return dropped;
      }
    }
    if (auto created = db.RunAlone(index.statement); !created) return created;
  }
  return {};
}

// The table made, or its columns brought to the schema, in one Write.
Result<void> migrateColumns(WriteTxn& tx, const TableDef& table) {
  auto stored = storedTableSql(tx, table.name);
  if (!stored) return std::unexpected(stored.error());

  if (!*stored) {
    if (auto r = tx.Exec(CreateTableStatement(table, table.name)); !r) {
      return std::unexpected(r.error());
    }
    return {};
  }
  auto existing = existingColumns(tx, table.name);
  if (!existing) return std::unexpected(existing.error());
  bool needs_rebuild = false;
  for (const ColumnDef& c : table.columns) {
    const ExistingColumn* have = findColumn(*existing, c.name);
    if (have == nullptr) {
      auto r =
          tx.Exec(fmt::format("ALTER TABLE `{}` ADD `{}` {}", table.name, c.name, c.definition));
      if (!r) return std::unexpected(r.error());
    } else if (columnDiffers(*have, c)) {
      needs_rebuild = true;
    }
  }
  for (const ForeignKeyDef& fk : table.foreign_keys) {
    if (!mentionsName(**stored, fk.name)) needs_rebuild = true;
  }
  if (!needs_rebuild) return {};
  // Re-read: the columns just added are common columns too.
  existing = existingColumns(tx, table.name);
  if (!existing) return std::unexpected(existing.error());
  return rebuild(tx, table, *existing);
}

// The table's triggers, looked up by name in the same way; a trigger is made
// again with its drop in one Write (a trigger frees no pages).
Result<void> bringTriggersUpToDate(WriteTxn& tx, const TableDef& table) {
  for (const TriggerDef& trigger : table.triggers) {
    std::optional<std::string> stored;
    auto r = tx.Query("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?",
                      {trigger.name}, [&](const Row& row) { stored = row.Text(0); });
    if (!r) return r;
    if (stored == trigger.statement) continue;
    if (stored) {
      if (auto dropped = tx.Exec(fmt::format("DROP TRIGGER `{}`", trigger.name)); !dropped) {
        return std::unexpected(dropped.error());
      }
    }
    if (auto created = tx.Exec(trigger.statement); !created) {
      return std::unexpected(created.error());
    }
  }
  return {};
}

}  // namespace

Result<void> Migrate(Database& db) {
  return db.SqlDialect().migrate(db);
}

Result<void> MigrateSqlite(Database& db) {
  for (const TableDef& table : Schema()) {
    if (auto r = db.Write([&](WriteTxn& tx) { return migrateColumns(tx, table); }); !r) return r;
    if (auto r = bringIndexesUpToDate(db, table); !r) return r;
    if (table.triggers.empty()) continue;
    if (auto r = db.Write([&](WriteTxn& tx) { return bringTriggersUpToDate(tx, table); }); !r) {
      return r;
    }
  }
  return {};
}

}  // namespace talerwerk::db
