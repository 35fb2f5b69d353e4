/*
 * Checks the German wording of repeating rules: how often one runs, and when it runs next. The
 * next date comes back as text, either a day or one of two words for a paused or finished rule. A
 * small builder fills a rule with interval, count and start, and the tests then set the remaining
 * fields one at a time.
 */
#include "views/recurrence_text.h"

#include <gtest/gtest.h>

namespace talerwerk::views {
namespace {

TEST(IntervalText, UnitsCountsAndUnknownWords) {
  struct Case {
    const char* interval;
    int64_t count;
    const char* text;
  };
  // One has its own wording by gender, larger counts take the plural, and zero or less keeps the
  // singular after "Alle". An unknown word, a capitalised one included, is returned as it is
  // whatever the count.
  const Case cases[] = {
      {"daily", 1, "Jeden Tag"},       {"weekly", 1, "Jede Woche"},
      {"monthly", 1, "Jeden Monat"},   {"yearly", 1, "Jedes Jahr"},
      {"daily", 2, "Alle 2 Tage"},     {"weekly", 2, "Alle 2 Wochen"},
      {"monthly", 3, "Alle 3 Monate"}, {"yearly", 10, "Alle 10 Jahre"},
      {"monthly", 0, "Alle 0 Monat"},  {"daily", 0, "Alle 0 Tag"},
      {"daily", -1, "Alle -1 Tag"},    {"hourly", 2, "hourly"},
      {"Weekly", 1, "Weekly"},         {"", 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getIntervalText(c.interval, c.count), c.text) << c.interval << " " << c.count;
  }
}

// The start must be a text that ParseStoredTime accepts, because the result is read without a
// check.
RecurrenceRule Rule(const char* interval, int64_t count, const char* start) {
  RecurrenceRule rule;
  rule.Interval = interval;
  rule.IntervalCount = count;
  rule.StartDate = *ParseStoredTime(start);
  return rule;
}

TEST(NextExecutionDate, DateInOwnOffsetPausedOrEnded) {
  EXPECT_EQ(getNextExecutionDate(Rule("weekly", 2, "2025-03-14")), "28.03.2025");
  EXPECT_EQ(getNextExecutionDate(Rule("hourly", 1, "2025-03-14")), "Beendet");

  // Seven days after the 14th is the 21st, one day past the end date, so no run is left.
  RecurrenceRule ended = Rule("daily", 7, "2025-03-14");
  ended.EndDate = *ParseStoredTime("2025-03-20");
  EXPECT_EQ(getNextExecutionDate(ended), "Beendet");
  // Paused wins over ended.
  ended.IsActive = false;
  EXPECT_EQ(getNextExecutionDate(ended), "Pausiert");

  // The day is written in the offset the date carries, not in UTC or local time.
  EXPECT_EQ(getNextExecutionDate(Rule("daily", 1, "2025-03-14 23:30:00-05:00")), "15.03.2025");
  EXPECT_EQ(getNextExecutionDate(Rule("daily", 1, "2025-03-14 01:30:00+02:00")), "15.03.2025");
}

TEST(NextExecutionDate, CountsFromLastGeneratedWhenSet) {
  // The start is a Friday, matching day 5, and two weeks on is the 28th. Once a last run is set,
  // the answer is the first Friday from that day on: the 21st itself, and also the 21st from
  // Wednesday the 19th.
  RecurrenceRule rule = Rule("weekly", 2, "2025-03-14");
  rule.DayOfWeek = 5;
  EXPECT_EQ(getNextExecutionDate(rule), "28.03.2025");
  rule.LastGenerated = *ParseStoredTime("2025-03-21");
  EXPECT_EQ(getNextExecutionDate(rule), "21.03.2025");
  rule.LastGenerated = *ParseStoredTime("2025-03-19");
  EXPECT_EQ(getNextExecutionDate(rule), "21.03.2025");
}

}  // namespace
}  // namespace talerwerk::views
