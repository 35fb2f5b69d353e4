#include "handlers/booking.h"

#include "database/booking.h"
#include "log/log.h"

namespace talerwerk {

void Booking::BookDueRules(uint64_t user_id) const {
  if (!enabled_) return;
  // The failed statement is in the log already.
  (void)db::BookDueRules(db_, user_id, Time::Now());
}

void Booking::BookDueRulesOfAllUsers() const {
  if (!enabled_) return;
  auto booked = db::BookDueRulesOfAllUsers(db_, Time::Now());
  if (!booked)
    LogLine("Buchen der regelmäßigen Transaktionen fehlgeschlagen: " + booked.error().message);
}

std::jthread Booking::StartRun() const {
  return std::jthread([this] { BookDueRulesOfAllUsers(); });
}

}  // namespace talerwerk
