#include "database/transaction_search.h"

#include <fmt/format.h>

#include <array>
#include <string>

#include "database/records.h"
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

// "[1,2,3]": ids travel as one JSON parameter, read back by json_each.
std::string idList(const std::vector<uint64_t>& ids) {
  std::string out = "[";
  for (uint64_t id : ids) out += fmt::format("{}{}", out.size() > 1 ? "," : "", id);
  return out + "]";
}

// The user's rows with these ids, newest first, with their references.
Result<std::vector<Transaction>> rowsOf(Executor& db, uint64_t user_id,
                                        const std::vector<uint64_t>& ids) {
  if (ids.empty()) return std::vector<Transaction>{};
  auto rows = ListOwnedWhere<Transaction>(db, user_id, "`id` IN (SELECT value FROM json_each(?))",
                                          {idList(ids)},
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

// The index and its three triggers, as sqlite_master keeps their text. An
// external-content table: the index holds no second copy of the texts.
struct SchemaObject {
  Sql name;
  Sql statement;
};
constexpr std::array<SchemaObject, 4> kSearchObjects{{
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
}};

Result<bool> searchObjectsInPlace(Executor& db) {
  size_t same = 0;
  for (const auto& [name, statement] : kSearchObjects) {
    auto r = db.Query("SELECT sql FROM sqlite_master WHERE name = ?", {name.text()},
                      [&](const Row& row) { same += row.TextView(0) == statement.text() ? 1 : 0; });
    if (!r) return std::unexpected(r.error());
  }
  return same == kSearchObjects.size();
}

}  // namespace

Result<std::vector<Transaction>> FilteredPage(Executor& db, uint64_t user_id,
                                              const TransactionFilter& filter) {
  Statement s = filtered("t.id", user_id, filter);
  s.Add(kNewestFirst).Add(" LIMIT ? OFFSET ?", kRowsPerPage, (filter.page - 1) * kRowsPerPage);
  auto page = ids(db, s);
  if (!page) return std::unexpected(page.error());
  return rowsOf(db, user_id, *page);
}

Result<FilterTotals> FilteredTotals(Executor& db, uint64_t user_id,
                                    const TransactionFilter& filter) {
  const Statement s = filtered(
      "count(*), total(CASE WHEN t.type = 'income' THEN t.amount END), "
      "total(CASE WHEN t.type <> 'income' THEN t.amount END)",
      user_id, filter);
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

Result<void> EnsureSearchIndex(Database& db) {
  auto in_place = searchObjectsInPlace(db);
  if (!in_place) return std::unexpected(in_place.error());
  if (*in_place) return {};
  // A trigger missing (a rebuilt table loses its triggers) means writes went
  // past the index: it is made anew from the table, with its triggers, in
  // one transaction.
  return db.InTransaction([](Connection& c) -> Result<void> {
    for (Sql drop : {Sql("DROP TRIGGER IF EXISTS transactions_search_insert"),
                     Sql("DROP TRIGGER IF EXISTS transactions_search_delete"),
                     Sql("DROP TRIGGER IF EXISTS transactions_search_update"),
                     Sql("DROP TABLE IF EXISTS transactions_search")}) {
      if (auto r = c.Exec(drop.text()); !r) return std::unexpected(r.error());
    }
    for (const auto& [name, statement] : kSearchObjects) {
      if (auto r = c.Exec(statement.text()); !r) return std::unexpected(r.error());
    }
    if (auto r = c.Exec("INSERT INTO transactions_search(transactions_search) VALUES ('rebuild')");
        !r) {
      return std::unexpected(r.error());
    }
    return {};
  });
}

}  // namespace talerwerk::db
