#include "database/transaction_search.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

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
    text_ += piece.Text();
    return *this;
  }
  template <class... V>
  Statement& Add(Sql piece, V&&... values) {
    text_ += piece.Text();
    (args_.emplace_back(std::forward<V>(values)), ...);
    return *this;
  }
  // Another statement's text and values after this one's.
  Statement& Append(const Statement& other) {
    text_ += other.text_;
    args_.insert(args_.end(), other.args_.begin(), other.args_.end());
    return *this;
  }
  const std::string& Text() const { return text_; }
  const Values& Args() const { return args_; }

 private:
  std::string text_;
  Values args_;
};

// The description folded as FoldForSearch folds: SQLite's lower() (without
// ICU) changes A–Z only, so the three umlauts are replaced by hand.
#define TW_FOLDED(column) "replace(replace(replace(lower(" column "),'Ä','ä'),'Ö','ö'),'Ü','ü')"

// The characters of a word as SQLite reads UTF-8 (and FTS5's trigram
// tokenizer with it): a lead byte with the continuation bytes after it, any
// other byte alone.
std::vector<std::string_view> characters(std::string_view word) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at < word.size();) {
    size_t end = at + 1;
    if (static_cast<unsigned char>(word[at]) >= 0xC0) {
      while (end < word.size() && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) ++end;
    }
    out.push_back(word.substr(at, end - at));
    at = end;
  }
  return out;
}

// An FTS5 query of the words' first and last three characters, each a
// quoted token (inner quotes doubled), all of which must occur. The index
// keeps no positions, so a word is no phrase; the exact check decides. Two
// trigrams narrow a word nearly as well as all of them, and each costs a
// walk over every row that holds it. Words of fewer than three characters
// have no trigram: only the longer words narrow, all are checked.
std::string matchQuery(const std::vector<std::string>& words) {
  std::string out;
  const auto add = [&](std::span<const std::string_view> trigram) {
    if (!out.empty()) out += ' ';
    out += '"';
    for (std::string_view character : trigram) {
      for (char c : character) {
        if (c == '"') out += '"';
        out += c;
      }
    }
    out += '"';
  };
  for (const std::string& w : words) {
    const std::vector<std::string_view> chars = characters(w);
    if (chars.size() < 3) continue;
    add(std::span(chars).first(3));
    if (chars.size() > 3) add(std::span(chars).last(3));
  }
  return out;
}

// Whether a folded word holds one of ä, ö, ü. A word without them is found
// in the folded description exactly where it is found in lower(description)
// (the replaced letters cannot be part of such a match), so the cheaper
// fold serves.
bool hasUmlaut(std::string_view word) {
  for (std::string_view small : {"\xC3\xA4", "\xC3\xB6", "\xC3\xBC"}) {
    if (word.find(small) != std::string_view::npos) return true;
  }
  return false;
}

CalendarDay addDays(CalendarDay d, int days) {
  const Time t = Time::FromCivil({.year = d.year, .month = d.month, .day = d.day + days}, 0);
  const CivilTime c = t.Civil();
  return {c.year, c.month, c.day};
}

// Which of the two kinds of rows the filter lists: a category or "Ohne
// Konto" or a kind other than transfer leaves transfers out, the kind
// transfer leaves transactions out.
bool listsTransactions(const TransactionFilter& f) {
  return f.kind != KindFilter::Transfer;
}
bool listsTransfers(const TransactionFilter& f) {
  using K = ReferenceFilter::Kind;
  return f.category.kind == K::Any && f.account.kind != K::None &&
         (f.kind == KindFilter::Any || f.kind == KindFilter::Transfer);
}

