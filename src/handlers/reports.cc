/*
 * Answers a year's report as a page and as a JSON document, both built by the one private method.
 * That method reads the user's categories and report groups in a single read transaction and feeds
 * the groups one by one into a builder. A failed read comes back as an error, which each caller
 * turns into a 500 in its own format.
 */
#include "handlers/reports.h"
#include "database/records.h"
#include "database/report_groups.h"
#include "handlers/report_stats.h"
#include "views/reports_page.h"

namespace talerwerk {

db::Result<YearReport> ReportsHandler::yearReport(uint64_t user_id, std::string_view year_query) {
  const int64_t year = ReportYear(year_query, Time::Now().Civil().year);
  // SQLite sums per stored date; the instants of those dates (with their
  // offsets) place the sums in the local months here.
  return db_.Read([&](db::ReadTxn& tx) -> db::Result<YearReport> {
    // Categories are read first because the builder takes them when it is constructed, before a
    // group can be added. Using one tx for both reads keeps them on the same state of the
    // database.
    auto categories = db::ListOwned<Category>(tx, user_id);
    if (!categories) return std::unexpected(categories.error());
    YearReportBuilder report(year, *categories);
    auto read = db::ReadReportGroups(tx, user_id, year,
                                     [&](const ReportGroup& group) { report.Add(group); });
    if (!read) return std::unexpected(read.error());
    return report.Finish();
  });
}

http::Response ReportsHandler::ShowReports(const http::Request& req,
                                           const session::SignedIn& user) {
  auto report = yearReport(user.UserID, req.Query().Get("year"));
  if (!report) return http::PlainText(500, "Fehler beim Laden der Berichte");
  return http::HtmlBody(views::ReportsPage({
      .user_name = user.UserName,
      .report = std::move(*report),
  }));
}

http::Response ReportsHandler::ReportsAPI(const http::Request& req, const session::SignedIn& user) {
  auto report = yearReport(user.UserID, req.Query().Get("year"));
  if (!report) return session::JsonError(500, "Fehler beim Laden der Berichte");
  return http::JsonBody(200, views::ReportsJson(*report));
}

}  // namespace talerwerk
