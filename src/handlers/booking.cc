// Booking runs on behalf of the pages. A failed run is no reason to refuse
// the page: it shows what is stored, the failed statement is in the log, and
// the next load books what is still due.
#include "database/booking.h"

#include "handlers/handler.h"
#include "log/log.h"

namespace talerwerk {

void Handler::bookDueRules(uint64_t user_id) {
  if (!RecurrenceBooking) return;
  (void)db::BookDueRules(*DB, user_id, Time::Now());
}

void Handler::bookDueRulesOfAllUsers() {
  if (!RecurrenceBooking) return;
  auto booked = db::BookDueRulesOfAllUsers(*DB, Time::Now());
  if (!booked)
    LogLine("Buchen der regelmäßigen Transaktionen fehlgeschlagen: " + booked.error().message);
}

std::jthread Handler::startBookingRun() {
  return std::jthread([this] { bookDueRulesOfAllUsers(); });
}

}  // namespace talerwerk
