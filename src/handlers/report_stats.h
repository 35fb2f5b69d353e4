#pragma once
// The figures of the reports page for one calendar year in the server's
// local zone: a pure function of the user's rows, so a test can give it any.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"
#include "models/year_report.h"

namespace talerwerk {

// The year from the query: exactly four digits, else `current`.
int64_t ReportYear(std::string_view query, int64_t current);

// Every row counts by the instant of its `date` (not its text), placed in the
// local calendar; "income" is income and every other type an expense. An
// expense whose category is missing from `categories` counts as "Ohne
// Kategorie".
YearReport ComputeYearReport(int64_t year, const std::vector<Transaction>& rows,
                             const std::vector<Category>& categories);
// The same from rows summed per date, direction and category, one group at
// a time, so that groups read from the database are added as they come and
// never kept.
class YearReportBuilder {
 public:
  YearReportBuilder(int64_t year, const std::vector<Category>& categories);
  void Add(const ReportGroup& group);
  YearReport Finish();

 private:
  const std::vector<Category>& categories_;
  Time first_, after_;
  YearReport report_;
  std::map<uint64_t, ReportCategory> by_category_;
};

}  // namespace talerwerk
