/*
 * Compares local calendar days first, as year-month-day tuples, and exact instants only when
 * booking and anchor share a day.
 */
#include "models/balance_rule.h"

#include <tuple>

namespace talerwerk {
namespace {

std::tuple<int64_t, int, int> localDay(const Time& t) {
  const CivilTime c = t.InLocal().Civil();
  return {c.year, c.month, c.day};
}

}  // namespace

bool CountsAfterAnchor(const Time& anchor, const Booking& booking, const Time& now) {
  const auto day = localDay(booking.Date);
  // A booking dated later today still passes, since only days are compared.
  if (day > localDay(now)) return false;
  const auto anchor_day = localDay(anchor);
  if (day != anchor_day) return day > anchor_day;
  // Strictly later: an instant equal to the anchor does not count.
  return booking.Origin == BookingOrigin::Typed ? booking.CreatedAt > anchor
                                                : booking.Date > anchor;
}

}  // namespace talerwerk
