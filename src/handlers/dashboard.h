#pragma once
// The dashboard page and the data document its chart script reads; the
// figures the page computed serve the script's request that follows.

#include <optional>

#include "database/database.h"
#include "handlers/dashboard_stats.h"
#include "handlers/kept_figures.h"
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
  // The figures and the counter of their snapshot (dashboard::ReadDashboard).
  db::Result<dashboard::DashboardRead> read(uint64_t user_id,
                                            const dashboard::KeptLookup& lookup = {}) const;

  db::Database& db_;
  KeptFigures kept_;
  // Const: computing keeps what it read for the next views.
  mutable dashboard::KeptReads reads_;
};

}  // namespace talerwerk
