// The router with the route table of the server (same methods and
// patterns, handlers that only name themselves) on any method and target,
// held against the routing rules written out independently here for the
// same table rows.
// Input: "METHOD TARGET", as on a request line; the path is decoded the way
// the server decodes it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../http/system_routes.h"
#include "fuzz_check.h"
#include "handlers/routes.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "http/urlencoded.h"

using namespace talerwerk;

namespace {

// Answers which route ran; a parameter "panic" throws, as a failing handler would.
http::HandlerFn named(std::string name) {
  return [name](const http::Request& req) {
    for (const auto& [key, value] : req.params) {
      if (value == "panic") throw std::runtime_error("handler failed");
    }
    http::Response res;
    res.SetHeader("X-Route", name);
    return res;
  };
}

const http::Router& router() {
  static const http::Router instance(http::NamedRoutes(named));
  return instance;
}

struct Expected {
  std::string_view route;
  std::map<std::string, std::string, std::less<>> params;
};

struct Row {
  std::string_view route;
  std::string_view pattern;
  std::vector<std::string_view> methods;
};

// The rows of the same table, read here as plain patterns.
const std::vector<Row>& rows() {
#define STATIC_FILES(pattern, ...) Row{"static", pattern, {__VA_ARGS__}},
#define ROUTE(area, method, pattern, auth, options, ...) Row{#method, pattern, {__VA_ARGS__}},
  static const std::vector<Row> instance = {TALERWERK_ROUTES(STATIC_FILES, ROUTE)};
#undef ROUTE
#undef STATIC_FILES
  return instance;
}

// The routing rules written out as a character walk, apart from the
// router's segment lists: literal text matches itself, a ":name" after a "/"
// takes a non-empty run without "/", a "*name" the rest from the "/" before it.
std::optional<Expected> matchRow(const Row& row, std::string_view path) {
  Expected found{row.route, {}};
  const std::string_view pattern = row.pattern;
  std::size_t p = 0, i = 0;
  while (p < pattern.size()) {
    const char c = pattern[p];
    if ((c == ':' || c == '*') && p > 0 && pattern[p - 1] == '/') {
      const std::size_t end = std::min(pattern.find('/', p), pattern.size());
      const std::string name(pattern.substr(p + 1, end - p - 1));
      if (c == '*') {
        found.params[name] = std::string(path.substr(i - 1));
        return found;
      }
      const std::string_view value = path.substr(i, path.find('/', i) - i);
      if (value.empty()) return std::nullopt;
      found.params[name] = std::string(value);
      i += value.size();
      p = end;
      continue;
    }
    if (i >= path.size() || path[i] != c) return std::nullopt;
    ++i;
    ++p;
  }
  if (i != path.size()) return std::nullopt;
  return found;
}

// Per segment: 0 for literal text, 1 for ":name", 2 for "*name"; the smaller
// text is the narrower route and wins, the earlier row on a tie.
std::string narrowness(std::string_view pattern) {
  std::string rank;
  for (std::size_t at = 0; at != std::string_view::npos; at = pattern.find('/', at + 1)) {
    const char first = at + 1 < pattern.size() ? pattern[at + 1] : '/';
    rank.push_back(first == '*' ? '2' : first == ':' ? '1' : '0');
  }
  return rank;
}

std::optional<Expected> expectedRoute(std::string_view method, std::string_view path) {
  std::optional<Expected> best;
  std::string best_rank;
  for (const Row& row : rows()) {
    if (std::ranges::find(row.methods, method) == row.methods.end()) continue;
    auto found = matchRow(row, path);
    if (!found) continue;
    std::string rank = narrowness(row.pattern);
    if (best && !(rank < best_rank)) continue;
    best = std::move(found);
    best_rank = std::move(rank);
  }
  return best;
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
    for (const auto& [name, value] : expected->params) {
      if (value == "panic") {
        FUZZ_CHECK(res.status == 500 && res.body.empty());
        return 0;
      }
    }
    FUZZ_CHECK(res.status == 200 && route != nullptr && *route == expected->route);
    FUZZ_CHECK(req.params.size() == expected->params.size());
    for (const auto& [name, value] : expected->params) FUZZ_CHECK(req.Param(name) == value);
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
