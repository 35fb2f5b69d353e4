// Booking runs on behalf of the pages. A failed run is no reason to refuse
// the page: it shows what is stored, the failed statement is in the log, and
// the next load books what is still due.
#include "database/booking.h"

#include "handlers/handler.h"
#include "log/log.h"

namespace talerwerk {
namespace {

// The user's due rules, read first so that a page load with nothing due
// writes nothing; then all of them in one Write. Answers how many
// transactions were written, or the first rule's failure.
db::Result<int64_t> bookUser(db::Database& db, uint64_t user_id, const Time& now) {
  auto due = db.Read([&](db::ReadTxn& tx) { return db::DueRules(tx, user_id, now); });
  if (!due) return std::unexpected(due.error());
  if (due->empty()) return 0;
  auto run = db.Write([&](db::WriteTxn& tx) -> db::Result<db::BookingRun> {
    return db::BookRules(tx, user_id, *due, now);
  });
  if (!run) return std::unexpected(run.error());
  if (run->failure) return std::unexpected(*run->failure);
  return run->booked;
}

}  // namespace

void Handler::bookDueRules(uint64_t user_id) {
  if (!RecurrenceBooking) return;
  (void)bookUser(*DB, user_id, Time::Now());
}

void Handler::bookDueRulesOfAllUsers() {
  if (!RecurrenceBooking) return;
  const Time now = Time::Now();
  auto users = DB->Read([](db::ReadTxn& tx) { return db::UsersWithRules(tx); });
  std::optional<db::Error> failure;
  if (!users) failure = users.error();
  for (uint64_t user_id : users.value_or(std::vector<uint64_t>{})) {
    if (auto booked = bookUser(*DB, user_id, now); !booked && !failure) failure = booked.error();
  }
  if (failure) LogLine("Buchen der regelmäßigen Transaktionen fehlgeschlagen: " + failure->message);
}

std::jthread Handler::startBookingRun() {
  return std::jthread([this] { bookDueRulesOfAllUsers(); });
}

}  // namespace talerwerk
