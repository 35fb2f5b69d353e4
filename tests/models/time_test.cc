/*
 * Covers the Time value from end to end: building it from calendar fields or Unix seconds, writing
 * and parsing its text forms, comparing, calendar arithmetic and weekdays. A Time is an instant
 * with either a fixed offset or the local zone, and much of what is tested follows from that
 * difference: a fixed offset stays as it is, while a local time looks its offset up again after
 * each step. The last group depends on the process's time zone and is skipped when TZ is not the
 * expected one.
 */
#include "models/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace talerwerk {
namespace {

// Fills the fields in declaration order without checking them, so tests can pass day 32 or month 0
// on purpose.
CivilTime Day(int64_t y, int m, int d, int hh = 0, int mm = 0, int ss = 0, int32_t ns = 0) {
  return CivilTime{y, m, d, hh, mm, ss, ns};
}

TEST(Calendar, DaysInMonthByTheGregorianLeapRule) {
  struct Case {
    int64_t year;
    int month, days;
  };
  // 1900 is divisible by 100 but not by 400 and has no leap day; 2000 has one. Year 0 and year
  // -100 follow the same rule, so the remainders must work for negative years as well.
  const Case cases[] = {{2024, 2, 29}, {2023, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {0, 2, 29},
                        {-100, 2, 28}, {2025, 1, 31}, {2025, 4, 30}, {2025, 12, 31}};
  for (const auto& c : cases)
    EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

// The stored form has a space and a numeric offset even for UTC; the RFC 3339 form has a T and
// writes offset 0 as Z. Both drop trailing zeros of the fraction, so 123'456'000 ns becomes
// .123456, and leave the fraction out when it is 0. The sign of an offset covers its minutes too:
// -19800 seconds is -05:30.
TEST(TimeFormat, StoredAndRfc3339KnownAnswers) {
  struct Case {
    Time t;
    const char* stored;
    const char* rfc3339;
  };
  const Case cases[] = {
      {Time::FromCivil(Day(2025, 3, 14), 0), "2025-03-14 00:00:00+00:00", "2025-03-14T00:00:00Z"},
      {Time::FromCivil(Day(2025, 3, 14, 9, 26, 53, 123'456'000), 3600),
       "2025-03-14 09:26:53.123456+01:00", "2025-03-14T09:26:53.123456+01:00"},
      {Time::FromCivil(Day(2025, 3, 14, 9, 26, 53, 1), 0), "2025-03-14 09:26:53.000000001+00:00",
       "2025-03-14T09:26:53.000000001Z"},
      {Time::FromCivil(Day(2025, 3, 14, 23, 59, 59, 999'999'999), -(5 * 3600 + 1800)),
       "2025-03-14 23:59:59.999999999-05:30", "2025-03-14T23:59:59.999999999-05:30"},
      {Time::FromCivil(Day(2025, 3, 14, 1, 2, 3, 500'000'000), 7200), "2025-03-14 01:02:03.5+02:00",
       "2025-03-14T01:02:03.5+02:00"},
      {Time(), "0001-01-01 00:00:00+00:00", "0001-01-01T00:00:00Z"},
      // Years past four digits and before year 0, up to the clamped ends.
      {Time::FromCivil(Day(12345, 6, 7, 8, 9, 10, 120'000'000), 3600),
       "12345-06-07 08:09:10.12+01:00", "12345-06-07T08:09:10.12+01:00"},
      {Time::FromCivil(Day(-44, 3, 15, 12), 0), "-0044-03-15 12:00:00+00:00",
       "-0044-03-15T12:00:00Z"},
      {Time::FromUnix(int64_t{1} << 62, 999'999'999, 86340),
       "146138514283-06-20 07:44:04.999999999+23:59",
       "146138514283-06-20T07:44:04.999999999+23:59"},
      {Time::FromUnix(-(int64_t{1} << 62), 1, -86340),
       "-146138510344-07-13 16:15:56.000000001-23:59",
       "-146138510344-07-13T16:15:56.000000001-23:59"},
      // An offset under a minute is written as +00:00, but it is no "Z".
      {Time::FromUnix(0, 0, -30), "1969-12-31 23:59:30+00:00", "1969-12-31T23:59:30+00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatStored(c.t), c.stored);
    EXPECT_EQ(FormatRfc3339(c.t), c.rfc3339);
    // Begins with some text so that overwriting the string, instead of adding to it, would be
    // noticed.
    std::string appended = "x";
    AppendRfc3339(appended, c.t);
    EXPECT_EQ(appended, std::string("x") + c.rfc3339);
  }
  // The sign comes in addition to the four digits of the year, and a year of five digits is
  // written in full.
  EXPECT_EQ(FormatDayMonthYear(Time::FromCivil(Day(-44, 3, 15), 0)), "15.03.-0044");
  EXPECT_EQ(FormatIsoDate(Time::FromCivil(Day(12345, 6, 7), 0)), "12345-06-07");
}

// The day printed depends on the offset the value carries, so the same instant gives two dates.
// Code that needs the UTC day has to call InUtc first.
TEST(TimeFormat, DatesAreTakenInTheTimesOwnOffset) {
  // 23:30 UTC on 4 March is already 5 March at +01:00.
  const Time t = Time::FromUnix(Time::FromCivil(Day(2025, 3, 4, 23, 30), 0).UnixSeconds(), 0, 3600);
  EXPECT_EQ(FormatDayMonthYear(t), "05.03.2025");
  EXPECT_EQ(FormatIsoDate(t), "2025-03-05");
  EXPECT_EQ(FormatDayMonthYear(t.InUtc()), "04.03.2025");
  EXPECT_EQ(FormatDayMonthYear(Time()), "01.01.0001");
}

// Each text is parsed and written back, which shows in one step what was understood. The final Z
// is just removed and does not set an offset: "+01:00Z" stays at +01:00, and a text left without
// an offset is UTC anyway.
TEST(TimeParse, AllNineFormsAndTrailingZ) {
  struct Case {
    const char* text;
    const char* stored;  // how the parsed time writes itself back
  };
  const Case cases[] = {
      // (1) stored form, with and without fraction
      {"2025-03-14 09:26:53.123456+01:00", "2025-03-14 09:26:53.123456+01:00"},
      {"2025-03-14 09:26:53+00:00", "2025-03-14 09:26:53+00:00"},
      {"2025-03-14 00:00:00-05:30", "2025-03-14 00:00:00-05:30"},
      // (2) with T
      {"2025-03-14T09:26:53.5+02:00", "2025-03-14 09:26:53.5+02:00"},
      // (3), (4) fraction, no offset: UTC
      {"2025-03-14 09:26:53.123456789", "2025-03-14 09:26:53.123456789+00:00"},
      {"2025-03-14T09:26:53.1", "2025-03-14 09:26:53.1+00:00"},
      // digits past the ninth are cut, not rounded
      {"2025-03-14 09:26:53.1234567899", "2025-03-14 09:26:53.123456789+00:00"},
      // (5), (6) to the second
      {"2025-03-14 09:26:53", "2025-03-14 09:26:53+00:00"},
      {"2025-03-14T09:26:53", "2025-03-14 09:26:53+00:00"},
      // (7), (8) hours and minutes
      {"2025-03-14 09:26", "2025-03-14 09:26:00+00:00"},
      {"2025-03-14T09:26", "2025-03-14 09:26:00+00:00"},
      // (9) the date alone is midnight UTC
      {"2025-03-14", "2025-03-14 00:00:00+00:00"},
      {"2024-02-29", "2024-02-29 00:00:00+00:00"},
      // one trailing Z is dropped first
      {"2025-03-14T09:26:53Z", "2025-03-14 09:26:53+00:00"},
      {"2025-03-14T09:26:53.25Z", "2025-03-14 09:26:53.25+00:00"},
      {"2025-03-14Z", "2025-03-14 00:00:00+00:00"},
      {"2025-03-14 09:26:53+01:00Z", "2025-03-14 09:26:53+01:00"},
      {"0001-01-01 00:00:00+00:00", "0001-01-01 00:00:00+00:00"},
  };
  for (const Case& c : cases) {
    const std::optional<Time> t = ParseStoredTime(c.text);
    ASSERT_TRUE(t.has_value()) << c.text;
    EXPECT_EQ(FormatStored(*t), c.stored) << c.text;
    // A parsed time has a fixed offset even if the local zone happens to have the same one, so
    // later date arithmetic will not follow daylight saving.
    EXPECT_FALSE(t->IsLocal()) << c.text;
  }
}

// The offset affects how the time is written, not which instant it is: 23:30 at +01:00 and 22:30
// UTC have the same Unix seconds.
TEST(TimeParse, OffsetStaysWithTheTime) {
  const Time t = *ParseStoredTime("2025-03-14 23:30:00+01:00");
  EXPECT_EQ(t.OffsetSeconds(), 3600);
  EXPECT_EQ(t.UnixSeconds(), Time::FromCivil(Day(2025, 3, 14, 22, 30), 0).UnixSeconds());
  EXPECT_EQ(FormatRfc3339(t), "2025-03-14T23:30:00+01:00");
  EXPECT_EQ(FormatRfc3339(*ParseStoredTime("2025-03-14 23:30:00+00:00")), "2025-03-14T23:30:00Z");
}

TEST(TimeParse, InstantsAtTheEndsOfFourDigitYears) {
  struct Case {
    const char* text;
    int64_t unix_seconds;
    int32_t nanos;
    int32_t offset;
  };
  // The offset carries both end cases out of their written year. 9999-12-31 23:59:59 is
  // 253402300799 as UTC, and the offset of -23:59 adds 86340 seconds, which lands in year 10000. A
  // range check on the UTC year would refuse these texts.
  const Case cases[] = {
      {"9999-12-31 23:59:59.999999999-23:59", 253402387139, 999'999'999, -86340},
      {"0000-01-01 00:00:00+23:59", -62167305540, 0, 86340},
      {"2024-02-29T12:00:00Z", 1709208000, 0, 0},
  };
  for (const Case& c : cases) {
    const Time t = *ParseStoredTime(c.text);
    EXPECT_EQ(t.UnixSeconds(), c.unix_seconds) << c.text;
    EXPECT_EQ(t.Nanoseconds(), c.nanos) << c.text;
    EXPECT_EQ(t.OffsetSeconds(), c.offset) << c.text;
  }
}

TEST(TimeParse, RejectsEverythingElse) {
  // Each field has a fixed width and each form a fixed set of separators, with no blanks around
  // them. Fields are not carried over here as in FromCivil: 24:00:00 and 31 April are refused. Of
  // "ZZ" one Z is dropped and the other remains, and a number written as text is no time.
  const char* rejects[] = {
      "",
      "hello",
      "Z",
      "2025-3-14",
      "25-03-14",
      "2025-03-4",
      "2025/03/14",
      "2025-00-10",
      "2025-13-01",
      "2025-02-29",  // not a leap year
      "2025-04-31",
      "2025-03-00",
      "2025-03-14 24:00:00",
      "2025-03-14 9:26:53",
      "2025-03-14 09:60",
      "2025-03-14 09:26:60",
      "2025-03-14 09",
      "2025-03-14 09:26:5",
      "2025-03-14 09:26+01:00",  // an offset needs the seconds
      "2025-03-14 09:26:53.",
      "2025-03-14 09:26:53.+01:00",
      "2025-03-14 09:26:53+0100",
      "2025-03-14 09:26:53+1:00",
      "2025-03-14 09:26:53+01",
      "2025-03-14 09:26:53 +01:00",
      "2025-03-14 09:26:53 ",
      " 2025-03-14",
      "2025-03-14X09:26",
      "2025-03-14  09:26",
      "2025-03-14ZZ",
      "2025-03-14 09:26:53Z+01:00",
      "1741944413",
  };
  for (const char* text : rejects) {
    EXPECT_FALSE(ParseStoredTime(text).has_value()) << '"' << text << '"';
  }
}

// The size of the number decides its unit: beyond 10^12 in either direction it is milliseconds.
TEST(TimeStoredInteger, SecondsOrMillisecondsUtc) {
  struct Case {
    int64_t value;
    const char* stored;
  };
  // Negative milliseconds round down to the second so that the fraction stays positive:
  // -1741944413123 is -1741944414 seconds plus 877 ms, hence .877.
  const Case cases[] = {
      {0, "1970-01-01 00:00:00+00:00"},
      {1741944413, "2025-03-14 09:26:53+00:00"},
      {-86400, "1969-12-31 00:00:00+00:00"},
      {1741944413123, "2025-03-14 09:26:53.123+00:00"},
      {-1741944413123, "1914-10-20 14:33:06.877+00:00"},
      // exactly 10^12 is still seconds
      {1'000'000'000'000, "33658-09-27 01:46:40+00:00"},
      {1'000'000'000'001, "2001-09-09 01:46:40.001+00:00"},
  };
  for (const Case& c : cases) {
    const Time t = TimeFromStoredInteger(c.value);
    EXPECT_EQ(FormatStored(t), c.stored) << c.value;
    EXPECT_FALSE(t.IsLocal());
  }
}

// The default value serves as "no time set". It is 1 January of year 1, not the Unix epoch, so a
// stored 0 is a real date.
TEST(TimeZero, DefaultIsYearOneUtc) {
  const Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.OffsetSeconds(), 0);
  EXPECT_FALSE(zero.IsLocal());
  const CivilTime c = zero.Civil();
  EXPECT_EQ(c.year, 1);
  EXPECT_EQ(c.month, 1);
  EXPECT_EQ(c.day, 1);
  EXPECT_TRUE(ParseStoredTime("0001-01-01")->IsZero());
  EXPECT_FALSE(Time::FromUnix(0).IsZero());
  // The nanoseconds count as well; looking at the seconds alone would call this zero.
  EXPECT_FALSE(zero.AddNanoseconds(1).IsZero());
}

// Equality ignores offset and zone. Tests that care about the offset therefore compare the
// formatted text.
TEST(TimeCompare, SameInstantInOtherOffsetsIsEqual) {
  const Time utc = *ParseStoredTime("2025-03-14 00:00:00+00:00");
  const Time plus_one = *ParseStoredTime("2025-03-14 01:00:00+01:00");
  EXPECT_EQ(utc, plus_one);
  EXPECT_EQ(utc, utc.InLocal());
  // Midnight at +01:00 is the earlier instant, although its text sorts later.
  EXPECT_LT(*ParseStoredTime("2025-03-14 00:00:00+01:00"), utc);
}

// Years, months and days are added to the calendar fields first, and the result is normalised
// once. 31 January plus a month is 31 February: 2025 has 28 days there, which leaves 3 March, and
// 2024 has 29, which leaves 2 March. Fifteen months back from March 2025 is December 2023, so the
// borrow crosses more than one year.
TEST(TimeArithmetic, AddDateNormalisesAndKeepsClockAndOffset) {
  struct Case {
    Time from;
    int64_t years, months, days;
    const char* stored;
  };
  const Time jan31 = Time::FromCivil(Day(2025, 1, 31, 8, 15, 30, 250'000'000), 3600);
  const Case cases[] = {
      {jan31, 0, 1, 0, "2025-03-03 08:15:30.25+01:00"},
      {Time::FromCivil(Day(2024, 1, 31), 0), 0, 1, 0, "2024-03-02 00:00:00+00:00"},
      {Time::FromCivil(Day(2024, 2, 29), 0), 1, 0, 0, "2025-03-01 00:00:00+00:00"},
      {Time::FromCivil(Day(2024, 2, 29), 0), 4, 0, 0, "2028-02-29 00:00:00+00:00"},
      {Time::FromCivil(Day(2025, 12, 10), 0), 0, 2, 0, "2026-02-10 00:00:00+00:00"},
      {Time::FromCivil(Day(2025, 3, 1), 0), 0, 0, -1, "2025-02-28 00:00:00+00:00"},
      {Time::FromCivil(Day(2025, 3, 14), 0), 0, -15, 0, "2023-12-14 00:00:00+00:00"},
      {Time::FromCivil(Day(2025, 3, 14), 0), 0, 0, 365, "2026-03-14 00:00:00+00:00"},
      {Time::FromCivil(Day(2025, 3, 31), 0), 0, 1, 0, "2025-05-01 00:00:00+00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatStored(c.from.AddDate(c.years, c.months, c.days)), c.stored) << c.stored;
  }
}

// Fields outside their range carry in both directions: day 0 is the last day of the month before,
// month 0 is December of the year before, and hour 24 is midnight of the next day.
TEST(TimeArithmetic, FromCivilNormalisesFields) {
  EXPECT_EQ(FormatStored(Time::FromCivil(Day(2025, 1, 32), 0)), "2025-02-01 00:00:00+00:00");
  EXPECT_EQ(FormatStored(Time::FromCivil(Day(2025, 13, 1), 0)), "2026-01-01 00:00:00+00:00");
  EXPECT_EQ(FormatStored(Time::FromCivil(Day(2025, 3, 0), 0)), "2025-02-28 00:00:00+00:00");
  EXPECT_EQ(FormatStored(Time::FromCivil(Day(2025, 0, 1), 0)), "2024-12-01 00:00:00+00:00");
  EXPECT_EQ(FormatStored(Time::FromCivil(Day(2025, 3, 14, 24, 0, 0), 0)),
            "2025-03-15 00:00:00+00:00");
}

TEST(TimeArithmetic, NanosecondsCrossSecondBoundaries) {
  const Time t = Time::FromCivil(Day(2025, 4, 1), 0);
  EXPECT_EQ(FormatStored(t.AddNanoseconds(-1)), "2025-03-31 23:59:59.999999999+00:00");
  // Minus 1.5 seconds is two seconds back and half a second forward, which gives 58.5. Cutting
  // toward zero would borrow one second too few.
  EXPECT_EQ(FormatStored(t.AddNanoseconds(-1'500'000'000)), "2025-03-31 23:59:58.5+00:00");
  EXPECT_EQ(FormatStored(t.AddNanoseconds(2'000'000'001)), "2025-04-01 00:00:02.000000001+00:00");
  EXPECT_EQ(FormatStored(t.AddSeconds(-1)), "2025-03-31 23:59:59+00:00");
}

// Weekdays run from 0 for Sunday to 6 for Saturday, while ISO weeks begin on Monday, so a Sunday
// belongs to the week that started six days earlier.
TEST(TimeCalendar, WeekdayAndIsoWeek) {
  struct Case {
    CivilTime day;
    int weekday;
    int iso_week;
  };
  // A week belongs to the year of its Thursday. 29 December 2025 is a Monday whose Thursday is 1
  // January 2026, so it is in week 1; 1 January 2027 is a Friday whose Thursday is still in 2026,
  // so it is in week 53. IsoWeek returns no year, and pairing it with the calendar year would go
  // wrong on such days.
  const Case cases[] = {
      {Day(2025, 3, 14), 5, 11}, {Day(2025, 3, 10), 1, 11},  {Day(2025, 3, 16), 0, 11},
      {Day(2025, 12, 29), 1, 1}, {Day(2026, 1, 4), 0, 1},    {Day(2025, 12, 28), 0, 52},
      {Day(2021, 1, 3), 0, 53},  {Day(2020, 12, 31), 4, 53}, {Day(2024, 12, 30), 1, 1},
      {Day(2027, 1, 1), 5, 53},  {Day(1, 1, 1), 1, 1},       {Day(1970, 1, 1), 4, 1},
  };
  for (const Case& c : cases) {
    const Time t = Time::FromCivil(c.day, 0);
    EXPECT_EQ(t.Weekday(), c.weekday) << FormatIsoDate(t);
    EXPECT_EQ(t.IsoWeek(), c.iso_week) << FormatIsoDate(t);
  }
}

TEST(TimeCalendar, WeekdayIsTakenInTheOwnOffset) {
  // Friday 23:30 at UTC is Saturday 00:30 at +01:00 and Friday 18:30 at -05:00.
  const int64_t s = Time::FromCivil(Day(2025, 3, 14, 23, 30), 0).UnixSeconds();
  EXPECT_EQ(Time::FromUnix(s).Weekday(), 5);
  EXPECT_EQ(Time::FromUnix(s, 0, 3600).Weekday(), 6);
  EXPECT_EQ(Time::FromUnix(s, 0, -5 * 3600).Weekday(), 5);
  // Sunday 28 December 2025, 23:30 UTC, is Monday of week 1 at +01:00.
  const int64_t w = Time::FromCivil(Day(2025, 12, 28, 23, 30), 0).UnixSeconds();
  // The same instant is in the last week of one year or the first of the next, depending on the
  // offset.
  EXPECT_EQ(Time::FromUnix(w).IsoWeek(), 52);
  EXPECT_EQ(Time::FromUnix(w, 0, 3600).IsoWeek(), 1);
}

// The local-zone tests need the zone the test runner sets.
class LocalTimeTest : public ::testing::Test {
 protected:
  // Runs before each test of the group; a skip here keeps the test body from running. The expected
  // texts contain this zone's offsets and dates of change, so another zone would make them fail
  // for no reason in the code.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The null check must come first, since building a std::string from a null pointer is
    // undefined.
    if (tz == nullptr || std::string(tz) != "Europe/Berlin") {
      GTEST_SKIP() << "needs TZ=Europe/Berlin";
    }
  }
};

TEST_F(LocalTimeTest, MonthWindowAcrossSpringChange) {
  const Time start = Time::FromLocalCivil(Day(2025, 3, 1));
  // The last instant of a month is the start of the next less one nanosecond. The month is added
  // on the calendar and reaches 1 April 00:00 at +02:00; adding 31 days in seconds would end at
  // 01:00 instead.
  const Time end = start.AddDate(0, 1, 0).AddNanoseconds(-1);
  EXPECT_TRUE(start.IsLocal());
  EXPECT_TRUE(end.IsLocal());
  EXPECT_EQ(FormatStored(start), "2025-03-01 00:00:00+01:00");
  EXPECT_EQ(FormatStored(end), "2025-03-31 23:59:59.999999999+02:00");
  EXPECT_EQ(FormatRfc3339(end), "2025-03-31T23:59:59.999999999+02:00");
}

TEST_F(LocalTimeTest, MidnightOnTheDaysOfChange) {
  const Time spring = Time::FromLocalCivil(Day(2025, 3, 30));
  EXPECT_EQ(FormatStored(spring), "2025-03-30 00:00:00+01:00");
  const Time next_day = spring.AddDate(0, 0, 1);
  EXPECT_EQ(FormatStored(next_day), "2025-03-31 00:00:00+02:00");
  // The night of the change loses an hour, so this day has 23. Day lengths must not be assumed to
  // be 86'400 seconds for local times.
  EXPECT_EQ(next_day.UnixSeconds() - spring.UnixSeconds(), 23 * 3600);
  // Exact arithmetic keeps the instant: 24 hours later is 01:00 summer time.
  EXPECT_EQ(FormatStored(spring.AddSeconds(86'400)), "2025-03-31 01:00:00+02:00");

  const Time autumn = Time::FromLocalCivil(Day(2025, 10, 26));
  EXPECT_EQ(FormatStored(autumn), "2025-10-26 00:00:00+02:00");
  const Time after = autumn.AddDate(0, 0, 1);
  EXPECT_EQ(FormatStored(after), "2025-10-27 00:00:00+01:00");
  // In autumn an hour is repeated, which makes 25.
  EXPECT_EQ(after.UnixSeconds() - autumn.UnixSeconds(), 25 * 3600);
}

// No offset is passed in; it is looked up for the date given, +01:00 in January and +02:00 in
// July. The two doubtful readings at the end both come out as if standard time applied: 02:30 at
// +01:00 is 01:30 UTC, which is written as 03:30+02:00 in spring and as 02:30+01:00 in autumn.
TEST_F(LocalTimeTest, FromLocalCivil) {
  EXPECT_EQ(FormatStored(Time::FromLocalCivil(Day(2025, 1, 15, 12, 0, 0, 5))),
            "2025-01-15 12:00:00.000000005+01:00");
  EXPECT_EQ(FormatStored(Time::FromLocalCivil(Day(2025, 7, 15, 12, 0))),
            "2025-07-15 12:00:00+02:00");
  // Out-of-range fields carry over before the zone is applied.
  EXPECT_EQ(FormatStored(Time::FromLocalCivil(Day(2025, 2, 29))), "2025-03-01 00:00:00+01:00");
  EXPECT_EQ(FormatStored(Time::FromLocalCivil(Day(2025, 3, 32))), "2025-04-01 00:00:00+02:00");
  // 02:30 does not exist on 30 March: it moves forward by the hour skipped.
  EXPECT_EQ(FormatStored(Time::FromLocalCivil(Day(2025, 3, 30, 2, 30))),
            "2025-03-30 03:30:00+02:00");
  // 02:30 happens twice on 26 October: the later one (standard time) is taken.
  EXPECT_EQ(FormatStored(Time::FromLocalCivil(Day(2025, 10, 26, 2, 30))),
            "2025-10-26 02:30:00+01:00");
}

TEST_F(LocalTimeTest, LocalAndFixedZones) {
  const Time now = Time::Now();
  EXPECT_TRUE(now.IsLocal());
  // Which of the two holds depends on the day the test is run.
  EXPECT_TRUE(now.OffsetSeconds() == 3600 || now.OffsetSeconds() == 7200);

  const Time summer_noon = *ParseStoredTime("2025-07-01 12:00:00+00:00");
  EXPECT_EQ(FormatStored(summer_noon.InLocal()), "2025-07-01 14:00:00+02:00");
  // Changing the zone does not move the instant, so going to local time and back gives the
  // original text.
  EXPECT_EQ(FormatStored(summer_noon.InLocal().InUtc()), "2025-07-01 12:00:00+00:00");

  // A fixed offset stays fixed across the change; a local time follows it.
  const Time fixed = *ParseStoredTime("2025-03-29 12:00:00+01:00");
  EXPECT_EQ(FormatStored(fixed.AddDate(0, 0, 2)), "2025-03-31 12:00:00+01:00");
  // Two calendar days keep noon on the clock although just 47 hours pass.
  EXPECT_EQ(FormatStored(fixed.InLocal().AddDate(0, 0, 2)), "2025-03-31 12:00:00+02:00");
  // Forty-eight real hours from noon end at 13:00, because the clock was put forward in between.
  EXPECT_EQ(FormatStored(fixed.InLocal().AddSeconds(2 * 86'400)), "2025-03-31 13:00:00+02:00");
}

}  // namespace
}  // namespace talerwerk
