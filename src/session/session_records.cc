#include "session/session_records.h"

#include <chrono>

#include "database/change_counters.h"
#include "database/sessions.h"
#include "session/tokens.h"

namespace talerwerk::session {
namespace {

int64_t nowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string StoredUserAgent(std::string_view header) {
  if (header.size() <= kUserAgentLimit) return std::string(header);
  size_t end = kUserAgentLimit;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(header[end]) & 0xC0) == 0x80) --end;
  return std::string(header.substr(0, end));
}

std::expected<std::string, std::string> SessionRecords::Begin(uint64_t user_id,
                                                              const http::Request& req) {
  auto token = NewSessionToken();
  if (!token) return std::unexpected("no random bytes for the session id");
  const Time now = Time::FromUnix(nowUnix());
  // Records unused for 30 days go at each sign-in; Check refuses them meanwhile.
  const Time cutoff = now.AddSeconds(-kSessionUnusedLimit);
  const db::SessionRecord record{
      .ID = 0,
      .UserID = user_id,
      .UserAgent = StoredUserAgent(req.Header("User-Agent").value_or("")),
      .ClientAddress = req.client_address,
      .CreatedAt = now,
      .LastUsedAt = now,
  };
  const std::string hash = Sha256Hex(*token);
  auto id = db_.Write([&](db::WriteTxn& tx) -> db::Result<uint64_t> {
    // Records unused for 30 days go at each sign-in; Check refuses them meanwhile.
    if (auto old = db::DeleteSessionsUnusedSince(tx, cutoff); !old) {
      return std::unexpected(old.error());
    }
    return db::InsertSession(tx, record, hash);
  });
  if (!id) return std::unexpected(id.error().message);
  return std::move(*token);
}

std::optional<ActiveSession> SessionRecords::Check(uint64_t user_id, std::string_view token,
                                                   int64_t now_unix) {
  if (token.empty()) return std::nullopt;
  const std::string hash = Sha256Hex(token);
  // Read before anything else: a commit after it changes the next one.
  const std::optional<uint64_t> stamp = db_.CommitStamp();
  if (stamp) {
    const auto hit = keptLookup(hash, *stamp);
    if (hit && hit->UserID == user_id && now_unix - hit->LastUsedUnix < kLastUseInterval &&
        now_unix >= hit->LastUsedUnix) {
      return ActiveSession{user_id, hit->ID};
    }
  }
  struct Lookup {
    uint64_t generation = 0;
    std::optional<db::SessionKey> record;
  };
  const auto read = [&](db::ReadTxn& tx) -> db::Result<Lookup> {
    Lookup out;
    if (stamp) {
      auto generation = db::ReadCounter(tx, db::kSessionsCounter);
      if (!generation) return std::unexpected(generation.error());
      out.generation = *generation;
    }
    auto record = db::FindSessionByToken(tx, hash);
    if (record) {
      out.record = *record;
    } else if (!record.error().IsNotFound()) {
      return std::unexpected(record.error());
    }
    return out;
  };
  // Without a stamp the lookup is its one statement.
  auto lookup = stamp ? db_.Read(read) : db_.ReadStatement(read);
  if (!lookup || !lookup->record || lookup->record->UserID != user_id) return std::nullopt;
  db::SessionKey record = *lookup->record;
  const int64_t unused = now_unix - record.LastUsedUnix;
  if (unused > kSessionUnusedLimit) {
    (void)db_.Write([&](db::WriteTxn& tx) { return db::DeleteSessionByToken(tx, hash); });
    forget(hash);
    return std::nullopt;
  }
  // A failed write only leaves the older time; the request is signed in.
  if (unused >= kLastUseInterval) {
    const Time now = Time::FromUnix(now_unix);
    (void)db_.Write([&](db::WriteTxn& tx) {
      return db::TouchSession(tx, record.ID, now, now.AddSeconds(1 - kLastUseInterval));
    });
    record.LastUsedUnix = now_unix;
  }
  if (stamp) keep(hash, record, lookup->generation, *stamp);
  return ActiveSession{user_id, record.ID};
}

std::optional<db::SessionKey> SessionRecords::keptLookup(const std::string& hash, uint64_t stamp) {
  const std::lock_guard guard(lock_);
  if (confirmed_at_ != stamp) return std::nullopt;
  const auto it = kept_.find(hash);
  if (it == kept_.end()) return std::nullopt;
  return it->second;
}

void SessionRecords::keep(const std::string& hash, const db::SessionKey& record,
                          uint64_t generation, uint64_t stamp) {
  const std::lock_guard guard(lock_);
  // Another counter than the kept lookups': a record may have gone since
  // they were read, or this lookup is older than theirs. Either way the
  // stamp read before this lookup is behind the current one, so nothing
  // kept is served before a later lookup has confirmed the counter again.
  if (generation != generation_) {
    kept_.clear();
    generation_ = generation;
  }
  confirmed_at_ = stamp;
  if (kept_.size() >= kMaxKept) kept_.clear();
  kept_[hash] = record;
}

void SessionRecords::forget(const std::string& hash) {
  const std::lock_guard guard(lock_);
  kept_.erase(hash);
}

void SessionRecords::End(std::string_view token) {
  if (token.empty()) return;
  const std::string hash = Sha256Hex(token);
  (void)db_.Write([&](db::WriteTxn& tx) { return db::DeleteSessionByToken(tx, hash); });
  forget(hash);
}

}  // namespace talerwerk::session
