/*
 * Sums one year's income and expenses per month, and its expenses per category. The builder's
 * constructor lays out twelve empty months, Add puts one group into its month and, for an expense,
 * its category, and Finish works out shares and order. Finish moves the report out, so a builder
 * gives one report and takes no Add afterwards.
 */
#include "handlers/report_stats.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace talerwerk {

int64_t ReportYear(std::string_view query, int64_t current) {
  if (query.size() != 4 ||
      !std::ranges::all_of(query, [](char c) { return c >= '0' && c <= '9'; })) {
    return current;
  }
  // "2024" gives 2000 + 0 + 20 + 4; "0000" passes too and gives 0.
  return (query[0] - '0') * 1000 + (query[1] - '0') * 100 + (query[2] - '0') * 10 +
         (query[3] - '0');
}

YearReport ComputeYearReport(int64_t year, const std::vector<Transaction>& rows,
                             const std::vector<Category>& categories) {
  YearReportBuilder builder(year, categories);
  for (const Transaction& t : rows)
    builder.Add({t.Date, t.Type == "income", t.CategoryID, t.Amount, 1});
  return builder.Finish();
}

// Local midnights bound the year, so a day at 00:00 UTC (01:00 in Berlin)
// stays in its day, and a late evening of 31 December UTC+0 moves on only
// when its instant does.
YearReportBuilder::YearReportBuilder(int64_t year, const std::vector<Category>& categories)
    : categories_(categories),
      first_(Time::FromLocalCivil({.year = year, .month = 1, .day = 1})),
      after_(Time::FromLocalCivil({.year = year + 1, .month = 1, .day = 1})) {
  report_.year = year;
  for (int m = 1; m <= 12; ++m) {
    report_.months.push_back({.month = fmt::format("{:04d}-{:02d}", year, m)});
  }
}

void YearReportBuilder::Add(const ReportGroup& t) {
  // The end is exclusive: midnight of the next 1 January belongs to the next year.
  if (t.date < first_ || t.date >= after_) return;
  ReportMonth& month = report_.months[static_cast<size_t>(t.date.InLocal().Civil().month - 1)];
  if (t.income) {
    month.income += t.total;
    report_.income += t.total;
    return;
  }
  month.expenses += t.total;
  report_.expenses += t.total;
  // Id 0 gathers expenses without a category and those whose category is not in the list.
  uint64_t id = 0;
  std::string_view name = "Ohne Kategorie";
  if (t.category_id) {
    // The list is the caller's, held by reference: it must outlive the last Add.
    auto known = std::ranges::find(categories_, *t.category_id, &Category::ID);
    if (known != categories_.end()) {
      id = known->ID;
      name = known->Name;
    }
  }
  ReportCategory& c = by_category_[id];
  c.category_id = id;
  c.name = name;
  c.total += t.total;
  c.count += t.count;
}

YearReport YearReportBuilder::Finish() {
  for (auto& [id, c] : by_category_) {
    // A percentage: 50 of 200 gives 25. Expenses that sum to 0 give 0 instead of a division by
    // zero.
    c.share = report_.expenses != 0 ? c.total / report_.expenses * 100 : 0;
    report_.categories.push_back(std::move(c));
  }
  // Largest first; equal totals by name, then id, so the order is stable.
  std::ranges::sort(report_.categories, [](const ReportCategory& a, const ReportCategory& b) {
    if (a.total != b.total) return a.total > b.total;
    if (a.name != b.name) return a.name < b.name;
    return a.category_id < b.category_id;
  });
  return std::move(report_);
}

}  // namespace talerwerk
