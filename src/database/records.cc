/*
 * Turns the field lists of RecordFields into SQL texts and bound values, and result rows back into
 * records. A read joins a per-type select with a condition and suffix, runs it through Query and
 * fills records with readInto; a write binds the fields with bindColumns. Texts, bound values and
 * result columns all follow the order of that one field list, so they stay matched only while each
 * walks it the same way. The owned operations put the user id into the statement and its arguments
 * themselves. The templates are instantiated by the macros below, so a new record type has to be
 * listed there.
 */
#include "database/records.h"

#include "database/records_by_condition.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "database/statement_log.h"
#include "models/record_fields.h"

namespace talerwerk::db {
namespace {

// The statement texts of one record, built once from its column list.
template <class R>
struct Statements {
  std::string select;  // "SELECT `id`,... FROM `t`"
  // Leaves `id` out, so the database assigns it.
  std::string insert;
  // Ends in its WHERE clause, which lets UpdateOwned append a further AND to it.
  std::string update;

  // The local static is built on the first call for each R, even with several threads arriving at
  // once, and the reference stays valid afterwards.
  static const Statements& get() {
    static const Statements s = [] {
      std::string names, placeholders, assignments;
      for (const auto& c : RecordFields<R>::fields) {
        // Empty only in the first round, while `names` is still empty, so it has to be taken
        // before `names` grows. Columns a and b give "`a`,`b`", "?,?" and "`a`=?,`b`=?".
        std::string_view sep = names.empty() ? "" : ",";
        names += fmt::format("{}`{}`", sep, c.column);
        placeholders += fmt::format("{}?", sep);
        assignments += fmt::format("{}`{}`=?", sep, c.column);
      }
      std::string_view table = RecordFields<R>::table;
      // Initialised by position: the three texts must stand in the order of the members above.
      return Statements{
          fmt::format("SELECT `id`,{} FROM `{}`", names, table),
          fmt::format("INSERT INTO `{}` ({}) VALUES ({})", table, names, placeholders),
          fmt::format("UPDATE `{}` SET {} WHERE `id`=?", table, assignments),
      };
    }();
    return s;
  }
};

// The values of all fields in list order, which is the order of the placeholders in both `insert`
// and `update`. The id is not among them; the update operations append it.
template <class R>
Values bindColumns(const R& record) {
  Values values;
  values.reserve(RecordFields<R>::fields.size() + 1);
  for (const auto& c : RecordFields<R>::fields) {
    // Each entry holds a member pointer of one of several types; visit unpacks it so the value is
    // added with its own type.
    std::visit([&](auto member) { values.emplace_back(record.*member); }, c.member);
  }
  return values;
}

// Reads a row of Statements<R>::select into `record`: `id` first, then the
// columns in order. Its texts keep their buffers, so a record read again
// and again (a list of any length) allocates only for longer texts.
template <class R>
void readInto(const Row& row, R& record) {
  record.ID = row.Id(0);
  int col = 1;
  for (const auto& c : RecordFields<R>::fields) {
    std::visit(
        [&](auto member) {
          auto& field = record.*member;
          using T = std::remove_reference_t<decltype(field)>;
          // The branch is picked at compile time by the exact member type. The final else takes
          // whatever is left as an optional time, so a new member type needs a branch of its own
          // before it.
          if constexpr (std::is_same_v<T, std::string>)
            field.assign(row.TextView(col));
          else if constexpr (std::is_same_v<T, uint64_t>)
            field = row.Id(col);
          else if constexpr (std::is_same_v<T, std::optional<uint64_t>>)
            field = row.OptId(col);
          else if constexpr (std::is_same_v<T, int64_t>)
            field = row.Int(col);
          else if constexpr (std::is_same_v<T, std::optional<int64_t>>)
            field = row.OptInt(col);
          else if constexpr (std::is_same_v<T, double>)
            field = row.Real(col);
          else if constexpr (std::is_same_v<T, bool>)
            field = row.Bool(col);
          else if constexpr (std::is_same_v<T, Time>)
            field = row.TimeAt(col);
          else
            field = row.OptTime(col);
        },
        c.member);
    // Moves on once per field whatever its type: field 0 is read from column 1, field 1 from
    // column 2.
    ++col;
  }
}

// Starts from a fresh record, so members outside the field list keep their defaults.
template <class R>
R readRecord(const Row& row) {
  R record;
  readInto(row, record);
  return record;
}

// A failure part way drops the rows already read; the caller gets either the whole list or the
// error.
template <class R>
Result<std::vector<R>> listBy(ReadTxn& db, const std::string& sql, const Values& args) {
  std::vector<R> records;
  auto r = db.Query(sql, args, [&](const Row& row) { records.push_back(readRecord<R>(row)); });
  if (!r) return std::unexpected(r.error());
  return records;
}

// Every row replaces the one before, so the last would win; callers pass a statement that matches
// by id or ends in LIMIT 1.
template <class R>
Result<R> oneBy(ReadTxn& db, const std::string& sql, const Values& args) {
  std::optional<R> record;
  auto r = db.Query(sql, args, [&](const Row& row) { record = readRecord<R>(row); });
  if (!r) return std::unexpected(r.error());
  // A query without rows succeeds, so the missing record is turned into an error here, and logged
  // because Query saw no failure.
  if (!record) {
    Error err = NotFound();
    LogFailedStatement(sql, err.message);
    return std::unexpected(std::move(err));
  }
  return std::move(*record);
}

// The condition goes in without parentheses, as it is the whole WHERE clause. With "email = ?" and
// First's suffix the text ends in "WHERE email = ? ORDER BY `id` LIMIT 1".
template <class R>
std::string selectWhere(Sql where, Sql suffix) {
  std::string sql = Statements<R>::get().select;
  if (!where.Text().empty()) sql += fmt::format(" WHERE {}", where.Text());
  if (!suffix.Text().empty()) sql += fmt::format(" {}", suffix.Text());
  return sql;
}

// SQLite takes at most 32766 parameters per statement; a list never comes
// near that, but a longer one is split rather than failing.
constexpr size_t kMaxIdsPerQuery = 30000;

// Fills one optional member of every view in three steps: collect the ids, fetch their records,
// hand them out. `id` points into the view's row, `target` into the view itself.
template <class View, class Record, class Target>
Result<void> loadReferenced(ReadTxn& db, uint64_t user_id, std::vector<View>& views,
                            std::optional<uint64_t> Record::*id,
                            std::optional<Target> View::*target) {
  std::vector<uint64_t> ids;
  for (const View& view : views) {
    if (view.row.*id) ids.push_back(*(view.row.*id));
  }
  // unique drops only neighbouring duplicates, hence the sort first: 7,3,7 becomes 3,7,7 and then
  // 3,7.
  std::ranges::sort(ids);
  ids.erase(std::ranges::unique(ids).begin(), ids.end());

  std::unordered_map<uint64_t, Target> found;
  // Without ids no query runs. 70000 distinct ids take three: 30000, 30000 and 10000.
  for (size_t start = 0; start < ids.size(); start += kMaxIdsPerQuery) {
    size_t count = std::min(kMaxIdsPerQuery, ids.size() - start);
    // Only placeholders are added to the text; the ids travel as parameters.
    std::string sql = Statements<Target>::get().select + " WHERE `user_id` = ? AND `id` IN (?";
    // The first placeholder is already in the text, so three ids add two more: "IN (?,?,?)". With
    // the user id a full chunk binds 30001 parameters, still below the limit.
    for (size_t i = 1; i < count; ++i) sql += ",?";
    sql += ")";
    Values args{user_id};
    args.insert(args.end(), ids.begin() + static_cast<std::ptrdiff_t>(start),
                ids.begin() + static_cast<std::ptrdiff_t>(start + count));
    auto r = db.Query(sql, args, [&](const Row& row) {
      Target t = readRecord<Target>(row);
      // The map's pair builds its key before its value, so the ID is read before `t` is moved
      // from.
      found.emplace(t.ID, std::move(t));
    });
    // No view has been touched yet, so a failed chunk leaves them all as they were.
    if (!r) return r;
  }
  for (View& view : views) {
    // A null reference is treated like an id that was not found; both clear the member, including
    // anything left from an earlier load.
    auto hit = view.row.*id ? found.find(*(view.row.*id)) : found.end();
    if (hit == found.end()) {
      (view.*target).reset();
    } else {
      // Copied rather than moved, since several views may refer to the same record.
      view.*target = hit->second;
    }
  }
  return {};
}

}  // namespace

template <class R>
Result<void> Insert(WriteTxn& db, R& record) {
  // Times set by the caller are kept. The ones filled in here stay in the record even if the
  // insert fails, while the ID is set only on success.
  if (record.CreatedAt.IsZero()) record.CreatedAt = Time::Now();
  if (record.UpdatedAt.IsZero()) record.UpdatedAt = Time::Now();
  auto id = db.InsertReturningId(Statements<R>::get().insert, bindColumns(record));
  if (!id) return std::unexpected(id.error());
  record.ID = *id;
  return {};
}

// Brings its own order and limit, so oneBy sees at most one row.
template <class R>
Result<R> First(ReadTxn& db, Sql where, const Values& args) {
  return oneBy<R>(db, selectWhere<R>(where, "ORDER BY `id` LIMIT 1"), args);
}

template <class R>
Result<std::vector<R>> List(ReadTxn& db, Sql where, const Values& args, Sql suffix) {
  return listBy<R>(db, selectWhere<R>(where, suffix), args);
}

// Unlike Insert, replaces UpdatedAt even when it is set. CreatedAt is written as it stands in the
// record, so a record not read from the table first would overwrite the stored one.
template <class R>
Result<int64_t> Update(WriteTxn& db, R& record) {
  record.UpdatedAt = Time::Now();
  Values args = bindColumns(record);
  // Last, because the WHERE placeholder follows those of the SET list.
  args.emplace_back(record.ID);
  return db.Exec(Statements<R>::get().update, args);
}

// An empty `where` deletes every row of the table, whoever owns it.
template <class R>
Result<int64_t> Delete(WriteTxn& db, Sql where, const Values& args) {
  std::string sql = fmt::format("DELETE FROM `{}`", RecordFields<R>::table);
  if (!where.Text().empty()) sql += fmt::format(" WHERE {}", where.Text());
  return db.Exec(sql, args);
}

// The template bodies are visible in this file only; other files link against the instantiations
// made here, and a type left out fails at link time.
#define TALERWERK_RECORD_OPS(R)                                               \
  template Result<void> Insert<R>(WriteTxn&, R&);                             \
  template Result<R> First<R>(ReadTxn&, Sql, const Values&);                  \
  template Result<std::vector<R>> List<R>(ReadTxn&, Sql, const Values&, Sql); \
  template Result<int64_t> Update<R>(WriteTxn&, R&);                          \
  template Result<int64_t> Delete<R>(WriteTxn&, Sql, const Values&);
TALERWERK_RECORD_OPS(User)
TALERWERK_RECORD_OPS(Category)
TALERWERK_RECORD_OPS(BankAccount)
TALERWERK_RECORD_OPS(Depot)
TALERWERK_RECORD_OPS(RecurrenceRule)
TALERWERK_RECORD_OPS(Transaction)
TALERWERK_RECORD_OPS(Transfer)
#undef TALERWERK_RECORD_OPS

// ---- Owned rows ----------------------------------------------------------------

namespace {

// The ownership filter, written once: `user_id` first, then the caller's
// condition in parentheses so an OR inside it cannot widen the match.
template <class R>
std::string ownedSelect(Sql where, Sql suffix) {
  std::string sql = Statements<R>::get().select + " WHERE `user_id` = ?";
  if (!where.Text().empty()) sql += fmt::format(" AND ({})", where.Text());
  if (!suffix.Text().empty()) sql += fmt::format(" {}", suffix.Text());
  return sql;
}

// The arguments for a text from ownedSelect: user 7 with {5} gives {7, 5}. A condition should use
// bare "?", since "?1" in it would name the user id.
Values withUser(uint64_t user_id, const Values& args) {
  Values all{user_id};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

}  // namespace

template <class R>
Result<std::vector<R>> ListOwned(ReadTxn& db, uint64_t user_id, Sql suffix) {
  return listBy<R>(db, ownedSelect<R>("", suffix), {user_id});
}

template <class R>
Result<void> ForEachOwned(ReadTxn& db, uint64_t user_id, Sql suffix,
                          const std::function<void(const R&)>& fn) {
  // One record serves all rows, so the reference `fn` receives holds its values only until the
  // next row; `fn` must copy what it wants to keep.
  R record;
  return db.Query(ownedSelect<R>("", suffix), {user_id}, [&](const Row& row) {
    readInto(row, record);
    fn(record);
  });
}

template <class R>
Result<std::vector<R>> ListOwnedWhere(ReadTxn& db, uint64_t user_id, Sql where, const Values& args,
                                      Sql suffix) {
  return listBy<R>(db, ownedSelect<R>(where, suffix), withUser(user_id, args));
}

template <class R>
Result<R> FindOwned(ReadTxn& db, uint64_t user_id, uint64_t id) {
  // The text is the same for every call, so it is built once per R. Its placeholders are the user
  // id, then the id.
  static const std::string sql = ownedSelect<R>("`id` = ?", "LIMIT 1");
  return oneBy<R>(db, sql, {user_id, id});
}

template <class R>
Result<int64_t> CountOwned(ReadTxn& db, uint64_t user_id, Sql where, const Values& args) {
  std::string sql =
      fmt::format("SELECT COUNT(*) FROM `{}` WHERE `user_id` = ?", RecordFields<R>::table);
  if (!where.Text().empty()) sql += fmt::format(" AND ({})", where.Text());
  // COUNT(*) answers one row even when nothing matches, so the callback sets this on every
  // successful query.
  int64_t count = 0;
  auto r = db.Query(sql, withUser(user_id, args), [&](const Row& row) { count = row.Int(0); });
  if (!r) return std::unexpected(r.error());
  return count;
}

template <class R>
Result<void> InsertOwned(WriteTxn& db, uint64_t user_id, R& record) {
  record.UserID = user_id;
  return Insert(db, record);
}

template <class R>
Result<int64_t> UpdateOwned(WriteTxn& db, uint64_t user_id, R& record) {
  // Another user's row fails the added condition and counts as 0 rows changed, not as an error.
  static const std::string sql = Statements<R>::get().update + " AND `user_id`=?";
  // Both assignments must come before bindColumns reads the record. They remain in it even when no
  // row matched.
  record.UserID = user_id;
  record.UpdatedAt = Time::Now();
  Values args = bindColumns(record);
  args.emplace_back(record.ID);
  args.emplace_back(user_id);
  return db.Exec(sql, args);
}

template <class R>
Result<int64_t> DeleteOwned(WriteTxn& db, uint64_t user_id, uint64_t id) {
  // Here the id comes first and the user id second, the reverse of FindOwned; the arguments below
  // follow that order.
  static const std::string sql =
      fmt::format("DELETE FROM `{}` WHERE `id` = ? AND `user_id` = ?", RecordFields<R>::table);
  return db.Exec(sql, {id, user_id});
}

template <class R>
Result<int64_t> DeleteAllOwned(WriteTxn& db, uint64_t user_id) {
  static const std::string sql =
      fmt::format("DELETE FROM `{}` WHERE `user_id` = ?", RecordFields<R>::table);
  return db.Exec(sql, {user_id});
}

// A user row is found by its own `id`, so the `user_id` filter of ownedSelect does not apply.
Result<User> FindUser(ReadTxn& db, uint64_t user_id) {
  return oneBy<User>(db, Statements<User>::get().select + " WHERE `id` = ?", {user_id});
}

Result<User> FindUserByEmail(ReadTxn& db, std::string_view email) {
  return First<User>(db, "email = ?", {email});
}

Result<std::vector<User>> FindUsersByEmailFolded(ReadTxn& db, std::string_view email) {
  // The database folds both sides, so one rule covers the stored and the given text; ForPostgres
  // renames both calls to tw_lower.
  return List<User>(db, "lower(email) = lower(?)", {email}, "ORDER BY id LIMIT 2");
}

Result<void> InsertUser(WriteTxn& db, User& user) {
  return Insert(db, user);
}

Result<std::vector<User>> ListUsers(ReadTxn& tx) {
  return List<User>(tx, "", {}, "ORDER BY `id`");
}

#define TALERWERK_OWNED_OPS(R)                                                                    \
  template Result<std::vector<R>> ListOwned<R>(ReadTxn&, uint64_t, Sql);                          \
  template Result<void> ForEachOwned<R>(ReadTxn&, uint64_t, Sql,                                  \
                                        const std::function<void(const R&)>&);                    \
  template Result<std::vector<R>> ListOwnedWhere<R>(ReadTxn&, uint64_t, Sql, const Values&, Sql); \
  template Result<R> FindOwned<R>(ReadTxn&, uint64_t, uint64_t);                                  \
  template Result<int64_t> CountOwned<R>(ReadTxn&, uint64_t, Sql, const Values&);                 \
  template Result<void> InsertOwned<R>(WriteTxn&, uint64_t, R&);                                  \
  template Result<int64_t> UpdateOwned<R>(WriteTxn&, uint64_t, R&);                               \
  template Result<int64_t> DeleteOwned<R>(WriteTxn&, uint64_t, uint64_t);                         \
  template Result<int64_t> DeleteAllOwned<R>(WriteTxn&, uint64_t);
// CategoryRule and Budget are listed here only, so other files reach them just through the owned
// operations; the Insert that InsertOwned calls is instantiated implicitly.
TALERWERK_OWNED_OPS(Category)
TALERWERK_OWNED_OPS(BankAccount)
TALERWERK_OWNED_OPS(Depot)
TALERWERK_OWNED_OPS(RecurrenceRule)
TALERWERK_OWNED_OPS(Transaction)
TALERWERK_OWNED_OPS(Transfer)
TALERWERK_OWNED_OPS(CategoryRule)
TALERWERK_OWNED_OPS(Budget)
#undef TALERWERK_OWNED_OPS

Result<void> LoadCategories(ReadTxn& db, uint64_t user_id, std::vector<TransactionView>& rows) {
  // The two member pointers choose the relation: the optional's type in the view decides which
  // table is read.
  return loadReferenced(db, user_id, rows, &Transaction::CategoryID, &TransactionView::category);
}
Result<void> LoadBankAccounts(ReadTxn& db, uint64_t user_id, std::vector<TransactionView>& rows) {
  return loadReferenced(db, user_id, rows, &Transaction::BankAccountID, &TransactionView::account);
}
Result<void> LoadCategories(ReadTxn& db, uint64_t user_id, std::vector<RecurrenceRuleView>& rows) {
  return loadReferenced(db, user_id, rows, &RecurrenceRule::CategoryID,
                        &RecurrenceRuleView::category);
}
Result<void> LoadBankAccounts(ReadTxn& db, uint64_t user_id,
                              std::vector<RecurrenceRuleView>& rows) {
  return loadReferenced(db, user_id, rows, &RecurrenceRule::BankAccountID,
                        &RecurrenceRuleView::account);
}

}  // namespace talerwerk::db
