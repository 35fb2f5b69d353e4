#include "handlers/dashboard.h"

#include "database/records.h"
#include "handlers/dashboard_stats.h"
#include "models/dashboard_data.h"
#include "views/dashboard_json.h"
#include "views/dashboard_page.h"

namespace talerwerk {

db::Result<std::shared_ptr<const DashboardData>> DashboardHandler::compute(uint64_t user_id,
                                                                           uint64_t generation) {
  auto data = dashboard::GenerateDashboardData(db_, user_id, Time::Now(), &reads_, generation);
  if (!data) return std::unexpected(std::move(data.error()));
  return std::make_shared<const DashboardData>(std::move(*data));
}

http::Response DashboardHandler::Dashboard(const http::Request&, const session::SignedIn& user) {
  // A session whose user row is gone (or cannot be read) signs in afresh.
  if (!db_.Read([&](db::ReadTxn& tx) { return db::FindUser(tx, user.UserID); })) {
    return http::SeeOther("/login?error=required");
  }

  const uint64_t generation = writes_.Generation(user.UserID);
  auto data = compute(user.UserID, generation);
  if (!data) {
    return http::PlainText(500, "Fehler beim Laden der Dashboard-Daten: " + data.error().message);
  }
  kept_.Keep(user.UserID, generation, *data);
  return http::HtmlBody(views::DashboardPage(**data));
}

http::Response DashboardHandler::DashboardDataAPI(const http::Request&,
                                                  const session::SignedIn& user) {
  // Booking (in front of this) counts as a write when it booked anything.
  const uint64_t generation = writes_.Generation(user.UserID);
  if (auto kept = kept_.Take(user.UserID, generation)) {
    return http::JsonBody(200, views::DashboardJson(*kept));
  }
  auto data = compute(user.UserID, generation);
  // The database's own message stays in the server; the script only needs to know.
  if (!data) return session::JsonError(500, "Fehler beim Laden der Dashboard-Daten");
  return http::JsonBody(200, views::DashboardJson(**data));
}

}  // namespace talerwerk
