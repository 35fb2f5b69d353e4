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

// A transaction without a key, and whether an import booked it.
struct Unkeyed {
  uint64_t id;
  bool imported;
};

}  // namespace

Result<int64_t> BookImportedTransactions(WriteTxn& tx, uint64_t user_id, uint64_t bank_account_id,
                                         std::vector<ImportedEntry> entries,
                                         const std::function<void(Transaction&)>& before_insert) {
  int64_t booked = 0;
  // The same file imported by two processes at once: the second waits and
  // then finds the keys the first booked.
  if (auto locked = LockUser(tx, user_id); !locked) return std::unexpected(locked.error());
  // Read inside the Write, so the account cannot go in between.
  if (auto account = FindOwned<BankAccount>(tx, user_id, bank_account_id); !account)
    return std::unexpected(account.error());
  // Marks whose transaction was deleted name nothing any more.
  if (auto r = tx.Exec(
          "DELETE FROM `imported_transactions` WHERE `user_id` = ? AND `bank_account_id` = ? "
          "AND NOT EXISTS (SELECT 1 FROM `transactions` t WHERE t.`id` = "
          "`imported_transactions`.`transaction_id`)",
          {user_id, bank_account_id});
      !r) {
    return std::unexpected(r.error());
  }
  // How many of the account's transactions were booked under each key
  // (one moved to another account since is that account's now), and its
  // transactions without a key by what they show; every entry of the
  // file that one of them matches uses it up before any is booked.
  std::map<Key, int64_t> keyed;
  auto read = tx.Query(
      "SELECT k.`date`, k.`amount`, k.`type`, k.`description_sha256` FROM "
      "`imported_transactions` k JOIN `transactions` t ON t.`id` = k.`transaction_id` "
      "WHERE k.`user_id` = ? AND k.`bank_account_id` = ? AND k.`description_sha256` IS NOT NULL "
      "AND t.`user_id` = k.`user_id` AND t.`bank_account_id` = k.`bank_account_id`",
      {user_id, bank_account_id},
      [&](const Row& r) { ++keyed[keyOf(r.TimeAt(0), r.Real(1), r.Text(2), r.Text(3))]; });
  if (!read) return std::unexpected(read.error());
  std::map<Key, std::vector<Unkeyed>> unkeyed;
  read = tx.Query(
      "SELECT t.`id`, t.`date`, t.`amount`, t.`type`, t.`description`, k.`transaction_id` IS "
      "NOT NULL FROM `transactions` t LEFT JOIN `imported_transactions` k ON "
      "k.`transaction_id` = t.`id` WHERE t.`user_id` = ? AND t.`bank_account_id` = ? AND "
      "k.`description_sha256` IS NULL ORDER BY t.`id`",
      {user_id, bank_account_id}, [&](const Row& r) {
        unkeyed[keyOf(r.TimeAt(1), r.Real(2), r.Text(3), r.Text(4))].push_back(
            {r.Id(0), r.Bool(5)});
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
    std::optional<Unkeyed> found;
    entry.earlier_descriptions.insert(entry.earlier_descriptions.begin(), row.Description);
    for (const std::string& text : entry.earlier_descriptions) {
      auto it = unkeyed.find(keyOf(row.Date, row.Amount, row.Type, text));
      if (it == unkeyed.end() || it->second.empty()) continue;
      found = it->second.front();
      it->second.erase(it->second.begin());
      break;
    }
    const Values key = {user_id, bank_account_id, row.Date, row.Amount, row.Type, hash};
    if (found) {
      if (!found->imported) continue;  // typed: it stays as the user made it
      Values args = key;
      args.emplace_back(found->id);
      auto keyed_now = tx.Exec(
          "UPDATE `imported_transactions` SET `user_id` = ?, `bank_account_id` = ?, `date` = ?, "
          "`amount` = ?, `type` = ?, `description_sha256` = ? WHERE `transaction_id` = ?",
          args);
      if (!keyed_now) return std::unexpected(keyed_now.error());
      continue;
    }
    row.BankAccountID = bank_account_id;
    if (before_insert) before_insert(row);
    if (auto inserted = InsertOwned(tx, user_id, row); !inserted)
      return std::unexpected(inserted.error());
    // Marked as imported: on the day a balance was typed it counts by its
    // date; and with its key, the next import of the file finds it.
    Values args = {row.ID};
    args.insert(args.end(), key.begin(), key.end());
    auto marked = tx.Exec(
        "INSERT INTO `imported_transactions` (`transaction_id`, `user_id`, `bank_account_id`, "
        "`date`, `amount`, `type`, `description_sha256`) VALUES (?, ?, ?, ?, ?, ?, ?)",
        args);
    if (!marked) return std::unexpected(marked.error());
    ++booked;
  }
  return booked;
}

}  // namespace talerwerk::db
