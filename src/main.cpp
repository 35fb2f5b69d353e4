// Talerwerk: the start sequence and the route table.

#include <string>

#include "config/config.h"
#include "config/std_log.h"
#include "database/connect.h"
#include "handlers/handler.h"
#include "http/router.h"
#include "http/server.h"
#include "http/static_files.h"
#include "session/signing_key.h"

using namespace talerwerk;

int main() {
  auto config = Load();
  if (!config) Fatal("Fehler beim Laden der Konfiguration:", config.error());

  auto db = db::Connect(*config);
  if (!db) Fatal("Fehler beim Verbinden zur Datenbank:", db.error().message);

  auto handler = NewHandler(*db, session::SigningKey(config->SessionSecret));
  auto route = [h = handler.get()](http::Response (Handler::*method)(const http::Request&)) {
    return [h, method](const http::Request& req) { return (h->*method)(req); };
  };

  const http::Router router({
      {{"GET", "HEAD"}, "/static/*filepath", http::StaticFiles("./static")},
      {{"GET"}, "/login", route(&Handler::ShowLogin)},
      {{"POST"}, "/login", route(&Handler::Login)},
      {{"GET"}, "/register", route(&Handler::ShowRegister)},
      {{"POST"}, "/register", route(&Handler::Register)},
      {{"POST"}, "/logout", route(&Handler::Logout)},
      {{"GET"}, "/", route(&Handler::Dashboard)},
      {{"GET"}, "/api/dashboard-data", route(&Handler::DashboardDataAPI)},
      {{"GET"}, "/accounts", route(&Handler::ShowAccounts)},
      {{"POST"}, "/accounts/bank", route(&Handler::CreateBankAccount)},
      {{"POST"}, "/accounts/depot", route(&Handler::CreateDepot)},
      {{"GET"}, "/transactions", route(&Handler::ShowTransactions)},
      {{"POST"}, "/transactions", route(&Handler::CreateTransaction)},
      {{"POST"}, "/transactions/recurring", route(&Handler::CreateRecurringTransaction)},
      {{"POST"}, "/transactions/import", route(&Handler::ImportTransactions)},
      {{"DELETE"}, "/transactions/:id", route(&Handler::DeleteTransaction)},
      {{"POST"}, "/transactions/recurring/:id/toggle", route(&Handler::ToggleRecurrenceRule)},
  });

  const std::string address = config->Server.Host + ":" + config->Server.Port;
  LogLine("Server startet auf " + address + "...");
  LogLine("Öffne http://" + address + " in deinem Browser");

  auto served = http::Serve(config->Server.Port, router);
  Fatal("Server konnte nicht gestartet werden:", served ? "" : served.error());
}
