#pragma once
// The profile page: the user's name and address, the password change and
// the signed-in devices.

#include "database/database.h"
#include "http/request.h"
#include "http/response.h"
#include "session/guard.h"
#include "session/session.h"

namespace talerwerk {

class ProfileHandler {
 public:
  ProfileHandler(db::Database& db, const session::Store& store) : db_(db), store_(store) {}

  http::Response ShowProfile(const http::Request& req, const session::SignedIn& user);
  http::Response UpdateProfile(const http::Request& req, const session::SignedIn& user);
  http::Response ChangePassword(const http::Request& req, const session::SignedIn& user);
  // "Angemeldete Geräte": ending one other session, or all others.
  http::Response EndSession(const http::Request& req, const session::SignedIn& user);
  http::Response EndOtherSessions(const http::Request& req, const session::SignedIn& user);

 private:
  db::Database& db_;
  const session::Store& store_;  // a changed name goes into the cookie
};

}  // namespace talerwerk
