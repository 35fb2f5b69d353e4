#pragma once
// Beginning and ending a signed-in session: the record on the server and the
// cookie that names it.

#include <string_view>

#include "http/request.h"
#include "http/response.h"
#include "models/records.h"
#include "session/session.h"

namespace talerwerk {

// A new session record for the user and a cookie naming it, the user id and
// name, on a redirect to "/"; the cookie lasts 30 days when `remember`
// ("Angemeldet bleiben"), else it ends with the browser. Every sign-in also
// renews the browser's known-device cookie. When the record or the cookie
// cannot be made, the redirect to `session_failed` (no record is left then).
http::Response SignIn(const session::Store& store, const http::Request& req, const User& user,
                      bool remember, std::string_view session_failed);

// Ends the session the request's cookie names (its record goes), empties the
// cookie's values and makes the browser drop it (Max-Age=0 and an Expires in
// 1970), as logout does.
void ClearSession(const session::Store& store, const http::Request& req, http::Response& res);

}  // namespace talerwerk
