#include "session/session_records.h"

#include <chrono>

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
  auto record = db_.Read([&](db::ReadTxn& tx) { return db::FindSessionByToken(tx, hash); });
  if (!record || record->UserID != user_id) return std::nullopt;
  const int64_t unused = now_unix - record->LastUsedUnix;
  if (unused > kSessionUnusedLimit) {
    (void)db_.Write([&](db::WriteTxn& tx) { return db::DeleteSessionByToken(tx, hash); });
    return std::nullopt;
  }
  // A failed write only leaves the older time; the request is signed in.
  if (unused >= kLastUseInterval) {
    (void)db_.Write([&](db::WriteTxn& tx) {
      return db::TouchSession(tx, record->ID, Time::FromUnix(now_unix));
    });
  }
  return ActiveSession{user_id, record->ID};
}

void SessionRecords::End(std::string_view token) {
  if (token.empty()) return;
  const std::string hash = Sha256Hex(token);
  (void)db_.Write([&](db::WriteTxn& tx) { return db::DeleteSessionByToken(tx, hash); });
}

}  // namespace talerwerk::session
