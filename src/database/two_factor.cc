/*
 * Keeps a user's second factor in a `two_factor` row and `recovery_codes` rows, through SQL run in
 * the caller's transaction. A set-up first stores a pending secret; enabling then moves it into
 * use and replaces the recovery codes. After that, a time step or recovery code is spent by a
 * conditional UPDATE whose count of changed rows is the answer. Nothing here commits, so functions
 * with several statements rely on the caller's transaction to undo a half-done change.
 */
#include "database/two_factor.h"

namespace talerwerk::db {
namespace {

// Drops the row count where zero changed rows is still a success, as when deleting codes a user
// never had.
Result<void> done(const Result<int64_t>& changed) {
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace

Result<std::optional<TwoFactor>> FindTwoFactor(ReadTxn& tx, uint64_t user_id) {
  std::optional<TwoFactor> found;
  auto r = tx.Query(
      "SELECT `enabled`, `secret`, `pending_secret`, `last_used_step` FROM `two_factor` WHERE "
      "`user_id` = ?",
      {user_id}, [&](const Row& row) {
        found = TwoFactor{row.Bool(0), row.Text(1), row.Text(2), row.Int(3)};
      });
  if (!r) return std::unexpected(r.error());
  return found;
}

Result<std::vector<uint64_t>> UsersWithTwoFactor(ReadTxn& tx) {
  std::vector<uint64_t> ids;
  auto r = tx.Query("SELECT `user_id` FROM `two_factor` WHERE `enabled` = true ORDER BY `user_id`",
                    {}, [&](const Row& row) { ids.push_back(row.Id(0)); });
  if (!r) return std::unexpected(r.error());
  return ids;
}

Result<void> SetPendingSecret(WriteTxn& tx, uint64_t user_id, std::string_view sealed) {
  // The unique index on user_id makes this one row per user.
  return done(tx.Exec(
      "INSERT INTO `two_factor` (`user_id`, `pending_secret`, `created_at`, `updated_at`) VALUES "
      "(?, ?, ?, ?) ON CONFLICT (`user_id`) DO UPDATE SET "
      "`pending_secret` = excluded.`pending_secret`, `updated_at` = excluded.`updated_at`",
      {user_id, sealed, Time::Now(), Time::Now()}));
}

Result<void> EnableTwoFactor(WriteTxn& tx, uint64_t user_id, std::string_view sealed, int64_t step,
                             std::span<const std::string> code_hashes) {
  // SET reads the old row, so `secret` receives the pending value although the same statement
  // clears it. A repeated call matches no row, since NULL equals no `sealed`.
  auto changed = tx.Exec(
      "UPDATE `two_factor` SET `secret` = `pending_secret`, `pending_secret` = NULL, `enabled` "
      "= true, `last_used_step` = ?, `updated_at` = ? WHERE `user_id` = ? AND `pending_secret` = ?",
      {step, Time::Now(), user_id, sealed});
  if (!changed) return std::unexpected(changed.error());
  if (*changed != 1) return std::unexpected(NotFound());
  // Reached only once the secret has matched, so an outdated set-up leaves the earlier codes
  // alone.
  if (auto r = done(tx.Exec("DELETE FROM `recovery_codes` WHERE `user_id` = ?", {user_id})); !r) {
    return r;
  }
  for (const std::string& hash : code_hashes) {
    auto r = done(tx.Exec(
        "INSERT INTO `recovery_codes` (`user_id`, `code_hash`, `created_at`) VALUES (?, ?, ?)",
        {user_id, hash, Time::Now()}));
    if (!r) return r;
  }
  return {};
}

Result<bool> UseTimeStep(WriteTxn& tx, uint64_t user_id, int64_t step) {
  // Test and update are one statement: with 100 stored, step 101 gives true, then 101 again or 99
  // gives false.
  auto changed = tx.Exec(
      "UPDATE `two_factor` SET `last_used_step` = ? WHERE `user_id` = ? AND `enabled` = true AND "
      "`last_used_step` < ?",
      {step, user_id, step});
  if (!changed) return std::unexpected(changed.error());
  return *changed == 1;
}

Result<bool> UseRecoveryCode(WriteTxn& tx, uint64_t user_id, std::string_view code_hash) {
  auto changed = tx.Exec(
      "UPDATE `recovery_codes` SET `used_at` = ? WHERE `user_id` = ? AND `code_hash` = ? AND "
      "`used_at` IS NULL",
      {Time::Now(), user_id, code_hash});
  if (!changed) return std::unexpected(changed.error());
  // More than one row changes when a hash is stored twice; they are spent together.
  return *changed > 0;
}

Result<void> DeleteTwoFactor(WriteTxn& tx, uint64_t user_id) {
  if (auto r = done(tx.Exec("DELETE FROM `recovery_codes` WHERE `user_id` = ?", {user_id})); !r) {
    return r;
  }
  return done(tx.Exec("DELETE FROM `two_factor` WHERE `user_id` = ?", {user_id}));
}

}  // namespace talerwerk::db
