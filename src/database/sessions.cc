/*
 * Runs the SQL on the `sessions` table inside a transaction the caller passes in; none is begun or
 * committed here. Times written or compared go through storedForm first, so a bound text and a
 * stored one have the same shape. The deletes differ only in their WHERE clause and share one
 * helper, which ties the row change to the counter change. Inserting or touching a session leaves
 * the counter alone.
 */
#include "database/sessions.h"

#include "database/change_counters.h"

namespace talerwerk::db {
namespace {

// readRecord reads these columns by position, so the two change together. The token hash is not
// selected, and the trailing space lets a WHERE clause be appended.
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

// A deletion moves the sessions counter in its own transaction, so that
// every process's kept lookups of the records end with it.
Result<int64_t> deleting(WriteTxn& tx, std::string_view sql, const Values& args) {
  auto deleted = tx.Exec(sql, args);
  // A delete that matched nothing answers 0 and leaves the counter still, so kept lookups stay
  // valid.
  if (!deleted || *deleted == 0) return deleted;
  if (auto moved = MoveCounter(tx, kSessionsCounter); !moved) return std::unexpected(moved.error());
  return deleted;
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
  // The unique index on `token_hash` allows at most one row, so the callback never overwrites a
  // found key.
  auto r = tx.Query("SELECT `id`, `user_id`, `last_used_at` FROM `sessions` WHERE `token_hash` = ?",
                    {token_hash}, [&](const Row& row) {
                      found = SessionKey{row.Id(0), row.Id(1), row.TimeAt(2).UnixSeconds()};
                    });
  if (!r) return std::unexpected(r.error());
  if (!found) return std::unexpected(NotFound());
  return std::move(*found);
}

Result<void> TouchSession(WriteTxn& tx, uint64_t id, const Time& now, const Time& older_than) {
  // With a stored last use equal to `older_than` the comparison is false and the row stays as it
  // is; updating no row still counts as success.
  auto r = tx.Exec("UPDATE `sessions` SET `last_used_at` = ? WHERE `id` = ? AND `last_used_at` < ?",
                   {storedForm(now), id, storedForm(older_than)});
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<std::vector<SessionRecord>> ListSessions(ReadTxn& tx, uint64_t user_id) {
  std::vector<SessionRecord> out;
  // Whole seconds make ties likely, so `id` settles them and the order stays stable.
  auto r = tx.Query(
      std::string(kColumns) + "WHERE `user_id` = ? ORDER BY `last_used_at` DESC, `id` DESC",
      {user_id}, [&](const Row& row) { out.push_back(readRecord(row)); });
  if (!r) return std::unexpected(r.error());
  return out;
}

Result<int64_t> DeleteSessionByToken(WriteTxn& tx, std::string_view token_hash) {
  return deleting(tx, "DELETE FROM `sessions` WHERE `token_hash` = ?", {token_hash});
}

Result<int64_t> DeleteOwnedSession(WriteTxn& tx, uint64_t user_id, uint64_t id) {
  // Another user's session id matches no row here and answers 0.
  return deleting(tx, "DELETE FROM `sessions` WHERE `user_id` = ? AND `id` = ?", {user_id, id});
}

Result<int64_t> DeleteOtherSessions(WriteTxn& tx, uint64_t user_id, uint64_t keep_id) {
  return deleting(tx, "DELETE FROM `sessions` WHERE `user_id` = ? AND `id` <> ?",
                  {user_id, keep_id});
}

Result<int64_t> DeleteAllSessions(WriteTxn& tx, uint64_t user_id) {
  return deleting(tx, "DELETE FROM `sessions` WHERE `user_id` = ?", {user_id});
}

Result<int64_t> DeleteSessionsUnusedSince(WriteTxn& tx, const Time& cutoff) {
  // A session last used exactly at the cut-off second stays, as does one whose `last_used_at` is
  // NULL.
  return deleting(tx, "DELETE FROM `sessions` WHERE `last_used_at` < ?", {storedForm(cutoff)});
}

}  // namespace talerwerk::db