// The conditions both kinds share (words, days, amounts), on table `t` or
// `r`: the same pieces, written twice because statement text is literal.
template <bool kTransfers>
void sharedConditions(Statement& s, const TransactionFilter& f) {
  constexpr auto pick = [](Sql transaction, Sql transfer) {
    return kTransfers ? transfer : transaction;
  };
  // instr compares bytes: "%", "_" and "\" are themselves.
  for (const std::string& w : f.words) {
    if (hasUmlaut(w)) {
      s.Add(pick(" AND instr(" TW_FOLDED("t.description") ", ?) > 0",
                 " AND instr(" TW_FOLDED("r.description") ", ?) > 0"),
            w);
    } else {
      s.Add(pick(" AND instr(lower(t.description), ?) > 0",
                 " AND instr(lower(r.description), ?) > 0"),
            w);
    }
  }
  // Days are local days compared as instants; the stored texts are first
  // narrowed by a range two days wider, which the (user_id, date) index
  // answers, because no stored offset moves a date text by more than a day.
  if (f.from) {
    s.Add(pick(" AND t.date >= ? AND unixepoch(t.date) >= ?",
               " AND r.date >= ? AND unixepoch(r.date) >= ?"),
          FormatDay(addDays(*f.from, -2)), LocalDayStart(*f.from));
  }
  if (f.to) {
    s.Add(pick(" AND t.date < ? AND unixepoch(t.date) < ?",
               " AND r.date < ? AND unixepoch(r.date) < ?"),
          FormatDay(addDays(*f.to, 3)), LocalDayStart(NextDay(*f.to)));
  }
  if (f.min) s.Add(pick(" AND t.amount >= ?", " AND r.amount >= ?"), *f.min);
  if (f.max) s.Add(pick(" AND t.amount <= ?", " AND r.amount <= ?"), *f.max);
}

// Which of the engine's list indexes a read may use: each only while it
// stands whole as this build makes it (another program may have dropped a
// trigger or a table since the writer last looked); otherwise the rows
// answer.
struct ListIndexes {
  bool search = false;  // the search index and its triggers
  bool sums = false;    // the running sums and their triggers, of this zone
};

// SELECT `what` FROM and WHERE of the filter's transactions (table `t`).
// Without the search index every word is checked on the user's rows.
Statement filtered(const ListIndexes& ix, Sql what, uint64_t user_id, const TransactionFilter& f) {
  Statement s;
  s.Add("SELECT ").Add(what);
  const std::string match = ix.search ? matchQuery(f.words) : std::string();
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
  sharedConditions<false>(s, f);
  using K = ReferenceFilter::Kind;
  if (f.category.kind == K::Id) s.Add(" AND t.category_id = ?", f.category.id);
  if (f.category.kind == K::None) s.Add(" AND t.category_id IS NULL");
  if (f.account.kind == K::Id) s.Add(" AND t.bank_account_id = ?", f.account.id);
  if (f.account.kind == K::None) s.Add(" AND t.bank_account_id IS NULL");
  if (f.kind == KindFilter::Income) s.Add(" AND t.type = 'income'");
  if (f.kind == KindFilter::Expense) s.Add(" AND t.type <> 'income'");
  if (!listsTransactions(f)) s.Add(" AND 1 = 0");
  return s;
}

// The same for the filter's transfers (table `r`); an account filter lists
// the transfers into and out of it. A user has few transfers: no index of
// words or sums is kept for them.
Statement filteredTransfers(Sql what, uint64_t user_id, const TransactionFilter& f) {
  Statement s;
  s.Add("SELECT ").Add(what).Add(" FROM transfers r WHERE r.user_id = ?", user_id);
  sharedConditions<true>(s, f);
  if (f.account.kind == ReferenceFilter::Kind::Id) {
    s.Add(" AND (r.from_account_id = ? OR r.to_account_id = ?)", f.account.id, f.account.id);
  }
  if (!listsTransfers(f)) s.Add(" AND 1 = 0");
  return s;
}

