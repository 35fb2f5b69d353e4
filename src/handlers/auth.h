#pragma once
// Signing in (with the second factor's step where it is on), registering and
// signing out: the routes anyone may call.

#include "database/database.h"
#include "handlers/login_throttle.h"
#include "http/request.h"
#include "http/response.h"
#include "session/secret_box.h"
#include "session/session.h"

namespace talerwerk {

class AuthHandler {
 public:
  // `two_factor_box` opens the stored authenticator secrets;
  // `registration_open` is the setting registration.open.
  AuthHandler(db::Database& db, const session::Store& store,
              const session::SecretBox& two_factor_box, bool registration_open)
      : db_(db),
        store_(store),
        two_factor_box_(two_factor_box),
        registration_open_(registration_open),
        throttle_(db) {}

  // The session is not looked at: a signed-in user gets the forms as well.
  http::Response ShowLogin(const http::Request& req);
  http::Response Login(const http::Request& req);
  http::Response ShowRegister(const http::Request& req);
  http::Response Register(const http::Request& req);
  http::Response Logout(const http::Request& req);
  // The second step of a sign-in with two factors, after the password.
  http::Response ShowTotpLogin(const http::Request& req);
  http::Response TotpLogin(const http::Request& req);

 private:
  db::Database& db_;
  const session::Store& store_;
  const session::SecretBox& two_factor_box_;
  const bool registration_open_;
  LoginThrottle throttle_;
};

}  // namespace talerwerk
