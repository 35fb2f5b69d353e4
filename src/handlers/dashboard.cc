#include "handlers/dashboard.h"

#include "handlers/dashboard_stats.h"
#include "models/dashboard_data.h"
#include "views/dashboard_json.h"
#include "views/dashboard_page.h"

namespace talerwerk {

db::Result<dashboard::DashboardRead> DashboardHandler::read(
    uint64_t user_id, const dashboard::KeptLookup& lookup) const {
  return dashboard::ReadDashboard(db_, user_id, Time::Now(), &reads_, lookup);
}

http::Response DashboardHandler::Dashboard(const http::Request&, const session::SignedIn& user) {
  // The counter comes from the figures' own snapshot: a change committed
  // after it moves it past what is kept here.
  auto read = this->read(user.UserID);
  if (!read) {
    // A session whose user row is gone signs in afresh.
    if (read.error().IsNotFound()) return http::SeeOther("/login?error=required");
    return http::PlainText(500, "Fehler beim Laden der Dashboard-Daten: " + read.error().message);
  }
  if (read->generation) kept_.Keep(user.UserID, *read->generation, read->data);
  return http::HtmlBody(views::DashboardPage(*read->data));
}

http::Response DashboardHandler::DashboardDataAPI(const http::Request&,
                                                  const session::SignedIn& user) {
  // Booking in front of this moves the counter when it books anything, as
  // does every write of the user through any process: the page's figures
  // serve while the counter in this snapshot is theirs.
  auto read = this->read(user.UserID,
                         [&](uint64_t generation) { return kept_.Take(user.UserID, generation); });
  // The database's own message stays in the server; the script only needs to know.
  if (!read) return session::JsonError(500, "Fehler beim Laden der Dashboard-Daten");
  return http::JsonBody(200, views::DashboardJson(*read->data));
}

}  // namespace talerwerk
