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
  db::Result<std::shared_ptr<const DashboardData>> compute(uint64_t user_id) const;

  // The user's change counter; none when it cannot be read (nothing is kept).
  std::optional<uint64_t> generation(uint64_t user_id) const;

  db::Database& db_;
  KeptFigures kept_;
  // Const: computing keeps what it read for the next views.
  mutable dashboard::KeptReads reads_;
};

}  // namespace talerwerk
