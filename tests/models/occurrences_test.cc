/*
 * Checks how a recurrence rule is expanded into its series of dates. A table of rules is turned
 * into RecurrenceRule values, each wrapped in an Occurrences object, and the dates it lists are
 * compared with written-out ones. The later tests cover what the table can't: resuming after a
 * limited batch, the agreement of the index search with plain counting, and counts so large that a
 * second date can't be expressed.
 */
#include "models/occurrences.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/records.h"
#include "models/time.h"

namespace talerwerk {
namespace {

// The optional is dereferenced unchecked, so the texts in this file must be ones that
// ParseStoredTime accepts. A bare day becomes midnight UTC; a text with an offset keeps that
// offset.
Time At(const char* stored) {
  return *ParseStoredTime(stored);
}

// One rule, the window asked for and the dates expected from it. Each date is counted from the
// start, not from the date before it: monthly from 31 January gives 28 February and then 31 March
// again, where stepping from 28 February would stay on the 28th.
struct Case {
  const char* what;
  const char* interval;
  int64_t count;
  // 0 is Sunday and 6 is Saturday. A wanted weekday moves the first date forward to that day: from
  // Friday 14 March with 1, the series begins on Monday the 17th.
  std::optional<int64_t> day_of_week;
  // A day past the month's end is pulled back to its last day. A day earlier than the start's own
  // begins a month later: day 5 with a start on 10 January gives 5 February first.
  std::optional<int64_t> day_of_month;
  const char* start;
  const char* end;    // nullptr: no end date
  // Exclusive, unlike until: with every third day from the 14th and the 14th booked, the list is
  // 17, 20, 23, and the 26th lies beyond an until of the 24th.
  const char* after;  // nullptr: nothing booked yet
  const char* until;
  std::vector<const char*> dates;  // stored texts; a bare day is midnight UTC
};

// The optional parts stay unset when the row has none, so an absent end date is really absent and
// not some far-off day.
RecurrenceRule ruleOf(const Case& c) {
  RecurrenceRule r;
  r.Interval = c.interval;
  r.IntervalCount = c.count;
  r.DayOfWeek = c.day_of_week;
  r.DayOfMonth = c.day_of_month;
  r.StartDate = At(c.start);
  if (c.end) r.EndDate = At(c.end);
  return r;
}

// 14 March 2025 is a Friday.
const Case kCases[] = {
    {"daily",
     "daily",
     1,
     {},
     {},
     "2025-03-14",
     nullptr,
     nullptr,
     "2025-03-17",
     {"2025-03-14", "2025-03-15", "2025-03-16", "2025-03-17"}},
    {"daily every 3, after the last booked",
     "daily",
     3,
     {},
     {},
     "2025-03-14",
     nullptr,
     "2025-03-14",
     "2025-03-24",
     {"2025-03-17", "2025-03-20", "2025-03-23"}},
    {"clock time and offset kept across daylight saving",
     "daily",
     1,
     {},
     {},
     "2025-03-29 09:30:00+01:00",
     nullptr,
     "2025-03-29 09:30:00+01:00",
     "2025-03-31 08:30:00+00:00",
     {"2025-03-30 09:30:00+01:00", "2025-03-31 09:30:00+01:00"}},
    {"weekly without weekday",
     "weekly",
     2,
     {},
     {},
     "2025-03-14",
     nullptr,
     nullptr,
     "2025-04-12",
     {"2025-03-14", "2025-03-28", "2025-04-11"}},
    {"weekly on Mondays from a Friday",
     "weekly",
     1,
     1,
     {},
     "2025-03-14",
     nullptr,
     nullptr,
     "2025-03-31",
     {"2025-03-17", "2025-03-24", "2025-03-31"}},
    {"weekly on the start's own weekday",
     "weekly",
     1,
     5,
     {},
     "2025-03-14",
     nullptr,
     nullptr,
     "2025-03-21",
     {"2025-03-14", "2025-03-21"}},
    {"weekly with a weekday outside 0..6 counts as none",
     "weekly",
     1,
     9,
     {},
     "2025-03-14",
     nullptr,
     nullptr,
     "2025-03-21",
     {"2025-03-14", "2025-03-21"}},
    {"monthly from the 31st across February",
     "monthly",
     1,
     {},
     {},
     "2025-01-31",
     nullptr,
     nullptr,
     "2025-05-31",
     {"2025-01-31", "2025-02-28", "2025-03-31", "2025-04-30", "2025-05-31"}},
    {"monthly day 31 in a leap year",
     "monthly",
     1,
     {},
     31,
     "2024-01-10",
     nullptr,
     nullptr,
     "2024-04-30",
     {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30"}},
    {"monthly day before the start day begins next month",
     "monthly",
     1,
     {},
     5,
     "2025-01-10",
     nullptr,
     nullptr,
     "2025-03-05",
     {"2025-02-05", "2025-03-05"}},
    {"monthly after the last booked",
     "monthly",
     2,
     {},
     {},
     "2025-01-31",
     nullptr,
     "2025-03-31",
     "2025-09-30",
     {"2025-05-31", "2025-07-31", "2025-09-30"}},
    {"yearly from 29 February",
     "yearly",
     1,
     {},
     {},
     "2024-02-29",
     nullptr,
     nullptr,
     "2028-03-01",
     {"2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"}},
    {"end date on an occurrence",
     "daily",
     2,
     {},
     {},
     "2025-03-14",
     "2025-03-18",
     nullptr,
     "2025-04-30",
     {"2025-03-14", "2025-03-16", "2025-03-18"}},
    {"end date after an occurrence",
     "daily",
     2,
     {},
     {},
     "2025-03-14",
     "2025-03-19",
     nullptr,
     "2025-04-30",
     {"2025-03-14", "2025-03-16", "2025-03-18"}},
    {"count 0", "daily", 0, {}, {}, "2025-03-14", nullptr, nullptr, "2025-04-30", {}},
    {"count below 0", "weekly", -1, {}, {}, "2025-03-14", nullptr, nullptr, "2025-04-30", {}},
    {"unknown interval", "hourly", 1, {}, {}, "2025-03-14", nullptr, nullptr, "2025-04-30", {}},
    {"interval words are exact",
     "Daily",
     1,
     {},
     {},
     "2025-03-14",
     nullptr,
     nullptr,
     "2025-04-30",
     {}},
};

TEST(Occurrences, Table) {
  for (const Case& c : kCases) {
    const Occurrences dates(ruleOf(c));
    const std::optional<Time> after = c.after ? std::optional(At(c.after)) : std::nullopt;
    // Compared as text, not as Time values, because two times are equal when they are the same
    // instant. Only the text shows a lost offset or a shifted clock time, which the row across
    // daylight saving is there to catch.
    std::vector<std::string> got, want;
    // The limit of 100 is far above the longest expected list, so no row is cut short by it; a
    // series that runs on too long still ends and shows up as a difference.
    for (const Time& t : dates.Between(after, At(c.until), 100)) got.push_back(FormatStored(t));
    for (const char* d : c.dates) want.push_back(FormatStored(At(d)));
    EXPECT_EQ(got, want) << c.what;
    // The first date after `after` is the first of the list, whatever the bound.
    const std::optional<Time> first = dates.FirstAfter(after);
    // An empty list alone would not prove that FirstAfter has nothing to give, since a date could
    // lie past until. So such rows are not checked here.
    if (!want.empty()) {
      ASSERT_TRUE(first) << c.what;
      EXPECT_EQ(FormatStored(*first), want.front()) << c.what;
    }
  }
}

// A backlog longer than the limit is worked off in batches: the last date of one batch is passed
// as the exclusive lower bound of the next, with no date lost or repeated.
TEST(Occurrences, LimitTakesTheOldestFirstAndTheNextRunGoesOn) {
  RecurrenceRule r;
  r.Interval = "daily";
  r.StartDate = At("2015-01-01");
  const Occurrences dates(r);
  const auto first = dates.Between(std::nullopt, At("2025-01-01"), 1000);
  // Stops the test here if the batch is empty, because front() and back() below need an element.
  ASSERT_EQ(first.size(), 1000u);
  EXPECT_EQ(FormatIsoDate(first.front()), "2015-01-01");
  const auto rest = dates.Between(first.back(), At("2025-01-01"), 1000);
  // The first batch holds days 0 to 999 from 1 January 2015, which ends on 26 September 2017; day
  // 1000 is the 27th.
  EXPECT_EQ(FormatIsoDate(rest.front()), "2017-09-27");
}

// The index search jumps by the distance; it must agree with counting from
// the start for every rule and every moment around its dates.
TEST(Occurrences, IndexSearchAgreesWithCountingFromTheStart) {
  for (const Case& c : kCases) {
    const Occurrences dates(ruleOf(c));
    // Starts 40 days before the rule does, where no date has passed yet, and runs four years on.
    // The step is 13 hours, so the probes move through the hours of the day instead of meeting the
    // dates at one fixed clock time.
    for (Time t = At(c.start).AddDate(0, 0, -40); t < At(c.start).AddDate(4, 0, 0);
         t = t.AddSeconds(86'400 / 2 + 3600)) {
      // The slow reference: count the dates up to and including t. It stops at the first later
      // date or where At has no more, so after the end of a series it equals the number of dates.
      int64_t counted = 0;
      while (dates.At(counted) && *dates.At(counted) <= t) ++counted;
      // The index of the first date after t equals the number of dates not after it, also when
      // that index lies one past the last date.
      ASSERT_EQ(dates.FirstIndexAfter(t), counted) << c.what << " at " << FormatStored(t);
      const std::optional<Time> last = dates.LastNotAfter(t);
      // With nothing counted there is no last date; otherwise it is the one at counted - 1.
      ASSERT_EQ(last.has_value(), counted > 0) << c.what;
      if (last) {
        EXPECT_EQ(*last, *dates.At(counted - 1)) << c.what;
      }
    }
  }
}

TEST(Occurrences, HugeCountsEndInsteadOfOverflowing) {
  RecurrenceRule r;
  r.StartDate = At("2025-03-14");
  // Multiplying this count by an index or by seven days would overflow a 64-bit integer.
  r.IntervalCount = INT64_MAX;
  for (const char* interval : {"daily", "weekly", "monthly", "yearly"}) {
    r.Interval = interval;
    const Occurrences dates(r);
    // Index 0 is the start itself and needs no step, so it remains even with this count.
    EXPECT_EQ(dates.Between(std::nullopt, At("9999-12-31"), 10).size(), 1u) << interval;
    EXPECT_FALSE(dates.At(1)) << interval;
  }
}

}  // namespace
}  // namespace talerwerk
