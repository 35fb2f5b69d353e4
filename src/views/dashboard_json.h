#pragma once
// The JSON document of /api/dashboard-data: the whole DashboardData, compact,
// members in record order.

#include <string>

#include "models/dashboard_data.h"

namespace talerwerk::views {

// A figure that is not a finite number is written as null. The recent
// transactions carry their loaded category and bank account, and an empty
// `user` object each, as they were not loaded.
std::string DashboardJson(const DashboardData& data);

}  // namespace talerwerk::views
