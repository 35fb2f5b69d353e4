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

namespace talerwerk::db {
namespace {

// A stored column and the record member it holds. The member's type decides
// how it is bound and read, so each record lists its columns exactly once.
template <class R>
using Member = std::variant<std::string R::*, uint64_t R::*, std::optional<uint64_t> R::*,
                            int64_t R::*, std::optional<int64_t> R::*, double R::*, bool R::*,
                            Time R::*, std::optional<Time> R::*>;

template <class R>
struct Column {
  std::string_view name;
  Member<R> member;
};

// Per record: its table and its columns other than `id`, in table order.
template <class R>
struct Table;

template <>
struct Table<User> {
  static constexpr std::string_view name = "users";
  static constexpr std::array<Column<User>, 5> columns{{
      {"name", &User::Name},
      {"email", &User::Email},
      {"password_hash", &User::PasswordHash},
      {"created_at", &User::CreatedAt},
      {"updated_at", &User::UpdatedAt},
  }};
};

template <>
struct Table<Category> {
  static constexpr std::string_view name = "categories";
  static constexpr std::array<Column<Category>, 7> columns{{
      {"user_id", &Category::UserID},
      {"name", &Category::Name},
      {"description", &Category::Description},
      {"color", &Category::Color},
      {"icon", &Category::Icon},
      {"created_at", &Category::CreatedAt},
      {"updated_at", &Category::UpdatedAt},
  }};
};

template <>
struct Table<BankAccount> {
  static constexpr std::string_view name = "bank_accounts";
  static constexpr std::array<Column<BankAccount>, 8> columns{{
      {"user_id", &BankAccount::UserID},
      {"name", &BankAccount::Name},
      {"bank", &BankAccount::Bank},
      {"iban", &BankAccount::IBAN},
      {"balance", &BankAccount::Balance},
      {"account_type", &BankAccount::AccountType},
      {"created_at", &BankAccount::CreatedAt},
      {"updated_at", &BankAccount::UpdatedAt},
  }};
};

template <>
struct Table<RecurrenceRule> {
  static constexpr std::string_view name = "recurrence_rules";
  static constexpr std::array<Column<RecurrenceRule>, 16> columns{{
      {"user_id", &RecurrenceRule::UserID},
      {"amount", &RecurrenceRule::Amount},
      {"description", &RecurrenceRule::Description},
      {"category_id", &RecurrenceRule::CategoryID},
      {"type", &RecurrenceRule::Type},
      {"bank_account_id", &RecurrenceRule::BankAccountID},
      {"interval", &RecurrenceRule::Interval},
      {"interval_count", &RecurrenceRule::IntervalCount},
      {"start_date", &RecurrenceRule::StartDate},
      {"end_date", &RecurrenceRule::EndDate},
      {"day_of_week", &RecurrenceRule::DayOfWeek},
      {"day_of_month", &RecurrenceRule::DayOfMonth},
      {"is_active", &RecurrenceRule::IsActive},
      {"last_generated", &RecurrenceRule::LastGenerated},
      {"created_at", &RecurrenceRule::CreatedAt},
      {"updated_at", &RecurrenceRule::UpdatedAt},
  }};
};

template <>
struct Table<Transaction> {
  static constexpr std::string_view name = "transactions";
  static constexpr std::array<Column<Transaction>, 11> columns{{
      {"user_id", &Transaction::UserID},
      {"bank_account_id", &Transaction::BankAccountID},
      {"category_id", &Transaction::CategoryID},
      {"amount", &Transaction::Amount},
      {"description", &Transaction::Description},
      {"type", &Transaction::Type},
      {"date", &Transaction::Date},
      {"is_recurring", &Transaction::IsRecurring},
      {"recurrence_rule_id", &Transaction::RecurrenceRuleID},
      {"created_at", &Transaction::CreatedAt},
      {"updated_at", &Transaction::UpdatedAt},
  }};
};

template <>
struct Table<Depot> {
  static constexpr std::string_view name = "depots";
  static constexpr std::array<Column<Depot>, 7> columns{{
      {"user_id", &Depot::UserID},
      {"name", &Depot::Name},
      {"broker", &Depot::Broker},
      {"depot_number", &Depot::DepotNumber},
      {"total_value", &Depot::TotalValue},
      {"created_at", &Depot::CreatedAt},
      {"updated_at", &Depot::UpdatedAt},
  }};
};

template <>
struct Table<Transfer> {
  static constexpr std::string_view name = "transfers";
  static constexpr std::array<Column<Transfer>, 8> columns{{
      {"user_id", &Transfer::UserID},
      {"from_account_id", &Transfer::FromAccountID},
      {"to_account_id", &Transfer::ToAccountID},
      {"amount", &Transfer::Amount},
      {"date", &Transfer::Date},
      {"description", &Transfer::Description},
      {"created_at", &Transfer::CreatedAt},
      {"updated_at", &Transfer::UpdatedAt},
  }};
};

// The statement texts of one record, built once from its column list.
template <class R>
struct Statements {
  std::string select;  // "SELECT `id`,... FROM `t`"
  std::string insert;
  std::string update;

