// The window bounds of the dashboard statistics, as the texts that go to
// SQLite. The tests run with TZ=Europe/Berlin.
#include "handlers/dashboard_windows.h"

#include <gtest/gtest.h>

namespace talerwerk::dashboard {
namespace {

// Noon is the default hour because it exists exactly once on every Berlin day, also when the
// clocks change at night.
Time local(int64_t y, int mo, int d, int h = 12, int mi = 0, int s = 0, int32_t ns = 0) {
  return Time::FromLocalCivil({y, mo, d, h, mi, s, ns});
}

// The 31st is the hard case: one month back names 31 February, which could spill into March and
// give a label twice. Counting the months from the first of the month avoids that.
TEST(MonthWindows, On31MarchGiveTwelveDistinctMonthsEndingWithTheCurrentOne) {
  const auto months = MonthWindows(local(2026, 3, 31, 23, 30));
  ASSERT_EQ(months.size(), 12u);
  const char* labels[] = {"2025-04", "2025-05", "2025-06", "2025-07", "2025-08", "2025-09",
                          "2025-10", "2025-11", "2025-12", "2026-01", "2026-02", "2026-03"};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(months[i].Label, labels[i]) << i;

  EXPECT_EQ(FormatStored(months[0].Start), "2025-04-01 00:00:00+02:00");
  // The end is the last nanosecond of the month and belongs to it; the next month starts one
  // nanosecond later.
  EXPECT_EQ(FormatStored(months[0].End), "2025-04-30 23:59:59.999999999+02:00");
  EXPECT_EQ(FormatStored(months[7].Start), "2025-11-01 00:00:00+01:00");
  EXPECT_EQ(FormatStored(months[10].End), "2026-02-28 23:59:59.999999999+01:00");
  // March 2026 starts in winter time and ends in summer time.
  EXPECT_EQ(FormatStored(months[11].Start), "2026-03-01 00:00:00+01:00");
  EXPECT_EQ(FormatStored(months[11].End), "2026-03-31 23:59:59.999999999+02:00");
}

TEST(MonthWindows, CrossTheYearAndALeapFebruary) {
  const auto months = MonthWindows(local(2024, 3, 1, 0, 0));
  EXPECT_EQ(months[0].Label, "2023-04");
  EXPECT_EQ(months[11].Label, "2024-03");
  EXPECT_EQ(FormatStored(months[10].End), "2024-02-29 23:59:59.999999999+01:00");
}

// The bounds are compared as stored texts, so the offset is checked too. name becomes part of the
// test's name, where only letters, digits and underscores may stand.
struct WeekCase {
  const char* name;
  Time now;
  const char* last_start;
  const char* last_end;
  const char* last_label;
  const char* first_start;
};

class WeekWindowsTest : public testing::TestWithParam<WeekCase> {};

TEST_P(WeekWindowsTest, LastRowIsTheCurrentMondayToSunday) {
  const WeekCase& c = GetParam();
  const auto weeks = WeekWindows(c.now);
  ASSERT_EQ(weeks.size(), 4u);
  EXPECT_EQ(FormatStored(weeks[3].Start), c.last_start);
  // Unlike the month and day windows, the week ends on a whole second, without a fraction.
  EXPECT_EQ(FormatStored(weeks[3].End), c.last_end);
  EXPECT_EQ(weeks[3].Label, c.last_label);
  EXPECT_EQ(FormatStored(weeks[0].Start), c.first_start);
  for (size_t i = 1; i < 4; ++i) {
    // AddDate steps by calendar days, which keeps local midnight where 7 times 24 hours would
    // drift by an hour across a clock change.
    EXPECT_EQ(weeks[i].Start, weeks[i - 1].Start.AddDate(0, 0, 7)) << i;
    EXPECT_EQ(weeks[i].Start.Weekday(), 1);
  }
}

// The Sunday case lies 999 nanoseconds after the week's end text and still belongs to that week. A
// label follows the ISO rule that the week's Thursday decides its year: for 31 December 2025 it is
// 1 January 2026, hence KW 1; for 3 January 2021 it is 31 December 2020, hence KW 53.
INSTANTIATE_TEST_SUITE_P(
    Cases, WeekWindowsTest,
    testing::Values(WeekCase{"Monday", local(2025, 3, 10, 0, 0, 1), "2025-03-10 00:00:00+01:00",
                             "2025-03-16 23:59:59+01:00", "KW 11", "2025-02-17 00:00:00+01:00"},
                    WeekCase{"Sunday", local(2025, 3, 16, 23, 59, 59, 999),
                             "2025-03-10 00:00:00+01:00", "2025-03-16 23:59:59+01:00", "KW 11",
                             "2025-02-17 00:00:00+01:00"},
                    WeekCase{"Week1", local(2025, 12, 31), "2025-12-29 00:00:00+01:00",
                             "2026-01-04 23:59:59+01:00", "KW 1", "2025-12-08 00:00:00+01:00"},
                    WeekCase{"Week53", local(2021, 1, 3), "2020-12-28 00:00:00+01:00",
                             "2021-01-03 23:59:59+01:00", "KW 53", "2020-12-07 00:00:00+01:00"},
                    // The clocks go forward on Sunday 30 March 2025 and back on 26 October:
                    // the week still ends on the Sunday at 23:59:59 on the wall clock.
                    WeekCase{"SpringForward", local(2025, 3, 30, 12), "2025-03-24 00:00:00+01:00",
                             "2025-03-30 23:59:59+02:00", "KW 13", "2025-03-03 00:00:00+01:00"},
                    WeekCase{"FallBack", local(2025, 10, 26, 12), "2025-10-20 00:00:00+02:00",
                             "2025-10-26 23:59:59+01:00", "KW 43", "2025-09-29 00:00:00+02:00"}),
    [](const testing::TestParamInfo<WeekCase>& p) { return std::string(p.param.name); });

TEST(WeekWindows, LabelsAreTheIsoWeeksOfTheMondays) {
  const auto weeks = WeekWindows(local(2026, 1, 14));
  const char* labels[] = {"KW 52", "KW 1", "KW 2", "KW 3"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(weeks[i].Label, labels[i]) << i;
}

TEST(DayWindows, ThirtyDaysEndingToday) {
  // The clock time is dropped. 29 days before 14 March is 13 February, and row 15 is 28 February,
  // the last day of that month.
  const auto days = DayWindows(local(2025, 3, 14, 9, 26, 53, 123456000));
  ASSERT_EQ(days.size(), 30u);
  EXPECT_EQ(FormatStored(days[0].Start), "2025-02-13 00:00:00+01:00");
  EXPECT_EQ(FormatStored(days[29].Start), "2025-03-14 00:00:00+01:00");
  EXPECT_EQ(FormatStored(days[29].End), "2025-03-14 23:59:59.999999999+01:00");
  EXPECT_EQ(FormatStored(days[15].End), "2025-02-28 23:59:59.999999999+01:00");
}

TEST(DayWindows, DaysOfAClockChangeEndAtTheirOwnMidnight) {
  const auto spring = DayWindows(local(2025, 4, 1));
  EXPECT_EQ(FormatStored(spring[27].Start), "2025-03-30 00:00:00+01:00");
  EXPECT_EQ(FormatStored(spring[27].End), "2025-03-30 23:59:59.999999999+02:00");
  // UnixSeconds leaves out the fraction, so one second is added to the end to reach the next
  // midnight: this day has 23 hours, 82800 seconds, and the one in autumn 25.
  EXPECT_EQ(spring[27].End.UnixSeconds() + 1 - spring[27].Start.UnixSeconds(), 23 * 3600);
  EXPECT_EQ(FormatStored(spring[28].Start), "2025-03-31 00:00:00+02:00");

  const auto autumn = DayWindows(local(2025, 10, 26));
  EXPECT_EQ(FormatStored(autumn[29].Start), "2025-10-26 00:00:00+02:00");
  EXPECT_EQ(FormatStored(autumn[29].End), "2025-10-26 23:59:59.999999999+01:00");
  EXPECT_EQ(autumn[29].End.UnixSeconds() + 1 - autumn[29].Start.UnixSeconds(), 25 * 3600);
}

TEST(CategorySince, ThirtyDaysBackAtTheSameTimeOfDay) {
  // This start keeps the time of day to the nanosecond, unlike the day windows, which begin at
  // midnight: for the same now their first row starts on 13 February at 00:00.
  EXPECT_EQ(FormatStored(CategorySince(local(2025, 3, 14, 9, 26, 53, 123456789))),
            "2025-02-12 09:26:53.123456789+01:00");
  // Across the spring change the clock time stays and the offset follows.
  EXPECT_EQ(FormatStored(CategorySince(local(2025, 4, 20, 8))), "2025-03-21 08:00:00+01:00");
}

}  // namespace
}  // namespace talerwerk::dashboard