// The list's entries: kind (0 transaction, 1 transfer), id, date and
// created_at of both kinds, with type and amount where `with_sums` (NULL for
// a transfer). `before` (a bound on the stored date text) narrows both.
Statement listArms(const ListIndexes& ix, uint64_t user_id, const TransactionFilter& f,
                   const std::optional<std::string>& before, bool with_sums) {
  Statement s;
  const bool transactions = listsTransactions(f), transfers = listsTransfers(f);
  const Sql transaction_columns =
      with_sums ? Sql("0 AS kind, t.id AS id, t.date AS date, t.created_at AS created_at, "
                      "t.type AS type, t.amount AS amount")
                : Sql("0 AS kind, t.id AS id, t.date AS date, t.created_at AS created_at");
  const Sql transfer_columns =
      with_sums ? Sql("1 AS kind, r.id AS id, r.date AS date, r.created_at AS created_at, "
                      "NULL AS type, NULL AS amount")
                : Sql("1 AS kind, r.id AS id, r.date AS date, r.created_at AS created_at");
  if (transactions || !transfers) {
    // With both kinds ruled out, the transactions' statement (which then
    // holds "AND 1 = 0") keeps the callers' path.
    s = filtered(ix, transaction_columns, user_id, f);
    if (before) s.Add(" AND t.date < ?", *before);
  }
  if (transfers) {
    if (transactions) s.Add(" UNION ALL ");
    Statement r = filteredTransfers(transfer_columns, user_id, f);
    if (before) r.Add(" AND r.date < ?", *before);
    s.Append(r);
  }
  return s;
}

// NULLS LAST: SQLite's own order (NULL is its smallest value), written out
// for PostgreSQL, where NULL is the largest; SQLite still reads the index.
constexpr Sql kPageOrder = " ORDER BY date DESC, created_at DESC NULLS LAST, id DESC, kind DESC";

// The count and sums of the filter's transactions: from the running sums
// where they can answer it (days and kind alone; category, account and kind
// alone), else from the rows themselves (always, without the sums).
Statement totalsStatement(const ListIndexes& ix, uint64_t user_id, const TransactionFilter& f) {
  using K = ReferenceFilter::Kind;
  const bool by_rows = !f.words.empty() || f.min || f.max || !ix.sums;
  const bool by_reference = f.category.kind != K::Any || f.account.kind != K::Any;
  const bool by_days = f.from || f.to;
  Statement s;
  const auto kind = [&] {
    if (f.kind == KindFilter::Income) s.Add(" AND income = 1");
    if (f.kind == KindFilter::Expense) s.Add(" AND income = 0");
    if (!listsTransactions(f)) s.Add(" AND 1 = 0");
  };
  constexpr Sql kSums =
      "SELECT coalesce(sum(n), 0), total(CASE WHEN income THEN total END), "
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
  return filtered(ix,
                  "count(*), total(CASE WHEN t.type = 'income' THEN t.amount END), "
                  "total(CASE WHEN t.type <> 'income' THEN t.amount END)",
                  user_id, f);
}

// The count (transfers too) and sums (transactions only) of the filter.
Result<FilterTotals> filteredTotals(ReadTxn& db, const ListIndexes& ix, uint64_t user_id,
                                    const TransactionFilter& f) {
  const Statement s = totalsStatement(ix, user_id, f);
  FilterTotals totals;
  auto r = db.Query(s.Text(), s.Args(), [&](const Row& row) {
    totals = {row.Int(0), row.Real(1), row.Real(2)};
  });
  if (!r) return std::unexpected(r.error());
  if (listsTransfers(f)) {
    const Statement t = filteredTransfers("count(*)", user_id, f);
    r = db.Query(t.Text(), t.Args(), [&](const Row& row) { totals.count += row.Int(0); });
    if (!r) return std::unexpected(r.error());
  }
  return totals;
}

// Where a deep page begins, found in the day sums instead of by stepping
// over every row before it: the stored day its first row lies on and how
// many rows lie on later days. Only for the list without a filter, or by
// kind alone, which the day sums count; nothing for a page near the top.
struct Place {
  std::string day;
  int64_t rows_before = 0;
};

