#pragma once
// The figures of one year's report: what the reports page and /api/reports show.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/time.h"

namespace talerwerk {

struct ReportMonth {
  std::string month;  // "2026-01"
  double income = 0;
  double expenses = 0;
};

struct ReportCategory {
  uint64_t category_id = 0;  // 0: "Ohne Kategorie"
  std::string name;
  double total = 0;
  int64_t count = 0;
  double share = 0;  // percent of the year's expenses
};

// Rows of one stored date, direction and category summed (the database
// groups them, so a report reads no row itself).
struct ReportGroup {
  Time date;
  bool income = false;  // "income"; every other type counts as an expense
  std::optional<uint64_t> category_id;
  double total = 0;
  int64_t count = 0;
};

struct YearReport {
  int64_t year = 0;
  std::vector<ReportMonth> months;  // always twelve
  double income = 0;
  double expenses = 0;
  std::vector<ReportCategory> categories;  // expenses only, largest first
};

}  // namespace talerwerk
