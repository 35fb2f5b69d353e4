// Talerwerk: the start sequence (or one of the operator's commands). The
// route table is handlers/routes.h; here each of its areas gets its handler,
// built with what it needs.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/copy_command.h"
#include "cli/user_commands.h"

#include "config/config.h"
#include "database/connect.h"
#include "handlers/accounts.h"
#include "handlers/auth.h"
#include "handlers/booking.h"
#include "handlers/categories.h"
#include "handlers/dashboard.h"
#include "handlers/health.h"
#include "handlers/profile.h"
#include "handlers/reports.h"
#include "handlers/route_filters.h"
#include "handlers/routes.h"
#include "handlers/settings.h"
#include "handlers/transactions.h"
#include "handlers/transactions_import.h"
#include "handlers/transfers.h"
#include "handlers/two_factor.h"
#include "http/allocator.h"
#include "http/router.h"
#include "http/server.h"
#include "http/stop_signals.h"
#include "log/log.h"
#include "session/guard.h"
#include "session/secret_box.h"
#include "session/session.h"
#include "session/session_records.h"
#include "session/signing_key.h"

using namespace talerwerk;

namespace {

// `talerwerk user …` on the configured database, migrated first as a start
// does; `talerwerk copy-database …` from it.
int runCommand(const std::vector<std::string>& args) {
  if (args[0] != "user" && args[0] != "copy-database") {
    std::cerr << cli::UserCommandsUsage();
    return 2;
  }
  auto config = Load();
  if (!config) {
    std::cerr << "Fehler beim Laden der Konfiguration: " << config.error() << "\n";
    return 1;
  }
  if (auto checked = CheckDatabaseSettings(*config); !checked) {
    std::cerr << checked.error() << "\n";
    return 1;
  }
  const std::vector<std::string> words(args.begin() + 1, args.end());
  if (args[0] == "copy-database") return cli::RunCopyDatabase(words, *config, std::cout, std::cerr);
  auto db = db::Connect(*config);
  if (!db) {
    std::cerr << "Fehler beim Verbinden zur Datenbank: " << db.error().message << "\n";
    return 1;
  }
  return cli::RunUserCommand(words, **db, std::cin, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return runCommand(std::vector<std::string>(argv + 1, argv + argc));

  // Before any thread exists, so that every later one inherits the blocked signals.
  http::StopSignals stop_signals;
  http::KeepLargeBlocksOutOfTheHeap();

  auto config = Load();
  if (!config) Fatal("Fehler beim Laden der Konfiguration:", config.error());
  if (auto checked = CheckDatabaseSettings(*config); !checked) Fatal("", checked.error());

  auto connected = db::Connect(*config);
  if (!connected) Fatal("Fehler beim Verbinden zur Datenbank:", connected.error().message);
  db::Database& db = **connected;

  // A request is signed in only while the session record its cookie names exists.
  const std::string signing_key = session::SigningKey(config->SessionSecret);
  const session::Store store(signing_key, std::make_shared<session::SessionRecords>(db));
  const session::SecretBox two_factor_box(signing_key, "talerwerk two-factor secret");
  const Booking booking(db, config->Recurrence.Booking);
  auto start_booking = booking.StartRun();

  HealthHandler health(db);
  AuthHandler auth(db, store, two_factor_box, config->Registration.Open);
  DashboardHandler dashboard(db);
  AccountsHandler accounts(db);
  CategoriesHandler categories(db);
  TransactionsHandler transactions(db, booking.Enabled());
  TransfersHandler transfers(db);
  ImportHandler import(db);
  ProfileHandler profile(db, store);
  TwoFactorHandler two_factor(db, two_factor_box);
  SettingsHandler settings(db, store);
  ReportsHandler reports(db);
  const http::Router router(SystemRoutes(
      {
          .Health = health,
          .Auth = auth,
          .Dashboard = dashboard,
          .Accounts = accounts,
          .Categories = categories,
          .Transactions = transactions,
          .Transfers = transfers,
          .Import = import,
          .Profile = profile,
          .TwoFactor = two_factor,
          .Settings = settings,
          .Reports = reports,
      },
      {.store = store, .booking = booking}));

  const std::string address = config->Server.Host + ":" + config->Server.Port;
  LogLine("Server startet auf " + address + "...");
  LogLine("Öffne http://" + address + " in deinem Browser");
  // Whoever waits for the port may read these lines as soon as it opens.
  FlushLog();

  http::ServerLimits limits;
  limits.trusted_proxies = config->Server.TrustedProxies;
  limits.upload_budget = config->Server.UploadBudgetMiB * 1024 * 1024;
  // An upload's sender is checked from its head, before its body is read.
  const auto signed_in = [&store](const http::Request& head) {
    return session::Guard(store, head, session::GuardForm::Redirect).has_value();
  };
  auto served =
      http::Serve(config->Server.Port, router, limits, {{}, stop_signals.Token(), signed_in});
  if (!served) {
    // Fatal ends the process without unwinding: the run at start finishes first.
    start_booking.join();
    Fatal("Server konnte nicht gestartet werden:", served.error());
  }

  // Every request is answered: the -wal file goes into the main file and is
  // emptied, so the file alone is the whole database again until the next start.
  if (auto done = db.Checkpoint(); !done) {
    LogLine("Checkpoint beim Beenden fehlgeschlagen: " + done.error().message);
  }
  LogLine("Server beendet");
  return 0;
}
