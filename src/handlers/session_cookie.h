#pragma once
// Beginning and ending a signed-in session: the record on the server and the
// cookie that names it.

#include <string_view>

#include "http/request.h"
#include "http/response.h"
#include "models/records.h"
#include "session/session.h"

namespace talerwerk {

struct SignInAnswer {
  std::string_view target;          // where a signed-in browser goes
  std::string_view session_failed;  // the redirect when no session can be made
};

// A new session record for the user and a cookie naming it, user id and name,
// on a redirect to answer.target; answer.session_failed when either fails
// (no record is left behind then).
http::Response SignIn(const session::Store& store, const http::Request& req, const User& user,
                      SignInAnswer answer);

// Ends the session the request's cookie names (its record goes), empties the
// cookie's values and makes the browser drop it (Max-Age=0 and an Expires in
// 1970), as logout does.
void ClearSession(const session::Store& store, const http::Request& req, http::Response& res);

}  // namespace talerwerk
