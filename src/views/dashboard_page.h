#pragma once
// The dashboard page: asset cards, the three chart canvases, the depot list,
// the monthly table and the latest transactions. The charts are drawn in the
// browser by /static/js/dashboard-charts.js from /api/dashboard-data.

#include <string>
#include <string_view>

#include "models/dashboard_data.h"

namespace talerwerk::views {

// The whole document, titled "Talerwerk".
std::string DashboardPage(const DashboardData& data);

// The German word for a stored transaction type ("income" is "Einnahme",
// "expense" "Ausgabe"); any other type comes back as stored.
std::string_view TransactionTypeText(std::string_view type);

}  // namespace talerwerk::views
