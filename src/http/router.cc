#include "http/router.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "http/urlencoded.h"
#include "log/log.h"

namespace talerwerk::http {
namespace {

using Params = std::map<std::string, std::string, std::less<>>;

// How a pattern segment matched; lower is narrower, so that a static
// segment wins over ":name", and ":name" over "*name".
enum SegmentKind : int { kStatic = 0, kParam = 1, kCatchAll = 2 };

struct Segment {
  std::string_view text;
  std::size_t offset;  // where it starts in the whole path
};

// "/a/b/" → "a", "b", ""; "/" → "". The text must start with "/".
std::vector<Segment> splitSegments(std::string_view path) {
  std::vector<Segment> segments;
  std::size_t start = 1;
  while (true) {
    const std::size_t slash = path.find('/', start);
    segments.push_back({path.substr(start, slash - start), start});
    if (slash == std::string_view::npos) return segments;
    start = slash + 1;
  }
}

// Matches one pattern against a decoded path; on success fills `params` and
// answers the kinds of the matched segments, for ranking.
std::optional<std::vector<int>> matchPattern(std::string_view pattern, std::string_view path,
                                             Params& params) {
  if (!pattern.starts_with('/') || !path.starts_with('/')) return std::nullopt;
  const auto want = splitSegments(pattern);
  const auto have = splitSegments(path);
  std::vector<int> kinds;
  Params found;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::string_view w = want[i].text;
    if (i >= have.size()) return std::nullopt;
    if (w.starts_with('*')) {
      // The rest of the path, with the "/" in front of it.
      found.insert_or_assign(std::string(w.substr(1)),
                             std::string(path.substr(have[i].offset - 1)));
      kinds.push_back(kCatchAll);
      params = std::move(found);
      return kinds;
    }
    if (w.starts_with(':')) {
      if (have[i].text.empty()) return std::nullopt;
      found.insert_or_assign(std::string(w.substr(1)), std::string(have[i].text));
      kinds.push_back(kParam);
    } else {
      if (w != have[i].text) return std::nullopt;
      kinds.push_back(kStatic);
    }
  }
  if (have.size() != want.size()) return std::nullopt;
  params = std::move(found);
  return kinds;
}

bool hasMethod(const Route& route, std::string_view method) {
  return std::ranges::find(route.methods, method) != route.methods.end();
}

// The narrowest route of `method` that matches `path`; the earlier one on
// a tie, so the table's order decides.
const Route* findRoute(const std::vector<Route>& routes, std::string_view method,
                       std::string_view path, Params& params) {
  const Route* best = nullptr;
  std::vector<int> best_kinds;
  for (const Route& route : routes) {
    if (!hasMethod(route, method)) continue;
    Params candidate;
    auto kinds = matchPattern(route.pattern, path, candidate);
    if (!kinds || (best && !(*kinds < best_kinds))) continue;
    best = &route;
    best_kinds = std::move(*kinds);
    params = std::move(candidate);
  }
  return best;
}

}  // namespace

Router::Router(std::vector<Route> routes) : routes_(std::move(routes)) {}

const Route* Router::Find(std::string_view method, std::string_view path) const {
  Params unused;
  return findRoute(routes_, method, path, unused);
}

Response Router::Dispatch(Request& req) const {
  Params params;
  if (const Route* route = findRoute(routes_, req.method, req.path, params)) {
    req.params = std::move(params);
    try {
      return route->handler(req);
    } catch (const std::exception& e) {
      LogLine("[http] panic serving " + req.method + ' ' + req.path + ": " + e.what());
    } catch (...) {
      LogLine("[http] panic serving " + req.method + ' ' + req.path + ": unknown exception");
    }
    Response failed;
    failed.status = 500;
    return failed;
  }

  // A trailing-slash twin of a route of this method is redirected to it; "/"
  // itself has no twin. 307 keeps the method and body of a form post.
  const std::string_view path = req.path;
  if (path.size() > 1 && path.starts_with('/')) {
    const std::string fixed = path.ends_with('/') ? std::string(path.substr(0, path.size() - 1))
                                                  : std::string(path) + "/";
    Params unused;
    // A fixed path starting with "//" would read as another host in Location.
    if (!fixed.starts_with("//") && findRoute(routes_, req.method, fixed, unused)) {
      std::string location = PercentEncodePath(fixed);
      if (!req.raw_query.empty()) location += "?" + req.raw_query;
      return Redirect(req.method == "GET" ? 301 : 307, std::move(location));
    }
  }
  return NotFound();
}

}  // namespace talerwerk::http
