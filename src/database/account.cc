#include "database/account.h"

#include "database/records.h"
#include "models/records.h"

namespace talerwerk::db {
namespace {

Result<void> oneRowChanged(const Result<int64_t>& changed) {
  if (!changed) return std::unexpected(changed.error());
  if (*changed != 1) return std::unexpected(NotFound());
  return {};
}

}  // namespace

Result<void> UpdateUserProfile(Executor& db, uint64_t user_id, std::string_view name,
                               std::string_view email) {
  return oneRowChanged(
      db.Exec("UPDATE `users` SET `name` = ?, `email` = ?, `updated_at` = ? WHERE `id` = ?",
              {name, email, Time::Now(), user_id}));
}

Result<void> UpdateUserPassword(Executor& db, uint64_t user_id, std::string_view password_hash) {
  return oneRowChanged(
      db.Exec("UPDATE `users` SET `password_hash` = ?, `updated_at` = ? WHERE `id` = ?",
              {password_hash, Time::Now(), user_id}));
}

Result<void> DeleteAccount(Database& db, uint64_t user_id) {
  return db.InTransaction([&](Connection& c) -> Result<void> {
    if (auto r = c.Exec("DELETE FROM `imported_transactions` WHERE `user_id` = ?", {user_id}); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = DeleteAllOwned<Transfer>(c, user_id); !r) return std::unexpected(r.error());
    if (auto r = DeleteAllOwned<Transaction>(c, user_id); !r) return std::unexpected(r.error());
    if (auto r = DeleteAllOwned<RecurrenceRule>(c, user_id); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = DeleteAllOwned<Category>(c, user_id); !r) return std::unexpected(r.error());
    if (auto r = DeleteAllOwned<BankAccount>(c, user_id); !r) return std::unexpected(r.error());
    if (auto r = DeleteAllOwned<Depot>(c, user_id); !r) return std::unexpected(r.error());
    return oneRowChanged(c.Exec("DELETE FROM `users` WHERE `id` = ?", {user_id}));
  });
}

}  // namespace talerwerk::db
