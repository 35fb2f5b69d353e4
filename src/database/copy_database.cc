#include "database/copy_database.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "config/config.h"
#include "database/connect.h"
#include "database/engine.h"
#include "database/postgres/postgres_engine.h"
#include "database/schema.h"
#include "database/sqlite/sqlite_engine.h"
#include "models/record_fields.h"
#include "models/text.h"

namespace talerwerk::db {
namespace {

// Bound values per INSERT: many rows share one round trip, far below
// PostgreSQL's limit of 65535 parameters.
constexpr size_t kValuesPerInsert = 8192;

// How a column's value is read from the file: by the first word of its
// definition in schema.cc, as the server reads that column.
enum class Kind { Integer, Real, Truth, Time, Text };

Kind kindOf(std::string_view definition) {
  const std::string type = AsciiLowered(definition.substr(0, definition.find(' ')));
  if (type == "integer") return Kind::Integer;
  if (type == "real") return Kind::Real;
  if (type == "numeric") return Kind::Truth;
  if (type == "datetime") return Kind::Time;
  return Kind::Text;
}

// SQLite keeps any value in any column; the target's columns are typed. A
// value goes over as the server would have read it from the file, so every
// page shows the same on both: a time kept as a Unix integer becomes its
// stored text, a truth value 0/1 (or a word) a boolean.
Value valueOf(const Row& row, int col, Kind kind) {
  if (row.IsNull(col)) return nullptr;
  switch (kind) {
    case Kind::Integer:
      return row.Int(col);
    case Kind::Real:
      return row.Real(col);
    case Kind::Truth:
      return row.Bool(col);
    case Kind::Time:
      if (row.ColumnType(col) == StorageClass::Integer) return Value(row.TimeAt(col));
      return row.Text(col);
    case Kind::Text:
      break;
  }
  return row.Text(col);
}

std::string columnList(const TableDef& table) {
  std::string out;
  for (const ColumnDef& c : table.columns)
    out += fmt::format("{}`{}`", out.empty() ? "" : ",", c.name);
  return out;
}

// The rows of one table, sent in INSERTs of many rows each.
class BatchInsert {
 public:
  BatchInsert(Connection& target, const TableDef& table)
      : target_(target),
        table_(table),
        per_insert_(std::max<size_t>(1, kValuesPerInsert / table.columns.size())),
        full_(statement(per_insert_)) {
    for (const ColumnDef& c : table.columns) kinds_.push_back(kindOf(c.definition));
  }

  Result<void> Add(const Row& row) {
    for (size_t i = 0; i < kinds_.size(); ++i) {
      pending_.push_back(valueOf(row, static_cast<int>(i), kinds_[i]));
    }
    ++rows_;
    return rows_ == per_insert_ ? Flush() : Result<void>{};
  }

  Result<void> Flush() {
    if (rows_ == 0) return {};
    const std::string partial = rows_ == per_insert_ ? std::string() : statement(rows_);
    auto sent = target_.Run(partial.empty() ? full_ : partial, pending_, nullptr);
    pending_.clear();
    rows_ = 0;
    return sent;
  }

 private:
  std::string statement(size_t rows) const {
    std::string one = "(";
    for (size_t i = 0; i < table_.columns.size(); ++i) one += i == 0 ? "?" : ",?";
    one += ")";
    std::string sql = fmt::format("INSERT INTO `{}` ({}) VALUES ", table_.name, columnList(table_));
    for (size_t i = 0; i < rows; ++i) sql += (i == 0 ? "" : ",") + one;
    return sql;
  }

