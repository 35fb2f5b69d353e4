#pragma once
// The reports page of one year and the document its charts read.

#include <cstdint>
#include <string_view>

#include "database/database.h"
#include "http/request.h"
#include "http/response.h"
#include "models/year_report.h"
#include "session/guard.h"

namespace talerwerk {

class ReportsHandler {
 public:
  explicit ReportsHandler(db::Database& db) : db_(db) {}

  http::Response ShowReports(const http::Request& req, const session::SignedIn& user);
  http::Response ReportsAPI(const http::Request& req, const session::SignedIn& user);

 private:
  // The report of the year the query names (else the current one).
  db::Result<YearReport> yearReport(uint64_t user_id, std::string_view year_query);

  db::Database& db_;
};

}  // namespace talerwerk
