#pragma once
// The access guard: the step in front of every guarded route (the route
// table's Auth::Page and Auth::Json), never called by a handler itself.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "http/request.h"
#include "http/response.h"
#include "session/session.h"
#include "session/session_records.h"

namespace talerwerk::session {

enum class GuardForm {
  Redirect,  // pages and form posts: 303 to "/login?error=required"
  Json,      // script requests: 401 {"error":"Nicht angemeldet"}
};

// What a guarded handler is handed: the signed-in user of the request.
struct SignedIn {
  uint64_t UserID = 0;
  std::string UserName;    // the session's "user_name", for the navigation bar
  uint64_t SessionID = 0;  // the numeric id of the request's session record
};

// The signed-in user, or the answer to send at once. Signed in means: the
// cookie verifies, and the session record it names exists, names the
// cookie's user and was used within 30 days. Resolved once per request.
std::expected<SignedIn, http::Response> Guard(const Store& store, const http::Request& req,
                                              GuardForm form);
// The random session id a session's values carry; empty when none.
std::string_view SessionToken(const Session& s);
// The session's "user_name"; empty when absent or not text.
std::string SessionUserName(const Store& store, const http::Request& req);

// The JSON error form: {"error":"..."} with application/json; charset=utf-8.
http::Response JsonError(int status, std::string_view message);

}  // namespace talerwerk::session
