// The router with the route table of the server (same methods and
// patterns, handlers that only name themselves) on any method and target,
// held against the routing rules written out independently here.
// Input: "METHOD TARGET", as on a request line; the path is decoded the way
// the server decodes it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "../http/system_routes.h"
#include "fuzz_check.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "http/urlencoded.h"

using namespace talerwerk;

namespace {

// Answers which route ran; the id "panic" throws, as a failing handler would.
http::HandlerFn named(std::string name) {
  return [name](const http::Request& req) {
    if (req.Param("id") == "panic") throw std::runtime_error("handler failed");
    http::Response res;
    res.SetHeader("X-Route", name);
    return res;
  };
}

const http::Router& router() {
  static const http::Router instance(http::SystemRoutes(named));
  return instance;
}

struct Expected {
  std::string route;
  std::string param;  // id or filepath; empty for the others
};

bool isSegment(std::string_view text) {
  return !text.empty() && text.find('/') == std::string_view::npos;
}

// The table's rules, written as plain conditions: exact paths first, then
// the ":id" routes (a static segment of the same method wins over them),
// then the catch-all.
std::optional<Expected> expectedRoute(std::string_view method, std::string_view path) {
  static const std::set<std::pair<std::string_view, std::string_view>> exact = {
      {"GET", "/login"},
      {"POST", "/login"},
      {"GET", "/register"},
      {"POST", "/register"},
      {"POST", "/logout"},
      {"GET", "/"},
      {"GET", "/api/dashboard-data"},
      {"GET", "/accounts"},
      {"POST", "/accounts/bank"},
      {"POST", "/accounts/depot"},
      {"GET", "/transactions"},
      {"POST", "/transactions"},
      {"POST", "/transactions/recurring"},
  };
  if (exact.contains({method, path})) return Expected{"exact", ""};
  constexpr std::string_view kTransactions = "/transactions/";
  if (method == "DELETE" && path.starts_with(kTransactions) &&
      isSegment(path.substr(kTransactions.size()))) {
    return Expected{"DeleteTransaction", std::string(path.substr(kTransactions.size()))};
  }
  constexpr std::string_view kRecurring = "/transactions/recurring/";
  constexpr std::string_view kToggle = "/toggle";
  if (method == "POST" && path.starts_with(kRecurring) && path.ends_with(kToggle) &&
      path.size() > kRecurring.size() + kToggle.size()) {
    const std::string_view id =
        path.substr(kRecurring.size(), path.size() - kRecurring.size() - kToggle.size());
    if (isSegment(id)) return Expected{"ToggleRecurrenceRule", std::string(id)};
  }
  if ((method == "GET" || method == "HEAD") && path.starts_with("/static/")) {
    return Expected{"static", std::string(path.substr(7))};
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t space = input.find(' ');
  const std::string_view method = input.substr(0, space);
  const std::string_view target =
      space == std::string_view::npos ? std::string_view{} : input.substr(space + 1);
  // The HTTP parser lets no control byte, blank or DEL into a target.
  for (const char c : target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return 0;
  }
  const std::size_t question = target.find('?');
  http::Request req;
  req.method = std::string(method);
  req.target = std::string(target);
  req.path = http::PercentDecodePath(target.substr(0, question));
  if (question != std::string_view::npos) req.raw_query = std::string(target.substr(question + 1));

  const http::Response res = router().Dispatch(req);
  const std::string* route = res.FindHeader("X-Route");
  const auto expected = expectedRoute(method, req.path);

  if (expected) {
    if (expected->param == "panic") {
      FUZZ_CHECK(res.status == 500 && res.body.empty());
      return 0;
    }
    FUZZ_CHECK(res.status == 200 && route != nullptr);
    if (expected->route == "exact") {
      FUZZ_CHECK(req.params.empty());
    } else {
      FUZZ_CHECK(*route == expected->route);
      const std::string_view name = expected->route == "static" ? "filepath" : "id";
      FUZZ_CHECK(req.params.size() == 1 && req.Param(name) == expected->param);
    }
    return 0;
  }

  // No route: the trailing-slash twin of a route of this method is
  // redirected to it, within this host; anything else is 404.
  std::optional<std::string> twin;
  const std::string_view path = req.path;
  if (path.size() > 1 && path.starts_with('/')) {
    twin = path.ends_with('/') ? std::string(path.substr(0, path.size() - 1))
                               : std::string(path) + "/";
    if (twin->starts_with("//") || !expectedRoute(method, *twin)) twin.reset();
  }
  if (!twin) {
    FUZZ_CHECK(res.status == 404 && res.body == "404 page not found");
    return 0;
  }
  FUZZ_CHECK(res.status == (method == "GET" ? 301 : 307));
  const std::string* location = res.FindHeader("Location");
  FUZZ_CHECK(location != nullptr);
  std::string want = http::PercentEncodePath(*twin);
  if (!req.raw_query.empty()) want += "?" + req.raw_query;
  FUZZ_CHECK(*location == want);
  for (const char c : *location) {
    FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && c != 0x7f);
  }
  return 0;
}
