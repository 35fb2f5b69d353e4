#include "database/clearing_deletes.h"

#include <initializer_list>

#include "database/records.h"

namespace talerwerk::db {
namespace {

// The row is looked up first, so a missing one fails before anything is
// written; then every clearing statement, then
// the delete. Each statement names the user, so no other user's row changes.
template <class R>
Result<void> deleteClearing(WriteTxn& tx, uint64_t user_id, uint64_t id,
                            std::initializer_list<Sql> clearing) {
  auto row = FindOwned<R>(tx, user_id, id);
  if (!row) return std::unexpected(row.error());
  for (const Sql& statement : clearing) {
    if (auto r = tx.Exec(statement.text(), {user_id, id}); !r) return std::unexpected(r.error());
  }
  auto deleted = DeleteOwned<R>(tx, user_id, id);
  if (!deleted) return std::unexpected(deleted.error());
  if (*deleted != 1) return std::unexpected(NotFound());
  return {};
}

}  // namespace

Result<void> DeleteCategoryClearingReferences(WriteTxn& tx, uint64_t user_id, uint64_t id) {
  return deleteClearing<Category>(
      tx, user_id, id,
      {"UPDATE transactions SET category_id = NULL WHERE user_id = ? AND category_id = ?",
       "UPDATE recurrence_rules SET category_id = NULL WHERE user_id = ? AND category_id = ?"});
}

Result<void> DeleteBankAccountClearingReferences(WriteTxn& tx, uint64_t user_id, uint64_t id) {
  return deleteClearing<BankAccount>(
      tx, user_id, id,
      {"UPDATE transactions SET bank_account_id = NULL WHERE user_id = ? AND bank_account_id = ?",
       "UPDATE recurrence_rules SET bank_account_id = NULL WHERE user_id = ? AND "
       "bank_account_id = ?"});
}

Result<void> DeleteRecurrenceRuleClearingReferences(WriteTxn& tx, uint64_t user_id, uint64_t id) {
  return deleteClearing<RecurrenceRule>(
      tx, user_id, id,
      {"UPDATE transactions SET recurrence_rule_id = NULL WHERE user_id = ? AND "
       "recurrence_rule_id = ?"});
}

}  // namespace talerwerk::db
