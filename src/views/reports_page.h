#pragma once
// The reports page of one year and the JSON document of /api/reports.

#include <string>

#include "models/year_report.h"

namespace talerwerk::views {

struct ReportsPageData {
  std::string user_name;
  YearReport report;
};

// The whole document.
std::string ReportsPage(const ReportsPageData& data);

// {"categories":[{"category_id":…,"count":…,"name":…,"total":…}],
//  "months":[{"expenses":…,"income":…,"month":"2026-01"}],"year":2026}
std::string ReportsJson(const YearReport& report);

// A share in percent with one decimal and a German comma: "75,0 %".
std::string FormatShare(double percent);

}  // namespace talerwerk::views
