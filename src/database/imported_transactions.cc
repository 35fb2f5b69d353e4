#include "database/imported_transactions.h"

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "database/records.h"
#include "models/digest.h"

namespace talerwerk::db {
namespace {

// (instant seconds, nanoseconds, amount, type, description or its SHA-256)
using Key = std::tuple<int64_t, int32_t, double, std::string, std::string>;

Key keyOf(const Time& date, double amount, const std::string& type, std::string text) {
  return {date.UnixSeconds(), date.Nanoseconds(), amount, type, std::move(text)};
}

Result<void> insertKey(Connection& conn, uint64_t user_id, uint64_t bank_account_id,
                       uint64_t transaction_id, const Transaction& row, const std::string& hash) {
  auto done = conn.Exec(
      "INSERT INTO `import_keys` (`transaction_id`, `user_id`, `bank_account_id`, `date`, "
      "`amount`, `type`, `description_sha256`) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {transaction_id, user_id, bank_account_id, row.Date, row.Amount, row.Type, hash});
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace

Result<int64_t> BookImportedTransactions(Database& db, uint64_t user_id, uint64_t bank_account_id,
                                         std::vector<ImportedEntry> entries) {
  int64_t booked = 0;
  auto done = db.InTransaction([&](Connection& conn) -> Result<void> {
    // Read inside the transaction, so the account cannot go in between.
    if (auto account = FindOwned<BankAccount>(conn, user_id, bank_account_id); !account)
      return std::unexpected(account.error());
    // Keys whose transaction was deleted or moved to another account name
    // nothing the account holds.
    if (auto r = conn.Exec(
            "DELETE FROM `import_keys` WHERE `bank_account_id` = ? AND `user_id` = ? AND NOT "
            "EXISTS (SELECT 1 FROM `transactions` t WHERE t.`id` = `import_keys`.`transaction_id` "
            "AND t.`bank_account_id` = `import_keys`.`bank_account_id` AND t.`user_id` = ?)",
            {bank_account_id, user_id, user_id});
        !r) {
      return std::unexpected(r.error());
    }
    // How many transactions the account holds under each key, and its
    // transactions without a key by what they show; every entry of the
    // file that one of them matches uses it up before any is booked.
    std::map<Key, int64_t> keyed;
    auto read = conn.Query(
        "SELECT `date`, `amount`, `type`, `description_sha256` FROM `import_keys` "
        "WHERE `bank_account_id` = ? AND `user_id` = ?",
        {bank_account_id, user_id},
        [&](const Row& r) { ++keyed[keyOf(r.TimeAt(0), r.Real(1), r.Text(2), r.Text(3))]; });
    if (!read) return std::unexpected(read.error());
    std::map<Key, std::vector<uint64_t>> keyless;
    read = conn.Query(
        "SELECT `id`, `date`, `amount`, `type`, `description` FROM `transactions` t "
        "WHERE `user_id` = ? AND `bank_account_id` = ? AND NOT EXISTS "
        "(SELECT 1 FROM `import_keys` k WHERE k.`transaction_id` = t.`id`) ORDER BY `id`",
        {user_id, bank_account_id}, [&](const Row& r) {
          keyless[keyOf(r.TimeAt(1), r.Real(2), r.Text(3), r.Text(4))].push_back(r.Id(0));
        });
    if (!read) return std::unexpected(read.error());

    for (ImportedEntry& entry : entries) {
      Transaction& row = entry.row;
      const std::string hash = Sha256Hex(entry.file_description);
      if (auto it = keyed.find(keyOf(row.Date, row.Amount, row.Type, hash));
          it != keyed.end() && it->second > 0) {
        --it->second;
        continue;
      }
      std::optional<uint64_t> found;
      entry.earlier_descriptions.insert(entry.earlier_descriptions.begin(), row.Description);
      for (const std::string& text : entry.earlier_descriptions) {
        auto it = keyless.find(keyOf(row.Date, row.Amount, row.Type, text));
        if (it == keyless.end() || it->second.empty()) continue;
        found = it->second.front();
        it->second.erase(it->second.begin());
        break;
      }
      if (!found) {
        row.BankAccountID = bank_account_id;
        if (auto inserted = InsertOwned(conn, user_id, row); !inserted)
          return std::unexpected(inserted.error());
        ++booked;
      }
      if (auto key = insertKey(conn, user_id, bank_account_id, found.value_or(row.ID), row, hash);
          !key) {
        return key;
      }
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return booked;
}

}  // namespace talerwerk::db
