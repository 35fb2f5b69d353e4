#include "handlers/booking.h"

#include "database/booking.h"
#include "log/log.h"

namespace talerwerk {

void Booking::BookDueRules(uint64_t user_id) const {
  if (!enabled_) return;
  // A failed statement is in the log already.
  auto booked = db::BookDueRules(db_, user_id, Time::Now());
  if (booked && *booked > 0) writes_.Count(user_id);
}

void Booking::BookDueRulesOfAllUsers() const {
  if (!enabled_) return;
  auto booked = db::BookDueRulesOfAllUsers(db_, Time::Now());
  // Even a failed run may have booked some users' rules.
  writes_.CountForAll();
  if (!booked)
    LogLine("Buchen der regelmäßigen Transaktionen fehlgeschlagen: " + booked.error().message);
}

std::jthread Booking::StartRun() const {
  return std::jthread([this] { BookDueRulesOfAllUsers(); });
}

}  // namespace talerwerk
