/*
 * Pins what RecurrenceRule::GetNextOccurrence gives for one step from a given date. A table covers
 * the intervals and the odd stored values, and the tests after it cover offsets, huge counts and
 * the end date. The step works on the calendar fields of the date passed in and lets overlong days
 * run into the next month, so 31 January plus a month is 3 March. It also accepts counts of zero
 * and below.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "models/records.h"
#include "models/time.h"

namespace talerwerk {
namespace {

// Dereferences without a check: a text that ParseStoredTime refuses must not be used in this file.
Time At(const char* stored) {
  return *ParseStoredTime(stored);
}

// One call and its expected answer. The interval word must match exactly, so both "hourly" and
// "Daily" give no date.
struct Row {
  const char* interval;
  // Used as stored: 0 gives the same date again and -1 the day before.
  int64_t count;
  // The days to add are (wanted - current + 7) % 7. Friday is 5, so 1 gives 3 days and 17 March, 9
  // gives 4 and -3 gives -1. The count matters just when the result is 0 on the start date itself:
  // then count weeks are added, 14 days for a count of 2.
  std::optional<int64_t> day_of_week;
  // Applied after the months are added, in the month reached by then. From 31 January one month
  // leads to 3 March, so day 15 means 15 March, not February. Day 31 in April runs over to 1 May.
  // Values outside 1 to 31 are ignored and leave the day as it was.
  std::optional<int64_t> day_of_month;
  const char* start;
  const char* from;  // nullptr: the start date
  // Inclusive: six days from the 14th meet the 20th and count, seven pass it and give nothing.
  const char* end;   // nullptr: no end date
  // An inactive rule has no next date, whatever its other values are.
  bool active;
  const char* next;  // stored text, or nullptr for no next date
};

// Every time is midnight UTC, as the transactions form stores days;
// 14 March 2025 is a Friday.
const Row kRows[] = {
    {"daily", 1, {}, {}, "2025-03-14", nullptr, nullptr, true, "2025-03-15"},
    {"daily", 3, {}, {}, "2025-03-14", nullptr, nullptr, true, "2025-03-17"},
    {"weekly", 2, {}, {}, "2025-03-14", nullptr, nullptr, true, "2025-03-28"},
    {"weekly", 1, 1, {}, "2025-03-14", nullptr, nullptr, true, "2025-03-17"},
    {"weekly", 3, 0, {}, "2025-03-14", nullptr, nullptr, true, "2025-03-16"},
    {"weekly", 2, 5, {}, "2025-03-14", nullptr, nullptr, true, "2025-03-28"},
    // From a wanted weekday that is not the start date, the next date is from itself.
    {"weekly", 2, 5, {}, "2025-03-14", "2025-03-21", nullptr, true, "2025-03-21"},
    // A weekday outside 0..6 is used as stored; the remainder keeps its sign.
    {"weekly", 1, -3, {}, "2025-03-14", nullptr, nullptr, true, "2025-03-13"},
    {"weekly", 1, 9, {}, "2025-03-14", nullptr, nullptr, true, "2025-03-18"},
    {"weekly", 1, INT64_MAX, {}, "2025-03-14", nullptr, nullptr, true, "2025-03-16"},
    {"weekly", 1, INT64_MIN, {}, "2025-03-14", nullptr, nullptr, true, "2025-03-08"},
    {"monthly", 1, {}, {}, "2025-01-31", nullptr, nullptr, true, "2025-03-03"},
    {"monthly", 1, {}, 15, "2025-01-31", nullptr, nullptr, true, "2025-03-15"},
    {"monthly", 1, {}, 31, "2025-03-14", nullptr, nullptr, true, "2025-05-01"},
    {"monthly", 1, {}, 0, "2025-03-14", nullptr, nullptr, true, "2025-04-14"},
    {"monthly", 1, {}, 32, "2025-03-14", nullptr, nullptr, true, "2025-04-14"},
    {"monthly", 1, {}, -1, "2025-03-14", nullptr, nullptr, true, "2025-04-14"},
    {"monthly", 2, {}, 29, "2025-12-10", nullptr, nullptr, true, "2026-03-01"},
    {"yearly", 1, {}, {}, "2024-02-29", nullptr, nullptr, true, "2025-03-01"},
    {"daily", 7, {}, {}, "2025-03-14", nullptr, "2025-03-20", true, nullptr},
    {"daily", 6, {}, {}, "2025-03-14", nullptr, "2025-03-20", true, "2025-03-20"},
    {"daily", 0, {}, {}, "2025-03-14", nullptr, nullptr, true, "2025-03-14"},
    {"daily", -1, {}, {}, "2025-03-14", nullptr, nullptr, true, "2025-03-13"},
    {"hourly", 1, {}, {}, "2025-03-14", nullptr, nullptr, true, nullptr},
    {"Daily", 1, {}, {}, "2025-03-14", nullptr, nullptr, true, nullptr},
    {"daily", 1, {}, {}, "2025-03-14", nullptr, nullptr, false, nullptr},
    {"weekly", 1, 1, {}, "2025-03-14", nullptr, "2025-03-01", false, nullptr},
};

TEST(RecurrenceRule, NextOccurrenceTable) {
  for (const Row& row : kRows) {
    RecurrenceRule rule;
    rule.Interval = row.interval;
    rule.IntervalCount = row.count;
    rule.DayOfWeek = row.day_of_week;
    rule.DayOfMonth = row.day_of_month;
    rule.StartDate = At(row.start);
    if (row.end) rule.EndDate = At(row.end);
    rule.IsActive = row.active;
    // Start and from are separate because a weekly rule treats its start date specially: Friday
    // the 14th as the start moves on by whole weeks, Friday the 21st is returned as it is.
    const Time from = row.from ? At(row.from) : rule.StartDate;

    const std::optional<Time> next = rule.GetNextOccurrence(from);
    const std::string label = std::string(row.interval) + " " + std::to_string(row.count) +
                              " from " + FormatIsoDate(from);
    if (row.next == nullptr) {
      // The message is built just when the check fails, and then there is a value, so the
      // dereference does not touch an empty optional.
      EXPECT_FALSE(next.has_value()) << label << " gave " << FormatStored(*next);
    } else {
      ASSERT_TRUE(next.has_value()) << label;
      // Text is compared so that the offset counts too; Time equality would ignore it.
      EXPECT_EQ(FormatStored(*next), FormatStored(At(row.next))) << label;
    }
  }
}

// The rules here leave IntervalCount and IsActive at their defaults, so the expected dates also
// rely on a step of one and an active rule.
TEST(RecurrenceRule, CountsInTheStartDatesOwnOffset) {
  RecurrenceRule weekly;
  weekly.Interval = "weekly";
  weekly.DayOfWeek = 1;
  // Friday 23:30 UTC, but already Saturday at +01:00: Monday is two days on.
  weekly.StartDate = At("2025-03-15 00:30:00+01:00");
  // Saturday to Monday is (1 - 6 + 7) % 7 = 2 days. Taken in UTC it would be Friday and three
  // days, ending on the 18th.
  EXPECT_EQ(FormatStored(*weekly.GetNextOccurrence(weekly.StartDate)), "2025-03-17 00:30:00+01:00");

  RecurrenceRule monthly;
  monthly.Interval = "monthly";
  // 1 February 01:00 UTC, but still 31 January at -02:00.
  monthly.StartDate = At("2025-01-31 23:00:00-02:00");
  // 31 January plus one month is 31 February, which is 3 March. Counted from the UTC date, 1
  // February, it would have landed on 1 March.
  EXPECT_EQ(FormatStored(*monthly.GetNextOccurrence(monthly.StartDate)),
            "2025-03-03 23:00:00-02:00");

  // A fixed offset stays as stored across the server's change to summer time.
  RecurrenceRule daily;
  daily.Interval = "daily";
  daily.StartDate = At("2025-03-29 12:00:00+01:00");
  EXPECT_EQ(FormatStored(*daily.GetNextOccurrence(daily.StartDate)), "2025-03-30 12:00:00+01:00");
}

// Counts at both ends of the 64-bit range must not wrap round: a positive count still leads to a
// later date and a negative one to an earlier date.
TEST(RecurrenceRule, HugeCountsGiveFarDatesOrEnd) {
  const Time start = At("2025-03-14");
  for (const char* interval : {"daily", "weekly", "monthly", "yearly"}) {
    for (const int64_t count : {INT64_MAX, INT64_MIN}) {
      RecurrenceRule rule;
      rule.Interval = interval;
      rule.IntervalCount = count;
      rule.StartDate = start;
      const std::optional<Time> next = rule.GetNextOccurrence(start);
      ASSERT_TRUE(next.has_value()) << interval << " " << count;
      EXPECT_EQ(*next > start, count > 0) << interval << " " << count;
      rule.EndDate = At("2100-01-01");
      // The end date cuts off what lies after it, so the far future is refused while the far past,
      // being before 2100, still passes.
      EXPECT_EQ(rule.GetNextOccurrence(start).has_value(), count < 0) << interval << " " << count;
    }
  }
}

TEST(RecurrenceRule, EndDateIsComparedAsAnInstant) {
  RecurrenceRule rule;
  rule.Interval = "daily";
  rule.StartDate = At("2025-03-14");
  // 15 March 00:00 UTC is 01:00 at +01:00: the same instant, so still in.
  rule.EndDate = At("2025-03-15 01:00:00+01:00");
  EXPECT_TRUE(rule.GetNextOccurrence(rule.StartDate).has_value());
  // One second earlier, this is 23:59:59 UTC on 14 March, before the next date at midnight.
  // Comparing the written days, both the 15th, would wrongly let it through.
  rule.EndDate = At("2025-03-15 00:59:59+01:00");
  EXPECT_FALSE(rule.GetNextOccurrence(rule.StartDate).has_value());
}

}  // namespace
}  // namespace talerwerk
