#pragma once
// The dashboard page and the data document its chart script reads.

#include "database/database.h"
#include "http/request.h"
#include "http/response.h"
#include "session/guard.h"

namespace talerwerk {

class DashboardHandler {
 public:
  explicit DashboardHandler(db::Database& db) : db_(db) {}

  http::Response Dashboard(const http::Request& req, const session::SignedIn& user);
  http::Response DashboardDataAPI(const http::Request& req, const session::SignedIn& user);

 private:
  db::Database& db_;
};

}  // namespace talerwerk
