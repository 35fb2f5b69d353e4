#pragma once
// The record operations every handler shares: insert, one-row lookup, list
// lookup, update, delete, and the loads of referenced records. The templates
// are instantiated in records.cc for User, Category, BankAccount, Depot,
// RecurrenceRule and Transaction.
//
//   auto rule = db::First<RecurrenceRule>(*DB, "id = ? AND user_id = ?", {id, user_id});
//   auto list = db::List<Transaction>(*DB, "user_id = ?", {user_id}, "ORDER BY date DESC LIMIT
//   50");

#include <cstdint>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "models/records.h"

namespace talerwerk::db {

// A piece of SQL written in the calling code. The constructor runs at compile
// time only, so a text built from input can never become a condition.
class Sql {
 public:
  consteval Sql(const char* text) : text_(text) {}
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// One INSERT of every column but `id`, answering the new id (RETURNING).
// CreatedAt and UpdatedAt become the current local time when zero; on success
// the record carries its id. Members holding other records are not written.
template <class R>
Result<void> Insert(Database& db, R& record);

// The matching row with the lowest id. No row: Error{not_found = true}
// ("record not found"), logged like a failed statement.
template <class R>
Result<R> First(Database& db, Sql where, const Values& args);

// All matching rows; `suffix` carries ORDER BY / LIMIT, e.g.
// "ORDER BY date DESC LIMIT 50". An empty `where` matches every row.
// No rows: an empty list.
template <class R>
Result<std::vector<R>> List(Database& db, Sql where, const Values& args, Sql suffix = "");

// One UPDATE of every column of the row with record.ID; UpdatedAt becomes
// the current local time. Answers the number of rows changed (0 or 1).
template <class R>
Result<int64_t> Update(Database& db, R& record);

// One DELETE of the matching rows, answering how many went.
template <class R>
Result<int64_t> Delete(Database& db, Sql where, const Values& args);

// Referenced records of a list, one query per relation over the distinct ids.
// A NULL reference or one to a missing row leaves the member empty.
Result<void> LoadCategories(Database& db, std::vector<Transaction>& rows);
Result<void> LoadBankAccounts(Database& db, std::vector<Transaction>& rows);
Result<void> LoadRecurrenceRules(Database& db, std::vector<Transaction>& rows);
Result<void> LoadCategories(Database& db, std::vector<RecurrenceRule>& rows);
Result<void> LoadBankAccounts(Database& db, std::vector<RecurrenceRule>& rows);

}  // namespace talerwerk::db
