/*
 * Keeps the throttle's count as rows that run in the caller's transaction, so a count and the
 * insert based on it are atomic only inside one Write.
 */
#include "database/login_failures.h"

namespace talerwerk::db {

Result<int64_t> CountLoginFailures(ReadTxn& tx, std::string_view key, int64_t since) {
  int64_t count = 0;
  // Strictly after: with since = 100 a failure at 100 is left out, one at 101 counts. Pruning with
  // expired = 100 removes just the rows this skips.
  auto r =
      tx.Query("SELECT count(*) FROM `login_failures` WHERE `counter_key` = ? AND `failed_at` > ?",
               {key, since}, [&](const Row& row) { count = row.Int(0); });
  if (!r) return std::unexpected(r.error());
  return count;
}

Result<void> AddLoginFailure(WriteTxn& tx, std::span<const std::string> keys, int64_t at,
                             int64_t expired) {
  if (auto pruned = tx.Exec("DELETE FROM `login_failures` WHERE `failed_at` <= ?", {expired});
      !pruned) {
    return std::unexpected(pruned.error());
  }
  for (const std::string& key : keys) {
    auto added = tx.Exec("INSERT INTO `login_failures` (`counter_key`, `failed_at`) VALUES (?, ?)",
                         {key, at});
    if (!added) return std::unexpected(added.error());
  }
  return {};
}

Result<void> ForgetLoginFailures(WriteTxn& tx, std::string_view key) {
  // A key without rows is no error: zero deleted rows still succeed.
  auto r = tx.Exec("DELETE FROM `login_failures` WHERE `counter_key` = ?", {key});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace talerwerk::db
