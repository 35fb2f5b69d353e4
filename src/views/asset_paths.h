#pragma once
// Written by scripts/build-assets.sh: the file names under /static that the
// pages link, with their content hash. Run the script instead of editing.

#include <string_view>

namespace talerwerk::views {

inline constexpr std::string_view kStylesheetPath = "/static/css/app.b06c36e88c96.css";
inline constexpr std::string_view kChartScriptPath = "/static/vendor/chart.7d1d695f6f08.umd.js";

}  // namespace talerwerk::views
