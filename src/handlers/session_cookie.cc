/*
 * Keeps the session record on the server and the browser's cookie in step. Signing in begins the
 * record first, because the cookie carries its token; clearing ends the record, then expires the
 * cookie. Without records signing in is refused, while clearing still goes on to the cookie.
 */
#include "handlers/session_cookie.h"

#include <string>
#include <variant>

#include "session/guard.h"
#include "session/known_device.h"
#include "session/session_records.h"

namespace talerwerk {

http::Response SignIn(const session::Store& store, const http::Request& req, const User& user,
                      bool remember, std::string_view session_failed) {
  if (store.Records() == nullptr) return http::SeeOther(std::string(session_failed));
  auto token = store.Records()->Begin(user.ID, req);
  if (!token) return http::SeeOther(std::string(session_failed));
  // A fresh cookie: nothing of what the request carried is signed again.
  session::Session s = store.Fresh();
  s.Values["user_id"] = user.ID;
  s.Values["user_name"] = user.Name;
  s.Values["session_id"] = *token;
  session::SetRemembered(s, remember);
  http::Response res = http::SeeOther("/");
  if (!store.Save(res, s)) {
    // Otherwise the record begun above would stay behind with no cookie naming it.
    store.Records()->End(*token);
    return http::SeeOther(std::string(session_failed));
  }
  session::AddKnownDeviceCookie(store, res, user.Email);
  return res;
}

void ClearSession(const session::Store& store, const http::Request& req, http::Response& res) {
  session::Session& s = store.Get(req);
  // Runs before the loop below, which blanks session_id along with the other values.
  if (store.Records() != nullptr) store.Records()->End(session::SessionToken(s));
  for (auto& [key, value] : s.Values) value = std::monostate{};
  s.Options.MaxAge = -1;
  (void)store.Save(res, s);
}

}  // namespace talerwerk