  Connection& target_;
  const TableDef& table_;
  std::vector<Kind> kinds_;
  size_t per_insert_;
  std::string full_;
  Values pending_;
  size_t rows_ = 0;
};

// One integer of a query without rows as 0.
Result<int64_t> integerOf(Connection& conn, std::string_view sql, const Values& args) {
  int64_t value = 0;
  const RowFn read = [&](const Row& row) {
    if (!row.IsNull(0)) value = row.Int(0);
  };
  if (auto r = conn.Run(sql, args, &read); !r) return std::unexpected(r.error());
  return value;
}

Result<bool> holdsRows(Connection& target) {
  for (const TableDef& table : Schema()) {
    auto any = integerOf(
        target, fmt::format("SELECT count(*) FROM (SELECT 1 FROM `{}` LIMIT 1) t", table.name), {});
    if (!any) return std::unexpected(any.error());
    if (*any > 0) return true;
  }
  return false;
}

Result<int64_t> copyTable(Connection& source, Connection& target, const TableDef& table) {
  BatchInsert insert(target, table);
  int64_t rows = 0;
  std::optional<Error> failed;
  const RowFn copy = [&](const Row& row) {
    if (failed) return;
    if (auto added = insert.Add(row); !added) failed = added.error();
    ++rows;
  };
  auto read =
      source.Run(fmt::format("SELECT {} FROM `{}`", columnList(table), table.name), {}, &copy);
  if (!read) return std::unexpected(read.error());
  if (failed) return std::unexpected(*failed);
  if (auto flushed = insert.Flush(); !flushed) return std::unexpected(flushed.error());
  return rows;
}

// An AUTOINCREMENT id never gives a number again, not even that of a
// deleted last row: the identity goes on after the file's sqlite_sequence.
Result<void> moveIdentity(Connection& source, Connection& target, const TableDef& table) {
  if (table.columns.empty() || table.columns[0].name != "id" ||
      AsciiLowered(table.columns[0].definition) != AsciiLowered(kIdDefinition)) {
    return {};
  }
  auto sequence = integerOf(source, "SELECT seq FROM sqlite_sequence WHERE name = ?", {table.name});
  if (!sequence) return std::unexpected(sequence.error());
  auto highest = integerOf(source, fmt::format("SELECT max(`id`) FROM `{}`", table.name), {});
  if (!highest) return std::unexpected(highest.error());
  const int64_t last = std::max(*sequence, *highest);
  if (last < 1) return {};
  return target.Run("SELECT setval(pg_get_serial_sequence(?, 'id'), ?)",
                    {fmt::format("\"{}\"", table.name), last}, nullptr);
}

Result<std::unique_ptr<Connection>> connectionOf(const Result<std::unique_ptr<Engine>>& engine,
                                                 Role role) {
  if (!engine) return std::unexpected(engine.error());
  return (*engine)->Open(role);
}

}  // namespace

Result<CopyOutcome> CopySqliteToPostgres(const std::string& sqlite_path, const std::string& url) {
  // Both sides in the schema of this version, each as a start makes it.
  for (const bool postgres : {false, true}) {
    Config config;
    config.Database.Type = postgres ? "postgres" : "sqlite";
    config.Database.Path = sqlite_path;
    config.Database.URL = url;
    if (auto connected = Connect(config); !connected) return std::unexpected(connected.error());
  }

  auto source_engine = OpenSqliteEngine(sqlite_path);
  auto source = connectionOf(source_engine, Role::Reader);
  if (!source) return std::unexpected(source.error());
  auto target_engine = OpenPostgresEngine(url);
  auto target = connectionOf(target_engine, Role::Writer);
  if (!target) return std::unexpected(target.error());
  Connection& from = **source;
  Connection& to = **target;

  // One snapshot of the file, one transaction of the target: a failure
  // anywhere leaves the target as it was.
  if (auto begun = from.Begin(Role::Reader); !begun) return std::unexpected(begun.error());
  if (auto begun = to.Begin(Role::Writer); !begun) return std::unexpected(begun.error());
  auto fail = [&](Error err) -> Result<CopyOutcome> {
    to.Rollback();
    from.Rollback();
    return std::unexpected(std::move(err));
  };

  // A server already running on the target may read meanwhile, not write.
  std::string tables;
  for (const TableDef& table : Schema())
    tables += fmt::format("{}`{}`", tables.empty() ? "" : ",", table.name);
  if (auto locked = to.Run("LOCK TABLE " + tables + " IN EXCLUSIVE MODE", {}, nullptr); !locked) {
    return fail(locked.error());
  }
  auto occupied = holdsRows(to);
  if (!occupied) return fail(occupied.error());
  if (*occupied) {
    to.Rollback();
    from.Rollback();
    return CopyOutcome{.target_not_empty = true};
  }

  // The triggers drop kept balances and sums that a booking changes; here
  // the kept rows come from the file as they are, consistent with its
  // bookings, whatever order the tables are copied in.
  auto triggers = [&](std::string_view state) -> Result<void> {
    for (const TableDef& table : Schema()) {
      auto set =
          to.Run(fmt::format("ALTER TABLE `{}` {} TRIGGER USER", table.name, state), {}, nullptr);
      if (!set) return set;
    }
    return {};
  };
  if (auto off = triggers("DISABLE"); !off) return fail(off.error());

  CopyOutcome outcome;
  // In the schema's order, every table after those it refers to.
  for (const TableDef& table : Schema()) {
    auto copied = copyTable(from, to, table);
    if (!copied) return fail(copied.error());
    if (auto moved = moveIdentity(from, to, table); !moved) return fail(moved.error());
    outcome.rows += *copied;
    ++outcome.tables;
  }
  if (auto on = triggers("ENABLE"); !on) return fail(on.error());
  if (auto committed = to.Commit(); !committed) return fail(committed.error());
  from.Rollback();
  return outcome;
}

}  // namespace talerwerk::db
