#pragma once
// The settings page: the data exports and the deletion of the account.

#include "database/database.h"
#include "http/request.h"
#include "http/response.h"
#include "session/guard.h"
#include "session/session.h"

namespace talerwerk {

class SettingsHandler {
 public:
  SettingsHandler(db::Database& db, const session::Store& store) : db_(db), store_(store) {}

  http::Response ShowSettings(const http::Request& req, const session::SignedIn& user);
  http::Response ExportTransactionsCsv(const http::Request& req, const session::SignedIn& user);
  http::Response ExportJson(const http::Request& req, const session::SignedIn& user);
  http::Response DeleteAccount(const http::Request& req, const session::SignedIn& user);

 private:
  db::Database& db_;
  const session::Store& store_;  // a deleted account's cookie is cleared
};

}  // namespace talerwerk