Result<std::optional<Place>> deepPlace(ReadTxn& db, const ListIndexes& ix, uint64_t user_id,
                                       const TransactionFilter& f, int64_t offset) {
  constexpr int64_t kStepped = 1000;  // fewer rows are cheaper stepped over
  using K = ReferenceFilter::Kind;
  if (offset < kStepped || !ix.sums || !f.words.empty() || f.from || f.to || f.min || f.max ||
      f.category.kind != K::Any || f.account.kind != K::Any || f.kind == KindFilter::Transfer) {
    return std::nullopt;
  }
  // Rows per stored day, the latest first: the transfers' (few) counted, the
  // transactions' from the sums, read from the latest day down in growing
  // chunks until the page's day lies among the days read whole: a page near
  // the top reads a few days, not the user's whole history.
  std::map<std::string, int64_t, std::greater<>> per_day;
  if (listsTransfers(f)) {
    auto r = db.Query(
        "SELECT CASE WHEN typeof(date) = 'text' THEN substr(date, 1, 10) ELSE '' END, count(*) "
        "FROM transfers WHERE user_id = ? GROUP BY 1",
        {user_id}, [&](const Row& row) { per_day[row.Text(0)] += row.Int(1); });
    if (!r) return std::unexpected(r.error());
  }
  std::optional<std::string> lowest;  // the earliest day of the sums read so far
  for (int64_t chunk = 128;; chunk *= 4) {
    Statement s;
    s.Add("SELECT day, sum(n) FROM transactions_day_sums WHERE user_id = ?", user_id);
    if (f.kind == KindFilter::Income) s.Add(" AND income = 1");
    if (f.kind == KindFilter::Expense) s.Add(" AND income = 0");
    if (lowest) s.Add(" AND day < ?", *lowest);
    s.Add(" GROUP BY day ORDER BY day DESC LIMIT ?", chunk);
    int64_t read = 0;
    auto r = db.Query(s.Text(), s.Args(), [&](const Row& row) {
      lowest = row.Text(0);
      per_day[*lowest] += row.Int(1);
      ++read;
    });
    if (!r) return std::unexpected(r.error());
    const bool whole = read < chunk;  // every day's sums are read
    int64_t before = 0;
    for (const auto& [day, n] : per_day) {
      if (!whole && day < *lowest) break;  // its sums may lie in the next chunk
      if (before + n > offset) {
        // Dates that are no text sort after every text; they are stepped over.
        if (day.empty()) return std::nullopt;
        return Place{day, before};
      }
      before += n;
    }
    if (whole) return std::nullopt;
  }
}

// "[1,2,3]": ids travel as one JSON parameter, read back by json_each.
std::string idList(const std::vector<uint64_t>& ids) {
  std::string out = "[";
  for (uint64_t id : ids) out += fmt::format("{}{}", out.size() > 1 ? "," : "", id);
  return out + "]";
}

// One entry of the list: a transaction (kind 0) or a transfer (kind 1).
struct Entry {
  int64_t kind = 0;
  uint64_t id = 0;
};

