#pragma once
// Writing the session cookie again after a change to the signed-in user.

#include "http/request.h"
#include "http/response.h"
#include "session/session.h"

namespace talerwerk {

// Empties the session and makes the browser drop its cookie (Max-Age=0 and
// an Expires in 1970), as logout does.
void ClearSession(const session::Store& store, const http::Request& req, http::Response& res);

}  // namespace talerwerk
