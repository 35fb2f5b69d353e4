/*
 * Changes or removes one user's data inside a write transaction that the caller opens. Each
 * function returns the first error it meets and undoes nothing itself, so the caller has to pass
 * that error on for the transaction to be rolled back. Updates and deletes of the user row also
 * check the number of rows, which makes an unknown ID an error.
 */
#include "database/account.h"

#include "database/records.h"
#include "database/sessions.h"
#include "database/two_factor.h"
#include "models/records.h"

namespace talerwerk::db {
namespace {

Result<void> oneRowChanged(const Result<int64_t>& changed) {
  if (!changed) return std::unexpected(changed.error());
  // An UPDATE or DELETE that matches no row succeeds in SQL; without this check a wrong ID would
  // look like a finished change.
  if (*changed != 1) return std::unexpected(NotFound());
  return {};
}

}  // namespace

Result<void> UpdateUserProfile(WriteTxn& tx, uint64_t user_id, std::string_view name,
                               std::string_view email) {
  return oneRowChanged(
      tx.Exec("UPDATE `users` SET `name` = ?, `email` = ?, `updated_at` = ? WHERE `id` = ?",
              {name, email, Time::Now(), user_id}));
}

Result<void> UpdateUserPassword(WriteTxn& tx, uint64_t user_id, std::string_view password_hash,
                                std::optional<uint64_t> keep_session) {
  auto changed = oneRowChanged(
      tx.Exec("UPDATE `users` SET `password_hash` = ?, `updated_at` = ? WHERE `id` = ?",
              {password_hash, Time::Now(), user_id}));
  if (!changed) return changed;
  // Runs in the same transaction as the new hash, so a failure here also takes back the password.
  // A session ID keeps that one signed in, and nullopt ends them all.
  auto ended = keep_session ? DeleteOtherSessions(tx, user_id, *keep_session)
                            : DeleteAllSessions(tx, user_id);
  if (!ended) return std::unexpected(ended.error());
  return {};
}

Result<void> DeleteAccount(WriteTxn& tx, uint64_t user_id) {
  // Comes before the first delete; if it fails, no row has been touched.
  if (auto locked = LockUser(tx, user_id); !locked) return locked;
  for (const Sql& table : {Sql("DELETE FROM `imported_transactions` WHERE `user_id` = ?"),
                           Sql("DELETE FROM `bank_account_balances` WHERE `user_id` = ?"),
                           Sql("DELETE FROM `dashboard_sums` WHERE `user_id` = ?")}) {
    if (auto r = tx.Exec(table.Text(), {user_id}); !r) return std::unexpected(r.error());
  }
  for (const Sql& own_table : {Sql("DELETE FROM `category_rules` WHERE `user_id` = ?"),
                               Sql("DELETE FROM `budgets` WHERE `user_id` = ?")}) {
    if (auto r = tx.Exec(own_table.Text(), {user_id}); !r) return std::unexpected(r.error());
  }
  // The order matters: transfers go before the transactions, and both before the rules, categories
  // and accounts that they may refer to.
  if (auto r = DeleteAllOwned<Transfer>(tx, user_id); !r) return std::unexpected(r.error());
  if (auto r = DeleteAllOwned<Transaction>(tx, user_id); !r) return std::unexpected(r.error());
  if (auto r = DeleteAllOwned<RecurrenceRule>(tx, user_id); !r) return std::unexpected(r.error());
  if (auto r = DeleteAllOwned<Category>(tx, user_id); !r) return std::unexpected(r.error());
  if (auto r = DeleteAllOwned<BankAccount>(tx, user_id); !r) return std::unexpected(r.error());
  if (auto r = DeleteAllOwned<Depot>(tx, user_id); !r) return std::unexpected(r.error());
  // Foreign keys are off: without these a copied cookie would outlive the account.
  if (auto r = DeleteAllSessions(tx, user_id); !r) return std::unexpected(r.error());
  if (auto r = DeleteTwoFactor(tx, user_id); !r) return r;
  // Last, so that its row count decides the whole deletion: for an ID without a user the deletes
  // above find nothing, and the answer is NotFound.
  return oneRowChanged(tx.Exec("DELETE FROM `users` WHERE `id` = ?", {user_id}));
}

}  // namespace talerwerk::db
