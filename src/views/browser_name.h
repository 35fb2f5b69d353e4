#pragma once
// A short name for a signed-in device from its User-Agent: "Firefox unter
// Linux", "Safari unter iOS". Only for showing; nothing decides by it.

#include <string>
#include <string_view>

namespace talerwerk::views {

// "Unbekannter Browser" when no known browser is named.
std::string BrowserName(std::string_view user_agent);

}  // namespace talerwerk::views
