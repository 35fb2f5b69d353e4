#pragma once
// The server side of a signed-in cookie: a request is signed in only while
// the session record its cookie names exists, belongs to the cookie's user
// and has been used within 30 days. Only the SHA-256 of the random id is
// stored, so a copy of the database signs nobody in.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "database/database.h"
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

class SessionRecords {
 public:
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
  db::Database& db_;
};

// The first bytes of a User-Agent, never cutting a UTF-8 sequence in two.
std::string StoredUserAgent(std::string_view header);

}  // namespace talerwerk::session