  static const Statements& get() {
    static const Statements s = [] {
      std::string names, placeholders, assignments;
      for (const auto& c : Table<R>::columns) {
        std::string_view sep = names.empty() ? "" : ",";
        names += fmt::format("{}`{}`", sep, c.name);
        placeholders += fmt::format("{}?", sep);
        assignments += fmt::format("{}`{}`=?", sep, c.name);
      }
      std::string_view table = Table<R>::name;
      return Statements{
          fmt::format("SELECT `id`,{} FROM `{}`", names, table),
          fmt::format("INSERT INTO `{}` ({}) VALUES ({})", table, names, placeholders),
          fmt::format("UPDATE `{}` SET {} WHERE `id`=?", table, assignments),
      };
    }();
    return s;
  }
};

template <class R>
Values bindColumns(const R& record) {
  Values values;
  values.reserve(Table<R>::columns.size() + 1);
  for (const auto& c : Table<R>::columns) {
    std::visit([&](auto member) { values.emplace_back(record.*member); }, c.member);
  }
  return values;
}

// Reads a row of Statements<R>::select: `id` first, then the columns in order.
template <class R>
R readRecord(const Row& row) {
  R record;
  record.ID = row.Id(0);
  int col = 1;
  for (const auto& c : Table<R>::columns) {
    std::visit(
        [&](auto member) {
          auto& field = record.*member;
          using T = std::remove_reference_t<decltype(field)>;
          if constexpr (std::is_same_v<T, std::string>)
            field = row.Text(col);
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
    ++col;
  }
  return record;
}

template <class R>
Result<std::vector<R>> listBy(ReadTxn& db, const std::string& sql, const Values& args) {
  std::vector<R> records;
  auto r = db.Query(sql, args, [&](const Row& row) { records.push_back(readRecord<R>(row)); });
  if (!r) return std::unexpected(r.error());
  return records;
}

template <class R>
Result<R> oneBy(ReadTxn& db, const std::string& sql, const Values& args) {
  std::optional<R> record;
  auto r = db.Query(sql, args, [&](const Row& row) { record = readRecord<R>(row); });
  if (!r) return std::unexpected(r.error());
  if (!record) {
    Error err = NotFound();
    LogFailedStatement(sql, err.message);
    return std::unexpected(std::move(err));
  }
  return std::move(*record);
}

template <class R>
std::string selectWhere(Sql where, Sql suffix) {
  std::string sql = Statements<R>::get().select;
  if (!where.text().empty()) sql += fmt::format(" WHERE {}", where.text());
  if (!suffix.text().empty()) sql += fmt::format(" {}", suffix.text());
  return sql;
}

// SQLite takes at most 32766 parameters per statement; a list never comes
// near that, but a longer one is split rather than failing.
constexpr size_t kMaxIdsPerQuery = 30000;

template <class Owner, class Target>
Result<void> loadReferenced(ReadTxn& db, uint64_t user_id, std::vector<Owner>& rows,
                            std::optional<uint64_t> Owner::*id,
                            std::optional<Target> Owner::*target) {
  std::vector<uint64_t> ids;
  for (const Owner& row : rows) {
    if (row.*id) ids.push_back(*(row.*id));
  }
  std::ranges::sort(ids);
  ids.erase(std::ranges::unique(ids).begin(), ids.end());

  std::unordered_map<uint64_t, Target> found;
  for (size_t start = 0; start < ids.size(); start += kMaxIdsPerQuery) {
    size_t count = std::min(kMaxIdsPerQuery, ids.size() - start);
    // Only placeholders are added to the text; the ids travel as parameters.
    std::string sql = Statements<Target>::get().select + " WHERE `user_id` = ? AND `id` IN (?";
    for (size_t i = 1; i < count; ++i) sql += ",?";
    sql += ")";
    Values args{user_id};
    args.insert(args.end(), ids.begin() + static_cast<std::ptrdiff_t>(start),
                ids.begin() + static_cast<std::ptrdiff_t>(start + count));
    auto r = db.Query(sql, args, [&](const Row& row) {
      Target t = readRecord<Target>(row);
      found.emplace(t.ID, std::move(t));
    });
    if (!r) return r;
  }
  for (Owner& row : rows) {
    auto hit = row.*id ? found.find(*(row.*id)) : found.end();
    if (hit == found.end()) {
      (row.*target).reset();
    } else {
      row.*target = hit->second;
    }
  }
  return {};
}

}  // namespace

template <class R>
Result<void> Insert(WriteTxn& db, R& record) {
  if (record.CreatedAt.IsZero()) record.CreatedAt = Time::Now();
  if (record.UpdatedAt.IsZero()) record.UpdatedAt = Time::Now();
  auto id = db.InsertReturningId(Statements<R>::get().insert, bindColumns(record));
  if (!id) return std::unexpected(id.error());
  record.ID = *id;
  return {};
}

template <class R>
Result<R> First(ReadTxn& db, Sql where, const Values& args) {
  return oneBy<R>(db, selectWhere<R>(where, "ORDER BY `id` LIMIT 1"), args);
}

template <class R>
Result<std::vector<R>> List(ReadTxn& db, Sql where, const Values& args, Sql suffix) {
  return listBy<R>(db, selectWhere<R>(where, suffix), args);
}

template <class R>
Result<int64_t> Update(WriteTxn& db, R& record) {
  record.UpdatedAt = Time::Now();
  Values args = bindColumns(record);
  args.emplace_back(record.ID);
  return db.Exec(Statements<R>::get().update, args);
}

template <class R>
Result<int64_t> Delete(WriteTxn& db, Sql where, const Values& args) {
  std::string sql = fmt::format("DELETE FROM `{}`", Table<R>::name);
  if (!where.text().empty()) sql += fmt::format(" WHERE {}", where.text());
  return db.Exec(sql, args);
}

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
  if (!where.text().empty()) sql += fmt::format(" AND ({})", where.text());
  if (!suffix.text().empty()) sql += fmt::format(" {}", suffix.text());
  return sql;
}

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
  return db.Query(ownedSelect<R>("", suffix), {user_id},
                  [&](const Row& row) { fn(readRecord<R>(row)); });
}

template <class R>
Result<std::vector<R>> ListOwnedWhere(ReadTxn& db, uint64_t user_id, Sql where, const Values& args,
                                      Sql suffix) {
  return listBy<R>(db, ownedSelect<R>(where, suffix), withUser(user_id, args));
}

template <class R>
Result<R> FindOwned(ReadTxn& db, uint64_t user_id, uint64_t id) {
  static const std::string sql = ownedSelect<R>("`id` = ?", "LIMIT 1");
  return oneBy<R>(db, sql, {user_id, id});
}

template <class R>
Result<int64_t> CountOwned(ReadTxn& db, uint64_t user_id, Sql where, const Values& args) {
  std::string sql = fmt::format("SELECT COUNT(*) FROM `{}` WHERE `user_id` = ?", Table<R>::name);
  if (!where.text().empty()) sql += fmt::format(" AND ({})", where.text());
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
  static const std::string sql = Statements<R>::get().update + " AND `user_id`=?";
  record.UserID = user_id;
  record.UpdatedAt = Time::Now();
  Values args = bindColumns(record);
  args.emplace_back(record.ID);
  args.emplace_back(user_id);
  return db.Exec(sql, args);
}

template <class R>
Result<int64_t> DeleteOwned(WriteTxn& db, uint64_t user_id, uint64_t id) {
  static const std::string sql =
      fmt::format("DELETE FROM `{}` WHERE `id` = ? AND `user_id` = ?", Table<R>::name);
  return db.Exec(sql, {id, user_id});
}

template <class R>
Result<int64_t> DeleteAllOwned(WriteTxn& db, uint64_t user_id) {
  static const std::string sql =
      fmt::format("DELETE FROM `{}` WHERE `user_id` = ?", Table<R>::name);
  return db.Exec(sql, {user_id});
}

Result<User> FindUser(ReadTxn& db, uint64_t user_id) {
  return oneBy<User>(db, Statements<User>::get().select + " WHERE `id` = ?", {user_id});
}

Result<User> FindUserByEmail(ReadTxn& db, std::string_view email) {
  return First<User>(db, "email = ?", {email});
}

Result<std::vector<User>> FindUsersByEmailFolded(ReadTxn& db, std::string_view email) {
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
TALERWERK_OWNED_OPS(Category)
TALERWERK_OWNED_OPS(BankAccount)
TALERWERK_OWNED_OPS(Depot)
TALERWERK_OWNED_OPS(RecurrenceRule)
TALERWERK_OWNED_OPS(Transaction)
TALERWERK_OWNED_OPS(Transfer)
#undef TALERWERK_OWNED_OPS

Result<void> LoadCategories(ReadTxn& db, uint64_t user_id, std::vector<Transaction>& rows) {
  return loadReferenced(db, user_id, rows, &Transaction::CategoryID, &Transaction::Category);
}
Result<void> LoadBankAccounts(ReadTxn& db, uint64_t user_id, std::vector<Transaction>& rows) {
  return loadReferenced(db, user_id, rows, &Transaction::BankAccountID, &Transaction::BankAccount);
}
Result<void> LoadRecurrenceRules(ReadTxn& db, uint64_t user_id, std::vector<Transaction>& rows) {
  return loadReferenced(db, user_id, rows, &Transaction::RecurrenceRuleID,
                        &Transaction::RecurrenceRule);
}
Result<void> LoadCategories(ReadTxn& db, uint64_t user_id, std::vector<RecurrenceRule>& rows) {
  return loadReferenced(db, user_id, rows, &RecurrenceRule::CategoryID, &RecurrenceRule::Category);
}
Result<void> LoadBankAccounts(ReadTxn& db, uint64_t user_id, std::vector<RecurrenceRule>& rows) {
  return loadReferenced(db, user_id, rows, &RecurrenceRule::BankAccountID,
                        &RecurrenceRule::BankAccount);
}

}  // namespace talerwerk::db
