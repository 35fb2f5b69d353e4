#pragma once
// The record operations every handler shares.
//
// Rows that belong to a user are read and written only through the owned
// operations, which take the signed-in user's id and add the ownership filter
// themselves: a handler cannot forget it, and another user's id takes exactly
// the path of a missing one.
//
//   auto rule = db::FindOwned<RecurrenceRule>(*DB, user_id, id);
//   auto list = db::ListOwned<Transaction>(*DB, user_id, "ORDER BY date DESC LIMIT 50");
//
// What is not user-scoped has a named operation of its own (sign-in by
// e-mail, registration). The operations that take any condition live in
// records_by_condition.h, which only the database layer and tests include.
// Every template is instantiated in records.cc.

#include <cstdint>
#include <functional>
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
  std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
};

// ---- Owned rows ------------------------------------------------------------
// For Category, BankAccount, Depot, RecurrenceRule, Transaction and Transfer: every
// statement carries `user_id` = the given user.

// The user's rows; `suffix` carries ORDER BY / LIMIT.
template <class R>
Result<std::vector<R>> ListOwned(ReadTxn& tx, uint64_t user_id, Sql suffix = "");
// The user's rows one at a time, none kept: for lists of any length.
template <class R>
Result<void> ForEachOwned(ReadTxn& tx, uint64_t user_id, Sql suffix,
                          const std::function<void(const R&)>& fn);
// The user's rows that also match `where` (a condition on other columns).
template <class R>
Result<std::vector<R>> ListOwnedWhere(ReadTxn& tx, uint64_t user_id, Sql where, const Values& args,
                                      Sql suffix = "");
// The user's row with this id; a missing row and another user's row are both
// Error{not_found = true}.
template <class R>
Result<R> FindOwned(ReadTxn& tx, uint64_t user_id, uint64_t id);
// How many of the user's rows match `where` (all of them when it is empty).
template <class R>
Result<int64_t> CountOwned(ReadTxn& tx, uint64_t user_id, Sql where = "", const Values& args = {});
// Inserts the record as the user's: UserID is set to user_id first.
template <class R>
Result<void> InsertOwned(WriteTxn& tx, uint64_t user_id, R& record);
// Writes every column of the user's row record.ID (UserID stays user_id);
// answers 0 when the row is missing or another user's.
template <class R>
Result<int64_t> UpdateOwned(WriteTxn& tx, uint64_t user_id, R& record);
// Deletes the user's row with this id; answers how many went (0 or 1).
template <class R>
Result<int64_t> DeleteOwned(WriteTxn& tx, uint64_t user_id, uint64_t id);
// Deletes every row of the user in this record's table.
template <class R>
Result<int64_t> DeleteAllOwned(WriteTxn& tx, uint64_t user_id);

// The signed-in user's own row.
Result<User> FindUser(ReadTxn& tx, uint64_t user_id);
// The user row with exactly this e-mail (bytes compared as stored), for
// sign-in; none is Error{not_found = true}.
Result<User> FindUserByEmail(ReadTxn& tx, std::string_view email);
// Up to two user rows whose e-mail equals `email` without regard to ASCII
// case (SQLite's lower() folds only A-Z): enough to tell none, one or many.
Result<std::vector<User>> FindUsersByEmailFolded(ReadTxn& tx, std::string_view email);
// A new user row (registration); fails on the unique e-mail index.
Result<void> InsertUser(WriteTxn& tx, User& user);
// Every user row by id, for the operator's list.
Result<std::vector<User>> ListUsers(ReadTxn& tx);

// Referenced records of a list, one query per relation over the distinct ids,
// limited to the user's rows. A NULL reference, or one to a missing row or to
// another user's row, leaves the view's member empty.
Result<void> LoadCategories(ReadTxn& tx, uint64_t user_id, std::vector<TransactionView>& rows);
Result<void> LoadBankAccounts(ReadTxn& tx, uint64_t user_id, std::vector<TransactionView>& rows);
Result<void> LoadCategories(ReadTxn& tx, uint64_t user_id, std::vector<RecurrenceRuleView>& rows);
Result<void> LoadBankAccounts(ReadTxn& tx, uint64_t user_id, std::vector<RecurrenceRuleView>& rows);

}  // namespace talerwerk::db
