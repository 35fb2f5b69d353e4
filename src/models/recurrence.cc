#include "models/records.h"

#include <cstdint>

namespace talerwerk {

namespace {

// 7 x count days, held at the int64 range: the form takes any 64-bit count,
// and a huge one must give a far date, not undefined arithmetic.
int64_t weeksInDays(int64_t count) {
  int64_t days = 0;
  if (__builtin_mul_overflow(count, int64_t{7}, &days)) {
    return count > 0 ? INT64_MAX : INT64_MIN;
  }
  return days;
}

// (dayOfWeek - weekday + 7) mod 7, the remainder keeping the sign of the
// dividend: a stored weekday outside 0..6 is used as stored, not corrected.
int64_t daysToWeekday(int64_t day_of_week, int weekday) {
  int64_t dividend = 0;
  if (__builtin_add_overflow(day_of_week, int64_t{7 - weekday}, &dividend)) {
    // Only a huge positive weekday overflows; its dividend is positive either way.
    dividend = day_of_week % 7 + 7 - weekday;
  }
  return dividend % 7;
}

}  // namespace

std::optional<Time> RecurrenceRule::GetNextOccurrence(const Time& from) const {
  if (!IsActive) return std::nullopt;

  Time next;
  if (Interval == "daily") {
    next = from.AddDate(0, 0, IntervalCount);
  } else if (Interval == "weekly") {
    next = from.AddDate(0, 0, weeksInDays(IntervalCount));
    if (DayOfWeek) {
      int64_t d = daysToWeekday(*DayOfWeek, from.Weekday());
      if (d == 0 && from == StartDate) d = weeksInDays(IntervalCount);
      next = from.AddDate(0, 0, d);
    }
  } else if (Interval == "monthly") {
    next = from.AddDate(0, IntervalCount, 0);
    if (DayOfMonth && *DayOfMonth >= 1 && *DayOfMonth <= 31) {
      // Pin the day within next's month; AddDate carries a day past the
      // month's end into the following month (day 31 in April is 1 May).
      next = next.AddDate(0, 0, *DayOfMonth - next.Civil().day);
    }
  } else if (Interval == "yearly") {
    next = from.AddDate(IntervalCount, 0, 0);
  } else {
    return std::nullopt;
  }

  if (EndDate && next > *EndDate) return std::nullopt;
  return next;
}

}  // namespace talerwerk
