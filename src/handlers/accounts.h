#pragma once
// The accounts page and its commands: create, update and delete bank
// accounts and depots.

#include "database/database.h"
#include "handlers/kept_per_user.h"
#include "http/request.h"
#include "http/response.h"
#include "session/guard.h"

namespace talerwerk {

class AccountsHandler {
 public:
  explicit AccountsHandler(db::Database& db) : db_(db) {}

  http::Response ShowAccounts(const http::Request& req, const session::SignedIn& user);
  http::Response CreateBankAccount(const http::Request& req, const session::SignedIn& user);
  http::Response UpdateBankAccount(const http::Request& req, const session::SignedIn& user);
  http::Response DeleteBankAccount(const http::Request& req, const session::SignedIn& user);
  http::Response CreateDepot(const http::Request& req, const session::SignedIn& user);
  http::Response UpdateDepot(const http::Request& req, const session::SignedIn& user);
  http::Response DeleteDepot(const http::Request& req, const session::SignedIn& user);

 private:
  db::Database& db_;
  KeptBalances balances_;  // the page's current balances between its views
};

}  // namespace talerwerk