Result<std::vector<Entry>> entries(ReadTxn& db, const Statement& s) {
  std::vector<Entry> out;
  auto r = db.Query(s.Text(), s.Args(), [&](const Row& row) {
    out.push_back({row.Int(0), row.Id(1)});
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

// The user's rows of these entries, in the entries' order; transactions with
// their category and bank account. The ids drive the lookups (by primary
// key); the "+" keeps SQLite from walking the user's index instead.
Result<std::vector<ListedRow>> rowsOf(ReadTxn& db, uint64_t user_id, std::span<const Entry> list) {
  std::vector<uint64_t> transaction_ids, transfer_ids;
  for (const Entry& e : list) (e.kind == 0 ? transaction_ids : transfer_ids).push_back(e.id);
  constexpr Sql kByIds = "`id` IN (SELECT value FROM json_each(?)) AND +`user_id` = ?";
  std::vector<TransactionView> transactions;
  std::vector<Transfer> transfers;
  if (!transaction_ids.empty()) {
    auto rows = List<Transaction>(db, kByIds, {idList(transaction_ids), user_id});
    if (!rows) return std::unexpected(rows.error());
    transactions.reserve(rows->size());
    for (Transaction& t : *rows) transactions.push_back({std::move(t), {}, {}});
    if (auto r = LoadCategories(db, user_id, transactions); !r) return std::unexpected(r.error());
    if (auto r = LoadBankAccounts(db, user_id, transactions); !r) return std::unexpected(r.error());
  }
  if (!transfer_ids.empty()) {
    auto rows = List<Transfer>(db, kByIds, {idList(transfer_ids), user_id});
    if (!rows) return std::unexpected(rows.error());
    transfers = std::move(*rows);
  }
  std::unordered_map<uint64_t, TransactionView*> transaction_of;
  std::unordered_map<uint64_t, Transfer*> transfer_of;
  for (TransactionView& t : transactions) transaction_of[t.row.ID] = &t;
  for (Transfer& t : transfers) transfer_of[t.ID] = &t;
  std::vector<ListedRow> out;
  out.reserve(list.size());
  for (const Entry& e : list) {
    // A row deleted between the two statements is left out.
    if (e.kind == 0) {
      if (auto hit = transaction_of.find(e.id); hit != transaction_of.end()) {
        out.emplace_back(std::move(*hit->second));
      }
    } else if (auto hit = transfer_of.find(e.id); hit != transfer_of.end()) {
      out.emplace_back(std::move(*hit->second));
    }
  }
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
// texts. It keeps only which rows hold a trigram (detail=none: no positions,
// no sizes), all a search asks of it, at a fraction of the reads and writes.
constexpr SchemaObject kSearchObjects[] = {
    {"transactions_search",
     "CREATE VIRTUAL TABLE transactions_search USING fts5(description, content='transactions', "
     "content_rowid='id', tokenize='trigram', detail='none', columnsize=0)"},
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
// Filled, then merged into one segment: a lookup then reads one list per
// trigram instead of one per segment the filling left.
constexpr Sql kSearchFill[] = {
    "INSERT INTO transactions_search(transactions_search) VALUES ('rebuild')",
    "INSERT INTO transactions_search(transactions_search) VALUES ('optimize')",
};

// The running counts and sums that answer a filter's count and sums, and
// find a deep page's place, without reading the rows: per user, stored day
// (the first ten characters of the date text, which order the list), local
// day (the instant's day in the server's zone, by which the filter's days
// count) and kind; and per user, category, account and kind. A date that is
// no text has '' for both days; NULL references are key 0 (ids start at 1).
#define TW_TEXT(row) "CASE WHEN typeof(" row ".date) = 'text' THEN "
#define TW_DAY_COLUMNS(row)                                                          \
  row ".user_id, " TW_TEXT(row) "substr(" row ".date, 1, 10) ELSE '' END, " TW_TEXT( \
      row) "ifnull(date(" row ".date, 'localtime'), '') ELSE '' END, " row ".type = 'income'"
#define TW_DAY_KEY(row) "(" TW_DAY_COLUMNS(row) ")"
#define TW_REFERENCE_COLUMNS(row)                                                          \
  row ".user_id, ifnull(" row ".category_id, 0), ifnull(" row ".bank_account_id, 0), " row \
      ".type = 'income'"
#define TW_REFERENCE_KEY(row) "(" TW_REFERENCE_COLUMNS(row) ")"
// The amount as a number: a NULL adds 0, as total() skips it. A sum may
// still become NULL (infinities of both signs), so no sum column refuses it.
#define TW_AMOUNT(row) "ifnull(" row ".amount * 1.0, 0)"
#define TW_ADD(row) \
  "INSERT INTO transactions_day_sums (user_id, day, local_day, income, n, total) "         \
  "VALUES (" TW_DAY_COLUMNS(row) ", 1, " TW_AMOUNT(row) ") ON CONFLICT DO UPDATE SET "     \
  "n = n + 1, total = total + excluded.total; "                                             \
  "INSERT INTO transactions_reference_sums (user_id, category_key, account_key, income, n, " \
  "total) VALUES (" TW_REFERENCE_COLUMNS(row) ", 1, " TW_AMOUNT(row) ") ON CONFLICT DO "   \
  "UPDATE SET n = n + 1, total = total + excluded.total; "
#define TW_REMOVE(row) \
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

constexpr SchemaGroup kSearchGroup{kSearchObjects, kSearchDrops, kSearchFill};
constexpr SchemaGroup kSumGroup{kSumObjects, kSumDrops, kSumFill};
constexpr SchemaGroup kGroups[] = {kSearchGroup, kSumGroup};

// The stored statement of each of the list's tables and triggers by name,
// read in one statement (a read asks it every time).
using StoredSchema = std::map<std::string, std::string, std::less<>>;

Result<StoredSchema> storedSchema(ReadTxn& db) {
  StoredSchema out;
  auto r = db.Query("SELECT name, sql FROM sqlite_master WHERE name GLOB 'transactions_*'", {},
                    [&](const Row& row) { out.emplace(row.Text(0), row.Text(1)); });
  if (!r) return std::unexpected(r.error());
  return out;
}

Result<void> remake(WriteTxn& c, const SchemaGroup& group) {
  for (Sql drop : group.drops) {
    if (auto r = c.Exec(drop.Text()); !r) return std::unexpected(r.error());
  }
  for (const SchemaObject& object : group.objects) {
    if (auto r = c.Exec(object.statement.Text()); !r) return std::unexpected(r.error());
  }
  for (Sql fill : group.fill) {
    if (auto r = c.Exec(fill.Text()); !r) return std::unexpected(r.error());
  }
  return {};
}

// The local day of a few instants across the years: a file whose sums were
// made under another zone gets them made again.
constexpr Sql kZoneProbe =
    "SELECT group_concat(datetime(column1, 'unixepoch', 'localtime'), ' ') FROM (VALUES (0), "
    "(631152000), (646790400), (1262304000), (1278000000), (1735689600), (1751328000))";

Result<std::string> zoneNow(ReadTxn& db) {
  std::string zone;
  auto r = db.Query(kZoneProbe.Text(), {}, [&](const Row& row) { zone = row.Text(0); });
  if (!r) return std::unexpected(r.error());
  return zone;
}

bool isSums(const SchemaGroup& group) {
  return group.objects.data() == kSumObjects;
}

// Whether every object of the group stands as this build makes it, and the
// sums were made under the server's zone.
Result<bool> groupInPlace(ReadTxn& db, const StoredSchema& stored, const SchemaGroup& group) {
  for (const SchemaObject& object : group.objects) {
    const auto found = stored.find(object.name.Text());
    if (found == stored.end() || found->second != object.statement.Text()) return false;
  }
  if (!isSums(group)) return true;
  if (!stored.contains("transactions_sums_zone")) return false;
  auto zone = zoneNow(db);
  if (!zone) return std::unexpected(zone.error());
  std::optional<std::string> zone_of_sums;
  auto read = db.Query("SELECT zone FROM transactions_sums_zone", {},
                       [&](const Row& row) { zone_of_sums = row.Text(0); });
  if (!read) return std::unexpected(read.error());
  return zone_of_sums == *zone;
}

Result<ListIndexes> listIndexes(ReadTxn& db) {
  if (!db.SqlDialect().list_indexes) return ListIndexes{};
  auto stored = storedSchema(db);
  if (!stored) return std::unexpected(stored.error());
  auto search = groupInPlace(db, *stored, kSearchGroup);
  if (!search) return std::unexpected(search.error());
  auto sums = groupInPlace(db, *stored, kSumGroup);
  if (!sums) return std::unexpected(sums.error());
  return ListIndexes{.search = *search, .sums = *sums};
}

// Makes the group anew from the table unless it is in place (answers
// whether it was). A trigger missing (a rebuilt table loses its triggers)
// means writes went past it.
Result<bool> bringInPlace(WriteTxn& tx, const SchemaGroup& group) {
  auto stored = storedSchema(tx);
  if (!stored) return std::unexpected(stored.error());
  auto in_place = groupInPlace(tx, *stored, group);
  if (!in_place || *in_place) return in_place;
  if (auto r = remake(tx, group); !r) return std::unexpected(r.error());
  if (!isSums(group)) return false;
  auto zone = zoneNow(tx);
  if (!zone) return std::unexpected(zone.error());
  for (Sql step : {Sql("CREATE TABLE IF NOT EXISTS transactions_sums_zone (zone TEXT)"),
                   Sql("DELETE FROM transactions_sums_zone")}) {
    if (auto r = tx.Exec(step.Text()); !r) return std::unexpected(r.error());
  }
  if (auto r = tx.Exec("INSERT INTO transactions_sums_zone (zone) VALUES (?)", {*zone}); !r) {
    return std::unexpected(r.error());
  }
  return false;
}

// SQLite's count of schema changes, kept in the file: another program's
// change raises it too.
Result<int64_t> schemaVersion(ReadTxn& db) {
  int64_t version = 0;
  auto r = db.Query("PRAGMA schema_version", {}, [&](const Row& row) { version = row.Int(0); });
  if (!r) return std::unexpected(r.error());
  return version;
}

}  // namespace

Result<FilteredListing> FilteredList(ReadTxn& db, uint64_t user_id,
                                     const TransactionFilter& filter) {
  auto ix = listIndexes(db);
  if (!ix) return std::unexpected(ix.error());
  int64_t offset = (filter.page - 1) * kRowsPerPage;
  std::vector<Entry> page;
  std::optional<FilterTotals> totals;
  if (!filter.words.empty() && listsTransactions(filter)) {
    // A search reads every hit anyway (its page is by date, its count and
    // sums are of all hits): one statement gives the page and, on each of its
    // rows, the count and sums of all, added in the order the sums' own
    // statement adds them (the index's). Only a page past the end, or a
    // search of transfers alone (no sums), reads them apart.
    Statement s;
    s.Add(
         "SELECT kind, id, count(*) OVER (), total(CASE WHEN type = 'income' THEN amount END) "
         "OVER (), total(CASE WHEN type <> 'income' THEN amount END) OVER () FROM (")
        .Append(listArms(*ix, user_id, filter, std::nullopt, true))
        .Add(") AS hits")
        .Add(kPageOrder)
        .Add(" LIMIT ? OFFSET ?", kRowsPerPage, offset);
    auto r = db.Query(s.Text(), s.Args(), [&](const Row& row) {
      page.push_back({row.Int(0), row.Id(1)});
      totals = FilterTotals{row.Int(2), row.Real(3), row.Real(4)};
    });
    if (!r) return std::unexpected(r.error());
  } else {
    auto place = deepPlace(db, *ix, user_id, filter, offset);
    if (!place) return std::unexpected(place.error());
    std::optional<std::string> before;
    if (*place) {
      // Only the rows of one stored day are stepped over one by one.
      before = (*place)->day + "\xFF";
      offset -= (*place)->rows_before;
    }
    Statement s = listArms(*ix, user_id, filter, before, false);
    s.Add(kPageOrder).Add(" LIMIT ? OFFSET ?", kRowsPerPage, offset);
    auto listed = entries(db, s);
    if (!listed) return std::unexpected(listed.error());
    page = std::move(*listed);
  }
  if (!totals) {
    auto counted = filteredTotals(db, *ix, user_id, filter);
    if (!counted) return std::unexpected(counted.error());
    totals = *counted;
  }
  auto rows = rowsOf(db, user_id, page);
  if (!rows) return std::unexpected(rows.error());
  return FilteredListing{std::move(*rows), *totals};
}

Result<void> ForEachFilteredTransaction(ReadTxn& tx, uint64_t user_id,
                                        const TransactionFilter& filter,
                                        const std::function<void(const TransactionView&)>& fn) {
  constexpr size_t kChunk = 1000;
  auto ix = listIndexes(tx);
  if (!ix) return std::unexpected(ix.error());
  Statement s = filtered(*ix, "0, t.id", user_id, filter);
  s.Add(" ORDER BY t.date DESC, t.created_at DESC NULLS LAST, t.id DESC");  // as the list
  auto all = entries(tx, s);
  if (!all) return std::unexpected(all.error());
  for (size_t at = 0; at < all->size(); at += kChunk) {
    auto rows = rowsOf(
        tx, user_id, std::span<const Entry>(*all).subspan(at, std::min(kChunk, all->size() - at)));
    if (!rows) return std::unexpected(rows.error());
    for (const ListedRow& row : *rows) fn(std::get<TransactionView>(row));
  }
  return {};
}

Result<std::vector<Transfer>> FilteredTransfers(ReadTxn& tx, uint64_t user_id,
                                                const TransactionFilter& filter) {
  std::vector<Transfer> out;
  if (!listsTransfers(filter)) return out;
  Statement s = filteredTransfers("r.id", user_id, filter);
  s.Add(" ORDER BY r.date DESC, r.created_at DESC NULLS LAST, r.id DESC");  // as the list
  std::vector<Entry> list;
  auto r = tx.Query(s.Text(), s.Args(), [&](const Row& row) { list.push_back({1, row.Id(0)}); });
  if (!r) return std::unexpected(r.error());
  auto rows = rowsOf(tx, user_id, list);
  if (!rows) return std::unexpected(rows.error());
  for (ListedRow& row : *rows) out.push_back(std::move(std::get<Transfer>(row)));
  return out;
}

Result<int64_t> CategorizeOwned(WriteTxn& tx, uint64_t user_id, const std::vector<uint64_t>& ids,
                                std::optional<uint64_t> category_id) {
  if (auto locked = LockUser(tx, user_id); !locked) return std::unexpected(locked.error());
  if (category_id) {
    if (auto found = FindOwned<Category>(tx, user_id, *category_id); !found) {
      return std::unexpected(found.error());
    }
  }
  return tx.Exec(
      "UPDATE transactions SET category_id = ?, updated_at = ? "
      "WHERE user_id = ? AND id IN (SELECT value FROM json_each(?))",
      {category_id, Time::Now(), user_id, idList(ids)});
}

Result<int64_t> DeleteOwnedMany(WriteTxn& tx, uint64_t user_id, const std::vector<uint64_t>& ids) {
  if (auto locked = LockUser(tx, user_id); !locked) return std::unexpected(locked.error());
  return tx.Exec(
      "DELETE FROM transactions WHERE user_id = ? AND id IN (SELECT value FROM json_each(?))",
      {user_id, idList(ids)});
}

Result<void> EnsureListIndexes(Database& db) {
  for (const SchemaGroup& group : kGroups) {
    // Checked and made in one write: nothing writes past the triggers
    // between the look and the making.
    auto made = db.Write([&](WriteTxn& tx) { return bringInPlace(tx, group); });
    if (!made) return std::unexpected(made.error());
  }
  // Another program may change the schema while the server runs (drop a
  // trigger, or a table a trigger writes to): every write would then fail,
  // or the index and sums would fall behind. The writer looks again before
  // a group whenever the schema changed, and makes what is missing in the
  // group's own transaction, before its writes.
  auto checked = std::make_shared<std::atomic<int64_t>>(-1);
  db.BeforeEachWriteGroup([checked](WriteTxn& tx) -> Result<void> {
    auto version = schemaVersion(tx);
    if (!version) return std::unexpected(version.error());
    if (*version == checked->load()) return {};
    bool whole = true;
    for (const SchemaGroup& group : kGroups) {
      auto in_place = bringInPlace(tx, group);
      if (!in_place) return std::unexpected(in_place.error());
      whole = whole && *in_place;
    }
    // Noted only when found whole: a making undone with its group is looked
    // at again before the next one.
    if (whole) checked->store(*version);
    return {};
  });
  return {};
}

}  // namespace talerwerk::db
