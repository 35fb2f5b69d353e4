#include "database/clearing_deletes.h"

#include <initializer_list>

#include "database/records.h"
#include "database/transfers.h"

namespace talerwerk::db {
namespace {

// The row is looked up first, so a missing one fails before anything is
// written; then every clearing statement, then
// the delete. Each statement names the user, so no other user's row changes.
// `before`, when given, runs right after the lookup.
template <class R>
Result<void> deleteClearing(WriteTxn& tx, uint64_t user_id, uint64_t id,
                            std::initializer_list<Sql> clearing,
                            Result<void> (*before)(WriteTxn&, uint64_t, uint64_t) = nullptr) {
  auto row = FindOwned<R>(tx, user_id, id);
  if (!row) return std::unexpected(row.error());
  if (before != nullptr) {
    if (auto r = before(tx, user_id, id); !r) return r;
  }
  for (const Sql& statement : clearing) {
    if (auto r = tx.Exec(statement.Text(), {user_id, id}); !r) return std::unexpected(r.error());
  }
  auto deleted = DeleteOwned<R>(tx, user_id, id);
  if (!deleted) return std::unexpected(deleted.error());
  if (*deleted != 1) return std::unexpected(NotFound());
  return {};
}

// Each transfer of the account becomes a transaction of the other account,
// so that account's balance stays; then the transfers go.
Result<void> keepTransfersAtOtherAccount(WriteTxn& tx, uint64_t user_id, uint64_t id) {
  auto transfers =
      ListOwnedWhere<Transfer>(tx, user_id, "from_account_id = ? OR to_account_id = ?", {id, id});
  if (!transfers) return std::unexpected(transfers.error());
  for (const Transfer& transfer : *transfers) {
    const uint64_t other =
        transfer.FromAccountID == id ? transfer.ToAccountID : transfer.FromAccountID;
    Transaction kept = TransferAsTransaction(transfer, other);
    if (auto r = InsertOwned(tx, user_id, kept); !r) return r;
    if (auto r = DeleteOwned<Transfer>(tx, user_id, transfer.ID); !r) {
      return std::unexpected(r.error());
    }
  }
  return {};
}

}  // namespace

Result<void> DeleteCategoryClearingReferences(WriteTxn& tx, uint64_t user_id, uint64_t id) {
  return deleteClearing<Category>(
      tx, user_id, id,
      {"UPDATE transactions SET category_id = NULL WHERE user_id = ? AND category_id = ?",
       "UPDATE recurrence_rules SET category_id = NULL WHERE user_id = ? AND category_id = ?",
       "DELETE FROM category_rules WHERE user_id = ? AND category_id = ?",
       "DELETE FROM budgets WHERE user_id = ? AND category_id = ?"});
}

Result<void> DeleteBankAccountClearingReferences(WriteTxn& tx, uint64_t user_id, uint64_t id) {
  return deleteClearing<BankAccount>(
      tx, user_id, id,
      {"UPDATE transactions SET bank_account_id = NULL WHERE user_id = ? AND bank_account_id = ?",
       "UPDATE recurrence_rules SET bank_account_id = NULL WHERE user_id = ? AND "
       "bank_account_id = ?",
       "DELETE FROM bank_account_balances WHERE user_id = ? AND bank_account_id = ?",
       "DELETE FROM category_rules WHERE user_id = ? AND bank_account_id = ?"},
      keepTransfersAtOtherAccount);
}

Result<void> DeleteRecurrenceRuleClearingReferences(WriteTxn& tx, uint64_t user_id, uint64_t id) {
  return deleteClearing<RecurrenceRule>(
      tx, user_id, id,
      {"UPDATE transactions SET recurrence_rule_id = NULL WHERE user_id = ? AND "
       "recurrence_rule_id = ?"});
}

}  // namespace talerwerk::db
