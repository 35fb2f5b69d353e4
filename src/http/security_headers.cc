#include "http/security_headers.h"

#include <array>
#include <string_view>
#include <utility>

namespace talerwerk::http {
namespace {

// Everything from this host only. The pages still carry inline scripts and
// styles, so those stay allowed until they move into files under /static.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "frame-ancestors 'none'; form-action 'self'; base-uri 'none'";

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kHeaders{{
    {"X-Content-Type-Options", "nosniff"},
    {"Content-Security-Policy", kContentSecurityPolicy},
    {"Referrer-Policy", "same-origin"},
}};

}  // namespace

void AddSecurityHeaders(Response& response) {
  if (response.head_lines) return;  // prepared with them
  for (const auto& [name, value] : kHeaders) {
    if (response.FindHeader(name) == nullptr) response.SetHeader(name, value);
  }
}

}  // namespace talerwerk::http
