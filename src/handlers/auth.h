#pragma once
// Signing in, registering and signing out: the routes anyone may call.

#include "database/database.h"
#include "handlers/login_throttle.h"
#include "http/request.h"
#include "http/response.h"
#include "session/session.h"

namespace talerwerk {

class AuthHandler {
 public:
  AuthHandler(db::Database& db, const session::Store& store) : db_(db), store_(store) {}

  // The session is not looked at: a signed-in user gets the forms as well.
  http::Response ShowLogin(const http::Request& req);
  http::Response Login(const http::Request& req);
  http::Response ShowRegister(const http::Request& req);
  http::Response Register(const http::Request& req);
  http::Response Logout(const http::Request& req);

 private:
  db::Database& db_;
  const session::Store& store_;
  LoginThrottle throttle_;
};

}  // namespace talerwerk
