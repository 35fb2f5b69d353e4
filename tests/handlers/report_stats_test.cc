// The year report's figures (the unit tests run with TZ=Europe/Berlin).
#include "handlers/report_stats.h"

#include <gtest/gtest.h>

namespace talerwerk {
namespace {

Transaction row(std::string type, double amount, Time date, std::optional<uint64_t> category = {}) {
  Transaction t;
  t.Type = std::move(type);
  t.Amount = amount;
  t.Date = date;
  t.CategoryID = category;
  return t;
}

TEST(ReportYear, FourDigitsOrTheCurrentYear) {
  EXPECT_EQ(ReportYear("2025", 2026), 2025);
  EXPECT_EQ(ReportYear("0999", 2026), 999);
  for (std::string_view bad : {"", "25", "20255", "2o25", "+202", " 2025", "-202"}) {
    EXPECT_EQ(ReportYear(bad, 2026), 2026) << bad;
  }
}

TEST(YearReport, DaysCountByTheirInstantInTheLocalCalendar) {
  const std::vector<Transaction> rows = {
      // A form-entered day (midnight UTC) is 01:00 in Berlin: its own day.
      row("income", 100, Time::FromCivil({2026, 1, 1}, 0)),
      // 31 December 23:30 UTC is already 1 January in Berlin.
      row("expense", 10, Time::FromCivil({2025, 12, 31, 23, 30}, 0)),
      // 31 December 23:30 in Berlin stays in the old year.
      row("expense", 20, Time::FromCivil({2025, 12, 31, 23, 30}, 3600)),
      // The last instant of the year in Berlin, written with a UTC offset.
      row("expense", 30, Time::FromCivil({2026, 12, 31, 22, 59, 59}, 0)),
      // One second later is 2027.
      row("expense", 40, Time::FromCivil({2026, 12, 31, 23, 0, 0}, 0)),
      // 1 March at midnight UTC is 1 March in Berlin, not February.
      row("transfer", 5, Time::FromCivil({2026, 3, 1}, 0)),
      // An unreadable date (the zero time) belongs to no year shown.
      row("expense", 99, Time()),
  };
  const YearReport r = ComputeYearReport(2026, rows, {});
  ASSERT_EQ(r.months.size(), 12u);
  EXPECT_EQ(r.months[0].month, "2026-01");
  EXPECT_EQ(r.months[11].month, "2026-12");
  EXPECT_EQ(r.months[0].income, 100);
  EXPECT_EQ(r.months[0].expenses, 10);
  EXPECT_EQ(r.months[1].expenses, 0);
  EXPECT_EQ(r.months[2].expenses, 5);  // a type other than income is an expense
  EXPECT_EQ(r.months[11].expenses, 30);
  EXPECT_EQ(r.income, 100);
  EXPECT_EQ(r.expenses, 45);

  const YearReport before = ComputeYearReport(2025, rows, {});
  EXPECT_EQ(before.months[11].expenses, 20);
  EXPECT_EQ(before.expenses, 20);
}

TEST(YearReport, CategoriesByExpenseWithShareAndOhneKategorie) {
  Category food;
  food.ID = 7;
  food.Name = "Essen";
  Category rent;
  rent.ID = 3;
  rent.Name = "Miete";
  const Time day = Time::FromCivil({2026, 5, 4}, 0);
  const std::vector<Transaction> rows = {
      row("expense", 25, day, 7), row("expense", 50, day, 3),  row("expense", 25, day, 3),
      row("expense", 10, day),    row("expense", 15, day, 42),  // a category that is gone
      row("income", 500, day, 7),
  };
  const YearReport r = ComputeYearReport(2026, rows, {food, rent});
  ASSERT_EQ(r.categories.size(), 3u);
  EXPECT_EQ(r.categories[0].name, "Miete");
  EXPECT_EQ(r.categories[0].category_id, 3u);
  EXPECT_EQ(r.categories[0].total, 75);
  EXPECT_EQ(r.categories[0].count, 2);
  EXPECT_DOUBLE_EQ(r.categories[0].share, 60);
  EXPECT_EQ(r.categories[1].name, "Essen");  // income does not count
  EXPECT_EQ(r.categories[1].total, 25);
  EXPECT_EQ(r.categories[2].name, "Ohne Kategorie");
  EXPECT_EQ(r.categories[2].category_id, 0u);
  EXPECT_EQ(r.categories[2].count, 2);
  EXPECT_DOUBLE_EQ(r.categories[2].share, 20);
}

}  // namespace
}  // namespace talerwerk
