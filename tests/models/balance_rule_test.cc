// Which bookings move a typed balance: the counting rule as a table (the
// unit tests run with TZ=Europe/Berlin, +01:00 in December).
#include "models/balance_rule.h"

#include <gtest/gtest.h>

namespace talerwerk {
namespace {

Time at(std::string_view stored) {
  return ParseStoredTime(stored).value();
}

// Typed in at 10:00 local on 10 December; it is now 15 December, 12:00.
const Time kAnchor = at("2026-12-10 10:00:00+01:00");
const Time kNow = at("2026-12-15 12:00:00+01:00");

struct Case {
  const char* what;
  const char* date;
  const char* created_at;
  BookingOrigin origin;
  bool counts;
};

constexpr auto kTyped = BookingOrigin::Typed;
constexpr auto kBooked = BookingOrigin::RuleOrImport;

const Case kCases[] = {
    // Days before and after the anchor's day.
    {"the day before", "2026-12-09 00:00:00+00:00", "2026-12-11 09:00:00+01:00", kTyped, false},
    {"the day after", "2026-12-11 00:00:00+00:00", "2026-12-09 09:00:00+01:00", kTyped, true},
    {"a day between", "2026-12-13 00:00:00+00:00", "2026-12-13 09:00:00+01:00", kBooked, true},
    // On the anchor's day a typed booking counts by when it was written...
    {"same day, typed before", "2026-12-10 00:00:00+00:00", "2026-12-10 09:59:59+01:00", kTyped,
     false},
    {"same day, typed at the anchor", "2026-12-10 00:00:00+00:00", "2026-12-10 10:00:00+01:00",
     kTyped, false},
    {"same day, typed after", "2026-12-10 00:00:00+00:00", "2026-12-10 10:00:01+01:00", kTyped,
     true},
    // ... a rule's or an import's by the instant of its date.
    {"same day, imported after the anchor", "2026-12-10 00:00:00+00:00",
     "2026-12-10 11:00:00+01:00", kBooked, false},
    {"same day, booked for a later hour", "2026-12-10 18:00:00+01:00", "2026-12-10 18:00:01+01:00",
     kBooked, true},
    {"same day, booked for an earlier hour", "2026-12-10 08:00:00+01:00",
     "2026-12-10 11:00:00+01:00", kBooked, false},
    // Days are the server's local days: 23:30 UTC on the 9th is the 10th in Berlin.
    {"the anchor's day by the local clock", "2026-12-09 23:30:00+00:00",
     "2026-12-10 12:00:00+01:00", kTyped, true},
    {"the day before by the local clock", "2026-12-09 22:30:00+00:00", "2026-12-10 12:00:00+01:00",
     kTyped, false},
    // Nothing dated after today, however it was made.
    {"today", "2026-12-15 00:00:00+00:00", "2026-12-15 11:00:00+01:00", kTyped, true},
    {"later today", "2026-12-15 23:00:00+01:00", "2026-12-15 11:00:00+01:00", kTyped, true},
    {"tomorrow", "2026-12-16 00:00:00+00:00", "2026-12-15 11:00:00+01:00", kTyped, false},
    {"tomorrow by the local clock", "2026-12-15 23:30:00+00:00", "2026-12-15 11:00:00+01:00",
     kBooked, false},
    {"next year", "2027-12-16 00:00:00+00:00", "2026-12-15 11:00:00+01:00", kBooked, false},
};

TEST(BalanceRule, CountsByDayCreationAndOrigin) {
  for (const Case& c : kCases) {
    const Booking booking{.Date = at(c.date), .CreatedAt = at(c.created_at), .Origin = c.origin};
    EXPECT_EQ(CountsAfterAnchor(kAnchor, booking, kNow), c.counts) << c.what;
  }
}

// An account saved today: a booking typed later today counts, one dated
// tomorrow waits for its day.
TEST(BalanceRule, AnAnchorOfTodayAndTheDaysThatFollow) {
  const Time anchor = at("2026-12-15 11:00:00+01:00");
  const Booking tomorrow{.Date = at("2026-12-16 00:00:00+00:00"),
                         .CreatedAt = at("2026-12-15 11:30:00+01:00")};
  EXPECT_FALSE(CountsAfterAnchor(anchor, tomorrow, kNow));
  EXPECT_TRUE(CountsAfterAnchor(anchor, tomorrow, at("2026-12-16 08:00:00+01:00")));
  const Booking typed_now{.Date = at("2026-12-15 00:00:00+00:00"), .CreatedAt = kNow};
  EXPECT_TRUE(CountsAfterAnchor(anchor, typed_now, kNow));
}

}  // namespace
}  // namespace talerwerk
