/*
 * Copies a transfer's fields into a new transaction in memory, without touching the database.
 */
#include "database/transfers.h"

namespace talerwerk::db {

Transaction TransferAsTransaction(const Transfer& transfer, uint64_t account_id) {
  Transaction t;
  t.UserID = transfer.UserID;
  t.BankAccountID = account_id;
  t.Amount = transfer.Amount;
  // Any id other than the receiver's counts as the sender's.
  t.Type = transfer.ToAccountID == account_id ? "income" : "expense";
  t.Date = transfer.Date;
  t.Description = transfer.Description.empty() ? "Umbuchung" : transfer.Description;
  t.CreatedAt = transfer.CreatedAt;
  t.UpdatedAt = Time::Now();
  return t;
}

}  // namespace talerwerk::db
