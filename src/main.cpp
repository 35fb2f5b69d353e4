// Talerwerk: the start sequence (the routes are in handlers/routes.h).

#include <string>

#include "config/config.h"
#include "database/connect.h"
#include "handlers/handler.h"
#include "handlers/routes.h"
#include "http/allocator.h"
#include "http/router.h"
#include "http/server.h"
#include "http/stop_signals.h"
#include "log/log.h"
#include "session/signing_key.h"

using namespace talerwerk;

int main() {
  // Before any thread exists, so that every later one inherits the blocked signals.
  http::StopSignals stop_signals;
  http::KeepLargeBlocksOutOfTheHeap();

  auto config = Load();
  if (!config) Fatal("Fehler beim Laden der Konfiguration:", config.error());

  auto db = db::Connect(*config);
  if (!db) Fatal("Fehler beim Verbinden zur Datenbank:", db.error().message);

  auto handler = NewHandler(*db, session::SigningKey(config->SessionSecret));
  handler->RecurrenceBooking = config->Recurrence.Booking;
  auto start_booking = handler->startBookingRun();
  const http::Router router(SystemRoutes(*handler));

  const std::string address = config->Server.Host + ":" + config->Server.Port;
  LogLine("Server startet auf " + address + "...");
  LogLine("Öffne http://" + address + " in deinem Browser");

  auto served = http::Serve(config->Server.Port, router, {}, {{}, stop_signals.Token()});
  if (!served) {
    // Fatal ends the process without unwinding: the run at start finishes first.
    start_booking.join();
    Fatal("Server konnte nicht gestartet werden:", served.error());
  }

  // Every request is answered: the -wal file goes into the main file and is
  // emptied, so the file alone is the whole database again until the next start.
  if (auto done = (*db)->Checkpoint(); !done) {
    LogLine("Checkpoint beim Beenden fehlgeschlagen: " + done.error().message);
  }
  LogLine("Server beendet");
  return 0;
}
