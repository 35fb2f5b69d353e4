#include "handlers/dashboard.h"

#include "database/change_counters.h"
#include "database/records.h"
#include "handlers/dashboard_stats.h"
#include "models/dashboard_data.h"
#include "views/dashboard_json.h"
#include "views/dashboard_page.h"

namespace talerwerk {

db::Result<std::shared_ptr<const DashboardData>> DashboardHandler::compute(uint64_t user_id) const {
  auto data = dashboard::GenerateDashboardData(db_, user_id, Time::Now(), &reads_);
  if (!data) return std::unexpected(std::move(data.error()));
  return std::make_shared<const DashboardData>(std::move(*data));
}

std::optional<uint64_t> DashboardHandler::generation(uint64_t user_id) const {
  auto read = db_.Read(
      [&](db::ReadTxn& tx) { return db::ReadCounter(tx, db::UserChangesCounter(user_id)); });
  if (!read) return std::nullopt;
  return *read;
}

http::Response DashboardHandler::Dashboard(const http::Request&, const session::SignedIn& user) {
  // A session whose user row is gone (or cannot be read) signs in afresh.
  if (!db_.Read([&](db::ReadTxn& tx) { return db::FindUser(tx, user.UserID); })) {
    return http::SeeOther("/login?error=required");
  }

  // Read before computing: a change committed meanwhile moves it past this.
  const std::optional<uint64_t> before = generation(user.UserID);
  auto data = compute(user.UserID);
  if (!data) {
    return http::PlainText(500, "Fehler beim Laden der Dashboard-Daten: " + data.error().message);
  }
  if (before) kept_.Keep(user.UserID, *before, *data);
  return http::HtmlBody(views::DashboardPage(**data));
}

http::Response DashboardHandler::DashboardDataAPI(const http::Request&,
                                                  const session::SignedIn& user) {
  // Booking in front of this moves the counter when it books anything, as
  // does every write of the user through any process.
  if (const auto now = generation(user.UserID)) {
    if (auto kept = kept_.Take(user.UserID, *now)) {
      return http::JsonBody(200, views::DashboardJson(*kept));
    }
  }
  auto data = compute(user.UserID);
  // The database's own message stays in the server; the script only needs to know.
  if (!data) return session::JsonError(500, "Fehler beim Laden der Dashboard-Daten");
  return http::JsonBody(200, views::DashboardJson(**data));
}

}  // namespace talerwerk
