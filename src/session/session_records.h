#pragma once
// The server side of a signed-in cookie: a request is signed in only while
// the session record its cookie names exists, belongs to the cookie's user
// and has been used within 30 days. Only the SHA-256 of the random id is
// stored, so a copy of the database signs nobody in.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "database/database.h"
#include "database/sessions.h"
#include "http/request.h"

namespace talerwerk::session {

inline constexpr int64_t kSessionUnusedLimit = 30 * 24 * 3600;
// The last use is written at most this often: one write a minute per browser
// instead of one per request.
inline constexpr int64_t kLastUseInterval = 60;
// Stored of the User-Agent header, in bytes (cut at a character boundary).
inline constexpr size_t kUserAgentLimit = 200;

// A session record in use.
struct ActiveSession {
  uint64_t user_id = 0;
  uint64_t record_id = 0;  // the record's numeric id
};

// The lookups of records are kept in memory while the database's commit
// stamp shows that nothing was committed since, or the sessions counter
// shows that no record was deleted since: a record deleted through any
// process is refused by the next request to every process, and a request
// without any commit in between costs no database read.
class SessionRecords {
 public:
  // At most this many lookups are kept; past it they are dropped together.
  static constexpr size_t kMaxKept = 20000;

  explicit SessionRecords(db::Database& db) : db_(db) {}

  // A new record for the user from this request's browser and address;
  // answers the random id the cookie is to carry.
  std::expected<std::string, std::string> Begin(uint64_t user_id, const http::Request& req);
  // The record the token names, when it belongs to user_id and is in use;
  // writes the last use when the stored one is a minute old.
  std::optional<ActiveSession> Check(uint64_t user_id, std::string_view token, int64_t now_unix);
  // Removes the record the token names (logout). Failures are not reported:
  // the cookie is dropped either way.
  void End(std::string_view token);

 private:
  // A hit needs the stamp under which the kept lookups were last confirmed.
  std::optional<db::SessionKey> keptLookup(const std::string& hash, uint64_t stamp);
  // A lookup read with the sessions counter at `generation`, after `stamp`.
  void keep(const std::string& hash, const db::SessionKey& record, uint64_t generation,
            uint64_t stamp);
  void forget(const std::string& hash);

  db::Database& db_;
  std::mutex lock_;
  std::unordered_map<std::string, db::SessionKey> kept_;  // by token hash
  uint64_t generation_ = 0;                               // the sessions counter they were read at
  std::optional<uint64_t> confirmed_at_;                  // the stamp at which that was still so
};

// The first bytes of a User-Agent, never cutting a UTF-8 sequence in two.
std::string StoredUserAgent(std::string_view header);

}  // namespace talerwerk::session
