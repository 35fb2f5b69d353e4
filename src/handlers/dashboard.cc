#include "database/records.h"
#include "handlers/handler.h"
#include "models/dashboard_data.h"
#include "session/guard.h"
#include "views/dashboard_json.h"
#include "views/dashboard_page.h"

namespace talerwerk {

http::Response Handler::Dashboard(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());
  bookDueRules(*user_id);
  // A session whose user row is gone (or cannot be read) signs in afresh.
  if (!DB->Read([&](db::ReadTxn& tx) { return db::FindUser(tx, *user_id); })) {
    return http::SeeOther("/login?error=required");
  }

  auto data = generateDashboardData(*user_id);
  if (!data) {
    return http::PlainText(500, "Fehler beim Laden der Dashboard-Daten: " + data.error().message);
  }
  return http::HtmlBody(views::DashboardPage(*data));
}

http::Response Handler::DashboardDataAPI(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Json);
  if (!user_id) return std::move(user_id.error());
  bookDueRules(*user_id);
  auto data = generateDashboardData(*user_id);
  // The database's own message stays in the server; the script only needs to know.
  if (!data) return session::JsonError(500, "Fehler beim Laden der Dashboard-Daten");
  return http::JsonBody(200, views::DashboardJson(*data));
}

}  // namespace talerwerk
