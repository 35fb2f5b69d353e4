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

namespace talerwerk::session {

enum class GuardForm {
  Redirect,  // pages and form posts: 303 to "/login?error=required"
  Json,      // script requests: 401 {"error":"Nicht angemeldet"}
};

// What a guarded handler is handed: the signed-in user of the request.
struct SignedIn {
  uint64_t UserID = 0;
  std::string UserName;  // the session's "user_name", for the navigation bar
};

// The signed-in user's id, or the answer to send at once.
std::expected<uint64_t, http::Response> Guard(const Store& store, const http::Request& req,
                                              GuardForm form);
// The session's "user_name"; empty when absent or not text.
std::string SessionUserName(const Store& store, const http::Request& req);

// The JSON error form: {"error":"..."} with application/json; charset=utf-8.
http::Response JsonError(int status, std::string_view message);

}  // namespace talerwerk::session
