#pragma once
// The session records: one row per signed-in browser, found by the SHA-256
// of the random id its cookie carries. Times are whole seconds in UTC, so
// their stored texts order as the instants do.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "models/time.h"

namespace talerwerk::db {

struct SessionRecord {
  uint64_t ID = 0;
  uint64_t UserID = 0;
  std::string UserAgent;
  std::string ClientAddress;
  Time CreatedAt;
  Time LastUsedAt;
};

// A new record; answers its numeric id.
Result<uint64_t> InsertSession(WriteTxn& tx, const SessionRecord& record,
                               std::string_view token_hash);
// What the per-request check needs of a record: one indexed read.
struct SessionKey {
  uint64_t ID = 0;
  uint64_t UserID = 0;
  int64_t LastUsedUnix = 0;
};

// The record whose id hashes to token_hash; none is Error{not_found = true}.
Result<SessionKey> FindSessionByToken(ReadTxn& tx, std::string_view token_hash);
// Writes the last use unless it is already `older_than` or later (another
// process wrote it meanwhile).
Result<void> TouchSession(WriteTxn& tx, uint64_t id, const Time& now, const Time& older_than);
// The user's records, the last used first.
Result<std::vector<SessionRecord>> ListSessions(ReadTxn& tx, uint64_t user_id);

// Each answers how many records went, and moves the sessions counter
// (change_counters.h) when any did.
Result<int64_t> DeleteSessionByToken(WriteTxn& tx, std::string_view token_hash);
Result<int64_t> DeleteOwnedSession(WriteTxn& tx, uint64_t user_id, uint64_t id);
Result<int64_t> DeleteOtherSessions(WriteTxn& tx, uint64_t user_id, uint64_t keep_id);
Result<int64_t> DeleteAllSessions(WriteTxn& tx, uint64_t user_id);
Result<int64_t> DeleteSessionsUnusedSince(WriteTxn& tx, const Time& cutoff);

}  // namespace talerwerk::db
