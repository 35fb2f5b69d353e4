#include "database/transfers.h"

#include "database/records.h"

namespace talerwerk::db {
namespace {

Result<void> bothAccountsOwned(Executor& c, uint64_t user_id, const Transfer& transfer) {
  for (uint64_t id : {transfer.FromAccountID, transfer.ToAccountID}) {
    if (auto account = FindOwned<BankAccount>(c, user_id, id); !account) {
      return std::unexpected(account.error());
    }
  }
  return {};
}

}  // namespace

Result<void> InsertTransfer(Database& db, uint64_t user_id, Transfer& transfer) {
  return db.InTransaction([&](Connection& c) -> Result<void> {
    if (auto owned = bothAccountsOwned(c, user_id, transfer); !owned) return owned;
    return InsertOwned(c, user_id, transfer);
  });
}

Result<void> UpdateTransfer(Database& db, uint64_t user_id, Transfer& transfer) {
  return db.InTransaction([&](Connection& c) -> Result<void> {
    auto stored = FindOwned<Transfer>(c, user_id, transfer.ID);
    if (!stored) return std::unexpected(stored.error());
    if (auto owned = bothAccountsOwned(c, user_id, transfer); !owned) return owned;
    transfer.CreatedAt = stored->CreatedAt;
    auto changed = UpdateOwned(c, user_id, transfer);
    if (!changed) return std::unexpected(changed.error());
    if (*changed != 1) return std::unexpected(NotFound());
    return {};
  });
}

Transaction TransferAsTransaction(const Transfer& transfer, uint64_t account_id) {
  Transaction t;
  t.UserID = transfer.UserID;
  t.BankAccountID = account_id;
  t.Amount = transfer.Amount;
  t.Type = transfer.ToAccountID == account_id ? "income" : "expense";
  t.Date = transfer.Date;
  t.Description = transfer.Description.empty() ? "Umbuchung" : transfer.Description;
  t.CreatedAt = transfer.CreatedAt;
  t.UpdatedAt = Time::Now();
  return t;
}

}  // namespace talerwerk::db
