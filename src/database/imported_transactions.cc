#include "database/imported_transactions.h"

#include <map>
#include <string>
#include <tuple>

#include "database/records.h"

namespace talerwerk::db {
namespace {

using Key = std::tuple<int64_t, int32_t, double, std::string, std::string>;

Key keyOf(const Transaction& t) {
  return {t.Date.UnixSeconds(), t.Date.Nanoseconds(), t.Amount, t.Type, t.Description};
}

}  // namespace

Result<int64_t> BookImportedTransactions(Database& db, uint64_t user_id, uint64_t bank_account_id,
                                         std::vector<Transaction> rows) {
  int64_t booked = 0;
  auto done = db.InTransaction([&](Connection& conn) -> Result<void> {
    // Read inside the transaction, so the account cannot go in between.
    if (auto account = FindOwned<BankAccount>(conn, user_id, bank_account_id); !account)
      return std::unexpected(account.error());
    auto held =
        ListOwnedWhere<Transaction>(conn, user_id, "bank_account_id = ?", {bank_account_id});
    if (!held) return std::unexpected(held.error());
    // How many of each key the account holds; every row of the file with
    // that key uses one up before any is booked.
    std::map<Key, int64_t> unused;
    for (const Transaction& t : *held) ++unused[keyOf(t)];
    for (Transaction& row : rows) {
      if (auto it = unused.find(keyOf(row)); it != unused.end() && it->second > 0) {
        --it->second;
        continue;
      }
      row.BankAccountID = bank_account_id;
      if (auto inserted = InsertOwned(conn, user_id, row); !inserted)
        return std::unexpected(inserted.error());
      // Marked as imported: on the day a balance was typed it counts by its date.
      if (auto marked = conn.Exec(
              "INSERT INTO `imported_transactions` (`transaction_id`, `user_id`) VALUES (?, ?)",
              {row.ID, user_id});
          !marked)
        return std::unexpected(marked.error());
      ++booked;
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return booked;
}

}  // namespace talerwerk::db
