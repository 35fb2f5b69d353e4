#include "database/sessions.h"

namespace talerwerk::db {
namespace {

constexpr std::string_view kColumns =
    "SELECT `id`, `user_id`, `user_agent`, `client_address`, `created_at`, `last_used_at` FROM "
    "`sessions` ";

SessionRecord readRecord(const Row& row) {
  return {
      .ID = row.Id(0),
      .UserID = row.Id(1),
      .UserAgent = row.Text(2),
      .ClientAddress = row.Text(3),
      .CreatedAt = row.TimeAt(4),
      .LastUsedAt = row.TimeAt(5),
  };
}

// Stored in UTC whole seconds: the cut-off comparison is one of texts.
Time storedForm(const Time& t) {
  return Time::FromUnix(t.UnixSeconds());
}

}  // namespace

Result<uint64_t> InsertSession(WriteTxn& tx, const SessionRecord& record,
                               std::string_view token_hash) {
  return tx.InsertReturningId(
      "INSERT INTO `sessions` (`user_id`, `token_hash`, `user_agent`, `client_address`, "
      "`created_at`, `last_used_at`) VALUES (?, ?, ?, ?, ?, ?)",
      {record.UserID, token_hash, record.UserAgent, record.ClientAddress,
       storedForm(record.CreatedAt), storedForm(record.LastUsedAt)});
}

Result<SessionKey> FindSessionByToken(ReadTxn& tx, std::string_view token_hash) {
  std::optional<SessionKey> found;
  // The database reads the stored time into Unix seconds: no text parsing per request.
  auto r = tx.Query(
      "SELECT `id`, `user_id`, unixepoch(`last_used_at`) FROM `sessions` "
      "WHERE `token_hash` = ?",
      {token_hash}, [&](const Row& row) {
        found = SessionKey{row.Id(0), row.Id(1), row.Int(2)};
      });
  if (!r) return std::unexpected(r.error());
  if (!found) return std::unexpected(NotFound());
  return std::move(*found);
}

Result<void> TouchSession(WriteTxn& tx, uint64_t id, const Time& now) {
  auto r =
      tx.Exec("UPDATE `sessions` SET `last_used_at` = ? WHERE `id` = ?", {storedForm(now), id});
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<std::vector<SessionRecord>> ListSessions(ReadTxn& tx, uint64_t user_id) {
  std::vector<SessionRecord> out;
  auto r = tx.Query(
      std::string(kColumns) + "WHERE `user_id` = ? ORDER BY `last_used_at` DESC, `id` DESC",
      {user_id}, [&](const Row& row) { out.push_back(readRecord(row)); });
  if (!r) return std::unexpected(r.error());
  return out;
}

Result<int64_t> DeleteSessionByToken(WriteTxn& tx, std::string_view token_hash) {
  return tx.Exec("DELETE FROM `sessions` WHERE `token_hash` = ?", {token_hash});
}

Result<int64_t> DeleteOwnedSession(WriteTxn& tx, uint64_t user_id, uint64_t id) {
  return tx.Exec("DELETE FROM `sessions` WHERE `user_id` = ? AND `id` = ?", {user_id, id});
}

Result<int64_t> DeleteOtherSessions(WriteTxn& tx, uint64_t user_id, uint64_t keep_id) {
  return tx.Exec("DELETE FROM `sessions` WHERE `user_id` = ? AND `id` <> ?", {user_id, keep_id});
}

Result<int64_t> DeleteAllSessions(WriteTxn& tx, uint64_t user_id) {
  return tx.Exec("DELETE FROM `sessions` WHERE `user_id` = ?", {user_id});
}

Result<int64_t> DeleteSessionsUnusedSince(WriteTxn& tx, const Time& cutoff) {
  return tx.Exec("DELETE FROM `sessions` WHERE `last_used_at` < ?", {storedForm(cutoff)});
}

}  // namespace talerwerk::db
