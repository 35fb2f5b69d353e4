#pragma once
// The dashboard page and the data document its chart script reads; the
// figures the page computed serve the script's request that follows.

#include "database/database.h"
#include "handlers/dashboard_stats.h"
#include "handlers/kept_figures.h"
#include "handlers/user_writes.h"
#include "http/request.h"
#include "http/response.h"
#include "session/guard.h"

namespace talerwerk {

class DashboardHandler {
 public:
  DashboardHandler(db::Database& db, const UserWrites& writes) : db_(db), writes_(writes) {}

  http::Response Dashboard(const http::Request& req, const session::SignedIn& user);
  http::Response DashboardDataAPI(const http::Request& req, const session::SignedIn& user);

 private:
  db::Result<std::shared_ptr<const DashboardData>> compute(uint64_t user_id, uint64_t generation);

  db::Database& db_;
  const UserWrites& writes_;
  KeptFigures kept_;
  dashboard::KeptReads reads_;
};

}  // namespace talerwerk
