#include "handlers/dashboard.h"

#include "database/records.h"
#include "handlers/dashboard_stats.h"
#include "models/dashboard_data.h"
#include "views/dashboard_json.h"
#include "views/dashboard_page.h"

namespace talerwerk {

http::Response DashboardHandler::Dashboard(const http::Request&, const session::SignedIn& user) {
  // A session whose user row is gone (or cannot be read) signs in afresh.
  if (!db_.Read([&](db::ReadTxn& tx) { return db::FindUser(tx, user.UserID); })) {
    return http::SeeOther("/login?error=required");
  }

  auto data = dashboard::GenerateDashboardData(db_, user.UserID, Time::Now());
  if (!data) {
    return http::PlainText(500, "Fehler beim Laden der Dashboard-Daten: " + data.error().message);
  }
  return http::HtmlBody(views::DashboardPage(*data));
}

http::Response DashboardHandler::DashboardDataAPI(const http::Request&,
                                                  const session::SignedIn& user) {
  auto data = dashboard::GenerateDashboardData(db_, user.UserID, Time::Now());
  // The database's own message stays in the server; the script only needs to know.
  if (!data) return session::JsonError(500, "Fehler beim Laden der Dashboard-Daten");
  return http::JsonBody(200, views::DashboardJson(*data));
}

}  // namespace talerwerk
