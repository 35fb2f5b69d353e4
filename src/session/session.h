#pragma once
// The signed session cookie "user-session" and the store that reads and
// writes it: values signed with HMAC-SHA256 over cookie name, signing time and
// values, not encrypted; 4096 characters at most. The browser keeps the
// cookie 7 days (Max-Age); a signature older than 30 days is refused anyway.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "http/request.h"
#include "http/response.h"

namespace talerwerk::session {

inline constexpr std::string_view kCookieName = "user-session";

// A session value: null, an unsigned integer or a text.
using Value = std::variant<std::monostate, uint64_t, std::string>;

struct Attributes {
  std::string Path = "/";
  int64_t MaxAge = 604800;  // seconds (7 days); negative: expire now
  bool HttpOnly = true;
  std::string SameSite = "Lax";
};

struct Session {
  std::string Name;
  std::map<std::string, Value, std::less<>> Values;
  Attributes Options;  // the session's own copy of the store's defaults
  // When the cookie it came from was signed (Unix seconds); 0 for a new one.
  // Save keeps it, so writing a cookie again never makes it live longer.
  int64_t SignedAt = 0;
};

class SessionRecords;

class Store {
 public:
  // Without records nobody is signed in (unit tests of the cookie form).
  explicit Store(std::string signing_key, std::shared_ptr<SessionRecords> records = nullptr);

  // The first cookie of that name, verified; an empty session otherwise.
  // Within one request the same name gives the same object.
  Session& Get(const http::Request& req, std::string_view name = kCookieName) const;
  // An empty session of that name with the default attributes, for a cookie
  // that replaces whatever the request carried.
  Session Fresh(std::string_view name = kCookieName) const;
  // Signs the values (with the session's SignedAt, else the current time)
  // and adds one Set-Cookie header. Fails, adding nothing, when the encoded
  // value would pass 4096 characters.
  std::expected<void, std::string> Save(http::Response& res, const Session& s) const;
  // The records behind signed-in cookies; null in cookie-only tests.
  SessionRecords* Records() const { return records_.get(); }
  const std::string& SigningKey() const { return key_; }

  // The cookie value form, exposed for tests: encode at `now`, decode at `now`.
  std::expected<std::string, std::string> Encode(
      std::string_view name, const std::map<std::string, Value, std::less<>>& values,
      int64_t now_unix) const;
  std::expected<std::map<std::string, Value, std::less<>>, std::string> Decode(
      std::string_view name, std::string_view cookie_value, int64_t now_unix,
      int64_t* signed_at = nullptr) const;

 private:
  std::string key_;
  Attributes defaults_;
  std::shared_ptr<SessionRecords> records_;
};

// "Angemeldet bleiben": ticked, the cookie lasts kRememberSeconds; unticked,
// it has neither Max-Age nor Expires and ends with the browser. The choice is
// kept among the session's values ("remember"), so every later save of the
// session (a changed name, say) keeps the lifetime the sign-in chose.
inline constexpr int64_t kRememberSeconds = 2592000;  // 30 days
void SetRemembered(Session& s, bool remember);

// The Set-Cookie text: name=value; Path; Expires; Max-Age; HttpOnly; SameSite.
std::string FormatSetCookie(std::string_view name, std::string_view value, const Attributes& attrs,
                            int64_t now_unix);

}  // namespace talerwerk::session
