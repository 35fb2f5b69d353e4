#include "handlers/dashboard_windows.h"

#include <fmt/format.h>

namespace talerwerk::dashboard {
namespace {

// Midnight (or another clock time) of a local calendar day; the day may be out
// of range (day 0, day 32) and is carried into the neighbouring month.
Time localAt(const CivilTime& day, int64_t day_offset, int hour = 0, int minute = 0,
             int second = 0) {
  return Time::FromLocalCivil(CivilTime{.year = day.year,
                                        .month = day.month,
                                        .day = static_cast<int>(day.day + day_offset),
                                        .hour = hour,
                                        .minute = minute,
                                        .second = second});
}

}  // namespace

std::vector<MonthWindow> MonthWindows(const Time& now) {
  const CivilTime today = now.Civil();
  // From the first of the current month, so that 31 March minus one month is
  // February and not 3 March: twelve distinct months.
  const Time first = Time::FromLocalCivil({.year = today.year, .month = today.month, .day = 1});
  std::vector<MonthWindow> months;
  months.reserve(12);
  for (int i = 11; i >= 0; --i) {
    const Time start = first.AddDate(0, -i, 0);
    const CivilTime c = start.Civil();
    months.push_back({fmt::format("{:04d}-{:02d}", c.year, c.month), start,
                      start.AddDate(0, 1, 0).AddNanoseconds(-1)});
  }
  return months;
}

std::vector<WeekWindow> WeekWindows(const Time& now) {
  std::vector<WeekWindow> weeks;
  weeks.reserve(4);
  for (int i = 3; i >= 0; --i) {
    const Time reference = now.AddDate(0, 0, -7 * i);
    const CivilTime c = reference.Civil();
    const int back_to_monday = (reference.Weekday() + 6) % 7;
    const Time start = localAt(c, -back_to_monday);
    // The Sunday's own 23:59:59 on the wall clock: six days and 86,399 seconds
    // after the Monday would miss it by an hour in a week with a clock change.
    const Time end = localAt(c, 6 - back_to_monday, 23, 59, 59);
    weeks.push_back({fmt::format("KW {}", start.IsoWeek()), start, end});
  }
  return weeks;
}

std::vector<DayWindow> DayWindows(const Time& now) {
  const CivilTime today = now.Civil();
  std::vector<DayWindow> days;
  days.reserve(30);
  for (int i = 29; i >= 0; --i) {
    // The day ends just before the next local midnight, which is 23 or 25
    // hours away on the days the clocks change.
    days.push_back({localAt(today, -i), localAt(today, 1 - i).AddNanoseconds(-1)});
  }
  return days;
}

Time CategorySince(const Time& now) {
  return now.AddDate(0, 0, -30);
}

Time KeptSumsThrough(const Time& now) {
  return localAt(now.Civil(), -1).AddNanoseconds(-1);
}

}  // namespace talerwerk::dashboard
