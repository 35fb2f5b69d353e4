#pragma once
// The time windows of the dashboard statistics, made from one "now" in the
// server's local zone. Every bound is inclusive and goes to SQLite in the
// stored text form with its local offset, where it is compared with the
// stored `date` text as text.

#include <string>
#include <vector>

#include "models/time.h"

namespace talerwerk::dashboard {

struct MonthWindow {
  std::string Label;  // "2025-03"
  Time Start;         // the first of the month, 00:00:00
  Time End;           // the last nanosecond of the month
};

struct WeekWindow {
  std::string Label;  // "KW 11", the ISO week of the Monday
  Time Start;         // Monday 00:00:00
  Time End;           // Sunday 23:59:59, no fraction
};

struct DayWindow {
  Time Start;  // 00:00:00
  Time End;    // the last nanosecond before the next local midnight
};

// The twelve calendar months up to and including the current one, oldest first.
std::vector<MonthWindow> MonthWindows(const Time& now);
// The four Monday-to-Sunday weeks up to and including the current one, oldest first.
std::vector<WeekWindow> WeekWindows(const Time& now);
// The thirty days up to and including today, oldest first.
std::vector<DayWindow> DayWindows(const Time& now);
// Thirty calendar days before now at the same time of day, fraction included.
Time CategorySince(const Time& now);
// The last nanosecond before yesterday's local midnight: the dashboard's sums
// over the rows dated up to it are kept (db::KeepDashboardSums). Bookings are
// mostly dated today or yesterday, so a new one seldom removes them.
Time KeptSumsThrough(const Time& now);

}  // namespace talerwerk::dashboard
