#include "handlers/booking.h"

#include "database/booking.h"
#include "log/log.h"

namespace talerwerk {
namespace {

// The user's due rules, read first so that a page load with nothing due
// writes nothing; then booked in Writes of at most a few thousand rows, so
// other writers take turns between them, and at most `chunks` of them: the
// rest is caught up at the next load. Answers how many transactions were
// written, or the first rule's failure.
db::Result<int64_t> bookUser(db::Database& db, uint64_t user_id, const Time& now, int chunks) {
  int64_t booked = 0;
  const db::CountsChangesOf counts(user_id);
  for (int chunk = 0; chunk < chunks; ++chunk) {
    auto due = db.ReadStatement([&](db::ReadTxn& tx) { return db::DueRules(tx, user_id, now); });
    if (!due) return std::unexpected(due.error());
    if (due->empty()) break;
    auto run = db.Write([&](db::WriteTxn& tx) -> db::Result<db::BookingRun> {
      return db::BookRules(tx, user_id, *due, now);
    });
    if (!run) return std::unexpected(run.error());
    if (run->failure) return std::unexpected(*run->failure);
    booked += run->booked;
    if (!run->full) break;
  }
  return booked;
}

// A page load books a few chunks at most; the run at start all of them.
constexpr int kChunksPerLoad = 4;
constexpr int kChunksAtStart = 1 << 20;

}  // namespace

void Booking::BookDueRules(uint64_t user_id) const {
  if (!enabled_) return;
  // A failed statement is in the log already.
  (void)bookUser(db_, user_id, Time::Now(), kChunksPerLoad);
}

void Booking::BookDueRulesOfAllUsers() const {
  if (!enabled_) return;
  const Time now = Time::Now();
  auto users = db_.Read([](db::ReadTxn& tx) { return db::UsersWithRules(tx); });
  std::optional<db::Error> failure;
  if (!users) failure = users.error();
  for (uint64_t user_id : users.value_or(std::vector<uint64_t>{})) {
    if (auto booked = bookUser(db_, user_id, now, kChunksAtStart); !booked && !failure) {
      failure = booked.error();
    }
  }
  if (failure) LogLine("Buchen der regelmäßigen Transaktionen fehlgeschlagen: " + failure->message);
}

std::jthread Booking::StartRun() const {
  return std::jthread([this] { BookDueRulesOfAllUsers(); });
}

}  // namespace talerwerk
