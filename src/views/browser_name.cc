#include "views/browser_name.h"

#include <array>
#include <utility>

namespace talerwerk::views {
namespace {

using Token = std::pair<std::string_view, std::string_view>;

// First match wins: Edge and Opera also name Chrome, Chrome also names Safari.
constexpr std::array<Token, 7> kBrowsers{{
    {"Edg/", "Edge"},
    {"OPR/", "Opera"},
    {"Firefox/", "Firefox"},
    {"Chromium/", "Chromium"},
    {"Chrome/", "Chrome"},
    {"Safari/", "Safari"},
    {"curl/", "curl"},
}};

// iPhone and Android before Mac and Linux, which their agents also name.
constexpr std::array<Token, 7> kSystems{{
    {"iPhone", "iOS"},
    {"iPad", "iPadOS"},
    {"Android", "Android"},
    {"Windows", "Windows"},
    {"Mac OS X", "macOS"},
    {"CrOS", "ChromeOS"},
    {"Linux", "Linux"},
}};

template <size_t N>
std::string_view find(const std::array<Token, N>& table, std::string_view text) {
  for (const auto& [token, name] : table) {
    if (text.find(token) != std::string_view::npos) return name;
  }
  return {};
}

}  // namespace

std::string BrowserName(std::string_view user_agent) {
  const std::string_view browser = find(kBrowsers, user_agent);
  const std::string_view system = find(kSystems, user_agent);
  std::string out(browser.empty() ? "Unbekannter Browser" : browser);
  if (!system.empty()) out += " unter " + std::string(system);
  return out;
}

}  // namespace talerwerk::views
