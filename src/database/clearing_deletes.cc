#include "database/clearing_deletes.h"

#include <initializer_list>

#include "database/records.h"

namespace talerwerk::db {
namespace {

// The row is looked up first inside the transaction, so a missing one
// rolls back before anything is written; then every clearing statement, then
// the delete. Each statement names the user, so no other user's row changes.
template <class R>
Result<void> deleteClearing(Database& db, uint64_t user_id, uint64_t id,
                            std::initializer_list<Sql> clearing) {
  return db.InTransaction([&](Connection& c) -> Result<void> {
    auto row = FindOwned<R>(c, user_id, id);
    if (!row) return std::unexpected(row.error());
    for (const Sql& statement : clearing) {
      if (auto r = c.Exec(statement.text(), {user_id, id}); !r) return std::unexpected(r.error());
    }
    auto deleted = DeleteOwned<R>(c, user_id, id);
    if (!deleted) return std::unexpected(deleted.error());
    if (*deleted != 1) return std::unexpected(NotFound());
    return {};
  });
}

}  // namespace

Result<void> DeleteCategoryClearingReferences(Database& db, uint64_t user_id, uint64_t id) {
  return deleteClearing<Category>(
      db, user_id, id,
      {"UPDATE transactions SET category_id = NULL WHERE user_id = ? AND category_id = ?",
       "UPDATE recurrence_rules SET category_id = NULL WHERE user_id = ? AND category_id = ?"});
}

Result<void> DeleteBankAccountClearingReferences(Database& db, uint64_t user_id, uint64_t id) {
  return deleteClearing<BankAccount>(
      db, user_id, id,
      {"UPDATE transactions SET bank_account_id = NULL WHERE user_id = ? AND bank_account_id = ?",
       "UPDATE recurrence_rules SET bank_account_id = NULL WHERE user_id = ? AND "
       "bank_account_id = ?",
       // The keys name the account: with it they name nothing.
       "DELETE FROM import_keys WHERE user_id = ? AND bank_account_id = ?"});
}

Result<void> DeleteRecurrenceRuleClearingReferences(Database& db, uint64_t user_id, uint64_t id) {
  return deleteClearing<RecurrenceRule>(
      db, user_id, id,
      {"UPDATE transactions SET recurrence_rule_id = NULL WHERE user_id = ? AND "
       "recurrence_rule_id = ?"});
}

}  // namespace talerwerk::db
