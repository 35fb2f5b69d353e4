#include "database/transaction_search.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <span>
#include <string>

#include "database/records.h"
#include "database/records_by_condition.h"
#include "models/text.h"

namespace talerwerk::db {
namespace {

// A statement put together from fixed pieces only (each a Sql literal), with
// its bound values beside it: no input ever becomes statement text.
class Statement {
 public:
  Statement& Add(Sql piece) {
    text_ += piece.text();
    return *this;
  }
  template <class... V>
  Statement& Add(Sql piece, V&&... values) {
    text_ += piece.text();
    (args_.emplace_back(std::forward<V>(values)), ...);
    return *this;
  }
  const std::string& text() const { return text_; }
  const Values& args() const { return args_; }

 private:
  std::string text_;
  Values args_;
};

// The description folded as FoldForSearch folds: SQLite's lower() (without
// ICU) changes A–Z only, so the three umlauts are replaced by hand.
#define TW_FOLDED_DESCRIPTION \
  "replace(replace(replace(lower(t.description),'Ä','ä'),'Ö','ö'),'Ü','ü')"

// Words of fewer than three characters have no trigram to look up; they are
// still checked exactly, the index narrowing by the longer words only.
size_t codePoints(std::string_view word) {
  size_t n = 0;
  for (char c : word) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// An FTS5 query of one quoted phrase per indexable word (inner quotes
// doubled): every phrase must occur.
std::string matchQuery(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (codePoints(w) < 3) continue;
    if (!out.empty()) out += ' ';
    out += '"';
    for (char c : w) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

CalendarDay addDays(CalendarDay d, int days) {
  const Time t = Time::FromCivil({.year = d.year, .month = d.month, .day = d.day + days}, 0);
  const CivilTime c = t.Civil();
  return {c.year, c.month, c.day};
}

// FROM and WHERE of the filter's rows, `what` being the selected columns.
Statement filtered(Sql what, uint64_t user_id, const TransactionFilter& f) {
  Statement s;
  s.Add("SELECT ").Add(what);
  const std::string match = matchQuery(f.words);
  if (!match.empty()) {
    // The index's hits first, each looked up by its id: a search reads its
    // candidates, not the user's history.
    s.Add(
        " FROM transactions_search s CROSS JOIN transactions t ON t.id = s.rowid"
        " WHERE transactions_search MATCH ? AND t.user_id = ?",
        match, user_id);
  } else {
    s.Add(" FROM transactions t WHERE t.user_id = ?", user_id);
  }
  // instr compares bytes: "%", "_" and "\" are themselves.
  for (const std::string& w : f.words) s.Add(" AND instr(" TW_FOLDED_DESCRIPTION ", ?) > 0", w);
  // Days are local days compared as instants; the stored texts are first
  // narrowed by a range two days wider, which the (user_id, date) index
  // answers, because no stored offset moves a date text by more than a day.
  if (f.from) {
    s.Add(" AND t.date >= ? AND unixepoch(t.date) >= ?", FormatDay(addDays(*f.from, -2)),
          LocalDayStart(*f.from));
  }
  if (f.to) {
    s.Add(" AND t.date < ? AND unixepoch(t.date) < ?", FormatDay(addDays(*f.to, 3)),
          LocalDayStart(NextDay(*f.to)));
  }
  using K = ReferenceFilter::Kind;
  if (f.category.kind == K::Id) s.Add(" AND t.category_id = ?", f.category.id);
  if (f.category.kind == K::None) s.Add(" AND t.category_id IS NULL");
  if (f.account.kind == K::Id) s.Add(" AND t.bank_account_id = ?", f.account.id);
  if (f.account.kind == K::None) s.Add(" AND t.bank_account_id IS NULL");
  if (f.kind == KindFilter::Income) s.Add(" AND t.type = 'income'");
  if (f.kind == KindFilter::Expense) s.Add(" AND t.type <> 'income'");
  if (f.kind == KindFilter::Transfer) s.Add(" AND 0");
  if (f.min) s.Add(" AND t.amount >= ?", *f.min);
  if (f.max) s.Add(" AND t.amount <= ?", *f.max);
  return s;
}

constexpr Sql kNewestFirst = " ORDER BY t.date DESC, t.created_at DESC, t.id DESC";

// The count and sums of the filter: from the running sums where they can
// answer it (days and kind alone; category, account and kind alone), else
// from the rows themselves.
Statement totalsStatement(uint64_t user_id, const TransactionFilter& f) {
  using K = ReferenceFilter::Kind;
  const bool by_rows = !f.words.empty() || f.min || f.max;
  const bool by_reference = f.category.kind != K::Any || f.account.kind != K::Any;
  const bool by_days = f.from || f.to;
  Statement s;
  const auto kind = [&] {
    if (f.kind == KindFilter::Income) s.Add(" AND income = 1");
    if (f.kind == KindFilter::Expense) s.Add(" AND income = 0");
    if (f.kind == KindFilter::Transfer) s.Add(" AND 0");
  };
  constexpr Sql kSums =
      "SELECT ifnull(sum(n), 0), total(CASE WHEN income THEN total END), "
      "total(CASE WHEN NOT income THEN total END)";
  if (!by_rows && !by_reference) {
    s.Add(kSums).Add(" FROM transactions_day_sums WHERE user_id = ?", user_id);
    // A day the sums could not read ('') lies in no range.
    if (by_days) s.Add(" AND local_day <> ''");
    if (f.from) s.Add(" AND local_day >= ?", FormatDay(*f.from));
    if (f.to) s.Add(" AND local_day <= ?", FormatDay(*f.to));
    kind();
    return s;
  }
  if (!by_rows && !by_days) {
    s.Add(kSums).Add(" FROM transactions_reference_sums WHERE user_id = ?", user_id);
    if (f.category.kind != K::Any) s.Add(" AND category_key = ?", f.category.id);
    if (f.account.kind != K::Any) s.Add(" AND account_key = ?", f.account.id);
    kind();
    return s;
  }
  return filtered(
      "count(*), total(CASE WHEN t.type = 'income' THEN t.amount END), "
      "total(CASE WHEN t.type <> 'income' THEN t.amount END)",
      user_id, f);
}

// Where a deep page begins, found in the day sums instead of by stepping
// over every row before it: the stored day its first row lies on and how
// many rows lie on later days. Only for the list without a filter, or by
// kind alone, which the day sums count; nothing for a page near the top.
struct Place {
  std::string day;
  int64_t rows_before = 0;
};

Result<std::optional<Place>> deepPlace(Executor& db, uint64_t user_id, const TransactionFilter& f,
                                       int64_t offset) {
  constexpr int64_t kStepped = 1000;  // fewer rows are cheaper stepped over
  using K = ReferenceFilter::Kind;
  if (offset < kStepped || !f.words.empty() || f.from || f.to || f.min || f.max ||
      f.category.kind != K::Any || f.account.kind != K::Any || f.kind == KindFilter::Transfer) {
    return std::nullopt;
  }
  Statement s;
  s.Add("SELECT day, sum(n) FROM transactions_day_sums WHERE user_id = ?", user_id);
  if (f.kind == KindFilter::Income) s.Add(" AND income = 1");
  if (f.kind == KindFilter::Expense) s.Add(" AND income = 0");
  s.Add(" GROUP BY day ORDER BY day DESC");
  std::optional<Place> place;
  int64_t before = 0;
  auto r = db.Query(s.text(), s.args(), [&](const Row& row) {
    if (place) return;
    const int64_t n = row.Int(1);
    if (before + n > offset) {
      place = Place{row.Text(0), before};
    } else {
      before += n;
    }
  });
  if (!r) return std::unexpected(r.error());
  // Dates that are no text sort after every text; they are stepped over.
  if (place && place->day.empty()) place.reset();
  return place;
}

// "[1,2,3]": ids travel as one JSON parameter, read back by json_each.
std::string idList(const std::vector<uint64_t>& ids) {
  std::string out = "[";
  for (uint64_t id : ids) out += fmt::format("{}{}", out.size() > 1 ? "," : "", id);
  return out + "]";
}

// The user's rows with these ids, newest first, with their references. The
// ids drive the lookup (by primary key); the "+" keeps SQLite from walking
// the user's index instead.
Result<std::vector<Transaction>> rowsOf(Executor& db, uint64_t user_id,
                                        const std::vector<uint64_t>& ids) {
  if (ids.empty()) return std::vector<Transaction>{};
  auto rows = List<Transaction>(db, "`id` IN (SELECT value FROM json_each(?)) AND +`user_id` = ?",
                                {idList(ids), user_id},
                                "ORDER BY `date` DESC, `created_at` DESC, `id` DESC");
  if (!rows) return rows;
  if (auto r = LoadCategories(db, user_id, *rows); !r) return std::unexpected(r.error());
  if (auto r = LoadBankAccounts(db, user_id, *rows); !r) return std::unexpected(r.error());
  return rows;
}

Result<std::vector<uint64_t>> ids(Executor& db, const Statement& s) {
  std::vector<uint64_t> out;
  auto r = db.Query(s.text(), s.args(), [&](const Row& row) { out.push_back(row.Id(0)); });
  if (!r) return std::unexpected(r.error());
  return out;
}

struct SchemaObject {
  Sql name;
  Sql statement;
};

// A set of objects made, dropped and filled together.
struct SchemaGroup {
  std::span<const SchemaObject> objects;
  std::span<const Sql> drops;  // every object's DROP … IF EXISTS, triggers first
  std::span<const Sql> fill;   // the statements that fill it from the table
};

// The search index and its three triggers, as sqlite_master keeps their
// text. An external-content table: the index holds no second copy of the
// texts.
constexpr SchemaObject kSearchObjects[] = {
    {"transactions_search",
     "CREATE VIRTUAL TABLE transactions_search USING fts5(description, content='transactions', "
     "content_rowid='id', tokenize='trigram')"},
    {"transactions_search_insert",
     "CREATE TRIGGER transactions_search_insert AFTER INSERT ON transactions BEGIN "
     "INSERT INTO transactions_search(rowid, description) VALUES (new.id, new.description); END"},
    {"transactions_search_delete",
     "CREATE TRIGGER transactions_search_delete AFTER DELETE ON transactions BEGIN "
     "INSERT INTO transactions_search(transactions_search, rowid, description) "
     "VALUES ('delete', old.id, old.description); END"},
    {"transactions_search_update",
     "CREATE TRIGGER transactions_search_update AFTER UPDATE OF id, description ON transactions "
     "BEGIN INSERT INTO transactions_search(transactions_search, rowid, description) "
     "VALUES ('delete', old.id, old.description); "
     "INSERT INTO transactions_search(rowid, description) VALUES (new.id, new.description); END"},
};
constexpr Sql kSearchDrops[] = {
    "DROP TRIGGER IF EXISTS transactions_search_insert",
    "DROP TRIGGER IF EXISTS transactions_search_delete",
    "DROP TRIGGER IF EXISTS transactions_search_update",
    "DROP TABLE IF EXISTS transactions_search",
};
constexpr Sql kSearchFill[] = {
    "INSERT INTO transactions_search(transactions_search) VALUES ('rebuild')",
};

// The running counts and sums that answer a filter's count and sums, and
// find a deep page's place, without reading the rows: per user, stored day
// (the first ten characters of the date text, which order the list), local
// day (the instant's day in the server's zone, by which the filter's days
// count) and kind; and per user, category, account and kind. A date that is
// no text has '' for both days; NULL references are key 0 (ids start at 1).
#define TW_TEXT(row) "CASE WHEN typeof(" row ".date) = 'text' THEN "
#define TW_DAY_COLUMNS(row)                                                             \
  row ".user_id, " TW_TEXT(row) "substr(" row ".date, 1, 10) ELSE '' END, " TW_TEXT(row) \
      "ifnull(date(" row ".date, 'localtime'), '') ELSE '' END, " row ".type = 'income'"
#define TW_DAY_KEY(row) "(" TW_DAY_COLUMNS(row) ")"
#define TW_REFERENCE_COLUMNS(row)                                                          \
  row ".user_id, ifnull(" row ".category_id, 0), ifnull(" row ".bank_account_id, 0), " row \
      ".type = 'income'"
#define TW_REFERENCE_KEY(row) "(" TW_REFERENCE_COLUMNS(row) ")"
// The amount as a number: a NULL adds 0, as total() skips it. A sum may
// still become NULL (infinities of both signs), so no sum column refuses it.
#define TW_AMOUNT(row) "ifnull(" row ".amount * 1.0, 0)"
#define TW_ADD(row)                                                                         \
  "INSERT INTO transactions_day_sums (user_id, day, local_day, income, n, total) "         \
  "VALUES (" TW_DAY_COLUMNS(row) ", 1, " TW_AMOUNT(row) ") ON CONFLICT DO UPDATE SET "     \
  "n = n + 1, total = total + excluded.total; "                                             \
  "INSERT INTO transactions_reference_sums (user_id, category_key, account_key, income, n, " \
  "total) VALUES (" TW_REFERENCE_COLUMNS(row) ", 1, " TW_AMOUNT(row) ") ON CONFLICT DO "   \
  "UPDATE SET n = n + 1, total = total + excluded.total; "
#define TW_REMOVE(row)                                                                        \
  "UPDATE transactions_day_sums SET n = n - 1, total = total - " TW_AMOUNT(row) " "          \
  "WHERE (user_id, day, local_day, income) = " TW_DAY_KEY(row) "; "                          \
  "DELETE FROM transactions_day_sums WHERE (user_id, day, local_day, income) = " TW_DAY_KEY( \
      row) " AND n = 0; "                                                                    \
  "UPDATE transactions_reference_sums SET n = n - 1, total = total - " TW_AMOUNT(row) " "    \
  "WHERE (user_id, category_key, account_key, income) = " TW_REFERENCE_KEY(row) "; "         \
  "DELETE FROM transactions_reference_sums WHERE (user_id, category_key, account_key, "      \
  "income) = " TW_REFERENCE_KEY(row) " AND n = 0; "

constexpr SchemaObject kSumObjects[] = {
    {"transactions_day_sums",
     "CREATE TABLE transactions_day_sums (user_id INTEGER NOT NULL, day TEXT NOT NULL, "
     "local_day TEXT NOT NULL, income INTEGER NOT NULL, n INTEGER NOT NULL, total REAL, "
     "PRIMARY KEY (user_id, day, local_day, income)) WITHOUT ROWID"},
    {"transactions_reference_sums",
     "CREATE TABLE transactions_reference_sums (user_id INTEGER NOT NULL, category_key INTEGER "
     "NOT NULL, account_key INTEGER NOT NULL, income INTEGER NOT NULL, n INTEGER NOT NULL, "
     "total REAL, PRIMARY KEY (user_id, category_key, account_key, income)) WITHOUT ROWID"},
    {"transactions_sums_insert",
     "CREATE TRIGGER transactions_sums_insert AFTER INSERT ON transactions BEGIN " TW_ADD(
         "new") "END"},
    {"transactions_sums_delete",
     "CREATE TRIGGER transactions_sums_delete AFTER DELETE ON transactions BEGIN " TW_REMOVE(
         "old") "END"},
    {"transactions_sums_update",
     "CREATE TRIGGER transactions_sums_update AFTER UPDATE OF user_id, date, type, amount, "
     "category_id, bank_account_id ON transactions BEGIN " TW_REMOVE("old") TW_ADD("new") "END"},
};
constexpr Sql kSumDrops[] = {
    "DROP TRIGGER IF EXISTS transactions_sums_insert",
    "DROP TRIGGER IF EXISTS transactions_sums_delete",
    "DROP TRIGGER IF EXISTS transactions_sums_update",
    "DROP TABLE IF EXISTS transactions_day_sums",
    "DROP TABLE IF EXISTS transactions_reference_sums",
};
constexpr Sql kSumFill[] = {
    "INSERT INTO transactions_day_sums (user_id, day, local_day, income, n, total) "
    "SELECT " TW_DAY_COLUMNS("t") ", count(*), total(" TW_AMOUNT("t") ") "
    "FROM transactions t GROUP BY 1, 2, 3, 4",
    "INSERT INTO transactions_reference_sums (user_id, category_key, account_key, income, n, "
    "total) SELECT " TW_REFERENCE_COLUMNS("t") ", count(*), total(" TW_AMOUNT("t") ") "
    "FROM transactions t GROUP BY 1, 2, 3, 4",
};
#undef TW_REMOVE
#undef TW_ADD
#undef TW_AMOUNT
#undef TW_REFERENCE_KEY
#undef TW_REFERENCE_COLUMNS
#undef TW_DAY_KEY
#undef TW_DAY_COLUMNS
#undef TW_TEXT

constexpr SchemaGroup kGroups[] = {
    {kSearchObjects, kSearchDrops, kSearchFill},
    {kSumObjects, kSumDrops, kSumFill},
};

Result<bool> inPlace(Executor& db, const SchemaGroup& group) {
  size_t same = 0;
  for (const SchemaObject& object : group.objects) {
    auto r = db.Query("SELECT sql FROM sqlite_master WHERE name = ?", {object.name.text()},
                      [&](const Row& row) { same += row.TextView(0) == object.statement.text(); });
    if (!r) return std::unexpected(r.error());
  }
  return same == group.objects.size();
}

Result<void> remake(Connection& c, const SchemaGroup& group) {
  for (Sql drop : group.drops) {
    if (auto r = c.Exec(drop.text()); !r) return std::unexpected(r.error());
  }
  for (const SchemaObject& object : group.objects) {
    if (auto r = c.Exec(object.statement.text()); !r) return std::unexpected(r.error());
  }
  for (Sql fill : group.fill) {
    if (auto r = c.Exec(fill.text()); !r) return std::unexpected(r.error());
  }
  return {};
}

// The local day of a few instants across the years: a file whose sums were
// made under another zone gets them made again.
constexpr Sql kZoneProbe =
    "SELECT group_concat(datetime(column1, 'unixepoch', 'localtime'), ' ') FROM (VALUES (0), "
    "(631152000), (646790400), (1262304000), (1278000000), (1735689600), (1751328000))";

Result<std::string> zoneNow(Executor& db) {
  std::string zone;
  auto r = db.Query(kZoneProbe.text(), {}, [&](const Row& row) { zone = row.Text(0); });
  if (!r) return std::unexpected(r.error());
  return zone;
}

}  // namespace

Result<std::vector<Transaction>> FilteredPage(Executor& db, uint64_t user_id,
                                              const TransactionFilter& filter) {
  int64_t offset = (filter.page - 1) * kRowsPerPage;
  Statement s = filtered("t.id", user_id, filter);
  auto place = deepPlace(db, user_id, filter, offset);
  if (!place) return std::unexpected(place.error());
  if (*place) {
    // Only the rows of one stored day are skipped row by row.
    s.Add(" AND t.date < ?", (*place)->day + "\xFF");
    offset -= (*place)->rows_before;
  }
  s.Add(kNewestFirst).Add(" LIMIT ? OFFSET ?", kRowsPerPage, offset);
  auto page = ids(db, s);
  if (!page) return std::unexpected(page.error());
  return rowsOf(db, user_id, *page);
}

Result<FilterTotals> FilteredTotals(Executor& db, uint64_t user_id,
                                    const TransactionFilter& filter) {
  const Statement s = totalsStatement(user_id, filter);
  FilterTotals totals;
  auto r = db.Query(s.text(), s.args(), [&](const Row& row) {
    totals = {row.Int(0), row.Real(1), row.Real(2)};
  });
  if (!r) return std::unexpected(r.error());
  return totals;
}

Result<void> ForEachFiltered(Database& db, uint64_t user_id, const TransactionFilter& filter,
                             const std::function<void(std::vector<Transaction>&)>& chunk) {
  constexpr size_t kChunk = 1000;
  return db.WithConnection([&](Connection& c) -> Result<void> {
    // One read transaction: the ids and their rows come from one snapshot.
    if (auto r = c.Exec("BEGIN"); !r) return std::unexpected(r.error());
    auto steps = [&]() -> Result<void> {
      Statement s = filtered("t.id", user_id, filter);
      s.Add(kNewestFirst);
      auto all = ids(c, s);
      if (!all) return std::unexpected(all.error());
      for (size_t at = 0; at < all->size(); at += kChunk) {
        const auto first = all->begin() + static_cast<std::ptrdiff_t>(at);
        const std::vector<uint64_t> part(
            first, first + static_cast<std::ptrdiff_t>(std::min(kChunk, all->size() - at)));
        auto rows = rowsOf(c, user_id, part);
        if (!rows) return std::unexpected(rows.error());
        chunk(*rows);
      }
      return {};
    };
    auto done = steps();
    (void)c.Exec(done ? "COMMIT" : "ROLLBACK");
    return done;
  });
}

Result<int64_t> CategorizeOwned(Database& db, uint64_t user_id, const std::vector<uint64_t>& ids,
                                std::optional<uint64_t> category_id) {
  int64_t changed = 0;
  auto done = db.InTransaction([&](Connection& c) -> Result<void> {
    if (category_id) {
      if (auto found = FindOwned<Category>(c, user_id, *category_id); !found) {
        return std::unexpected(found.error());
      }
    }
    auto r = c.Exec(
        "UPDATE transactions SET category_id = ?, updated_at = ? "
        "WHERE user_id = ? AND id IN (SELECT value FROM json_each(?))",
        {category_id, Time::Now(), user_id, idList(ids)});
    if (!r) return std::unexpected(r.error());
    changed = *r;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return changed;
}

Result<int64_t> DeleteOwnedMany(Database& db, uint64_t user_id, const std::vector<uint64_t>& ids) {
  int64_t deleted = 0;
  auto done = db.InTransaction([&](Connection& c) -> Result<void> {
    auto r = c.Exec(
        "DELETE FROM transactions WHERE user_id = ? AND id IN (SELECT value FROM json_each(?))",
        {user_id, idList(ids)});
    if (!r) return std::unexpected(r.error());
    deleted = *r;
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return deleted;
}

Result<void> EnsureListIndexes(Database& db) {
  auto zone = zoneNow(db);
  if (!zone) return std::unexpected(zone.error());
  std::optional<std::string> zone_of_sums;
  bool zone_table = false;
  auto found = db.Query("SELECT 1 FROM sqlite_master WHERE name = 'transactions_sums_zone'", {},
                        [&](const Row&) { zone_table = true; });
  if (!found) return std::unexpected(found.error());
  if (zone_table) {
    auto read = db.Query("SELECT zone FROM transactions_sums_zone", {},
                         [&](const Row& row) { zone_of_sums = row.Text(0); });
    if (!read) return std::unexpected(read.error());
  }
  for (const SchemaGroup& group : kGroups) {
    auto in_place = inPlace(db, group);
    if (!in_place) return std::unexpected(in_place.error());
    const bool sums = group.objects.data() == kSumObjects;
    if (*in_place && (!sums || zone_of_sums == *zone)) continue;
    // A trigger missing (a rebuilt table loses its triggers) means writes
    // went past the group: it is made anew from the table, in one transaction.
    auto made = db.InTransaction([&](Connection& c) -> Result<void> {
      if (auto r = remake(c, group); !r) return r;
      if (!sums) return {};
      for (Sql step : {Sql("CREATE TABLE IF NOT EXISTS transactions_sums_zone (zone TEXT)"),
                       Sql("DELETE FROM transactions_sums_zone")}) {
        if (auto r = c.Exec(step.text()); !r) return std::unexpected(r.error());
      }
      auto r = c.Exec("INSERT INTO transactions_sums_zone (zone) VALUES (?)", {*zone});
      if (!r) return std::unexpected(r.error());
      return {};
    });
    if (!made) return made;
  }
  return {};
}

}  // namespace talerwerk::db
