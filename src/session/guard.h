#pragma once
// The access guard that opens every protected handler.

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

// The cookie's user and session when its record exists and names that user;
// resolved once per request, so several calls cost one lookup.
const std::optional<SignedIn>& SignedInSession(const Store& store, const http::Request& req);
// The random session id a session's values carry; empty when none.
std::string_view SessionToken(const Session& s);

// The signed-in user's id, or the answer to send at once.
std::expected<uint64_t, http::Response> Guard(const Store& store, const http::Request& req,
                                              GuardForm form);
// The session's "user_name"; empty when absent or not text.
std::string SessionUserName(const Store& store, const http::Request& req);

// The JSON error form: {"error":"..."} with application/json; charset=utf-8.
http::Response JsonError(int status, std::string_view message);

}  // namespace talerwerk::session
