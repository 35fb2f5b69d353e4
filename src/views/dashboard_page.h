#pragma once
// The dashboard page: asset cards, the three chart canvases, the depot list,
// the monthly table and the latest transactions. The charts are drawn in the
// browser by /static/js/dashboard-charts.js from /api/dashboard-data.

#include <string>

#include "models/dashboard_data.h"
#include "views/html.h"

namespace talerwerk::views {

// The page's content inside the frame (navigation bar first).
void Dashboard(Html& out, const DashboardData& data);

// The whole document, titled "Talerwerk".
std::string RenderDashboardPage(const DashboardData& data);

}  // namespace talerwerk::views
