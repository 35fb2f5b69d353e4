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

// "/a/b/" → "a", "b", ""; "/" → "". The text must start with "/". Fills
// `segments`, so that one buffer serves every route a request is tried on.
void splitSegments(std::string_view path, std::vector<Segment>& segments) {
  segments.clear();
  std::size_t start = 1;
  while (true) {
    const std::size_t slash = path.find('/', start);
    segments.push_back({path.substr(start, slash - start), start});
    if (slash == std::string_view::npos) return;
    start = slash + 1;
  }
}

// The kinds of a match's segments, one digit each, so that the narrower of
// two matches is the lexicographically smaller; patterns are short enough to
// stay in the string's own buffer.
using Kinds = std::string;

// Matches one pattern against a decoded path, split alike; on success fills
// `kinds`, for ranking.
bool matchPattern(const std::vector<std::string_view>& want, const std::vector<Segment>& have,
                  Kinds& kinds) {
  kinds.clear();
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::string_view w = want[i];
    if (i >= have.size()) return false;
    if (w.starts_with('*')) {
      kinds.push_back('0' + kCatchAll);
      return true;
    }
    if (w.starts_with(':')) {
      if (have[i].text.empty()) return false;
      kinds.push_back('0' + kParam);
    } else {
      if (w != have[i].text) return false;
      kinds.push_back('0' + kStatic);
    }
  }
  return have.size() == want.size();
}

// The parameters of a pattern that matched: ":name" its segment, "*name" the
// rest of the path with the "/" in front of it.
Params paramsOf(const std::vector<std::string_view>& want, const std::vector<Segment>& have,
                std::string_view path) {
  Params params;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::string_view w = want[i];
    if (w.starts_with('*')) {
      params.insert_or_assign(std::string(w.substr(1)),
                              std::string(path.substr(have[i].offset - 1)));
      break;
    }
    if (w.starts_with(':'))
      params.insert_or_assign(std::string(w.substr(1)), std::string(have[i].text));
  }
  return params;
}

bool hasMethod(const Route& route, std::string_view method) {
  return std::ranges::find(route.methods, method) != route.methods.end();
}

}  // namespace

// The narrowest route of `method` that matches `path`; the earlier one on
// a tie, so the table's order decides. Fills `params` when asked.
const Route* Router::findRoute(std::string_view method, std::string_view path,
                               Params* params) const {
  if (!path.starts_with('/')) return nullptr;
  thread_local std::vector<Segment> have;
  splitSegments(path, have);
  std::size_t best = routes_.size();
  Kinds best_kinds, kinds;
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    if (patterns_[i].empty() || !hasMethod(routes_[i], method)) continue;
    if (!matchPattern(patterns_[i], have, kinds)) continue;
    if (best != routes_.size() && !(kinds < best_kinds)) continue;
    best = i;
    std::swap(best_kinds, kinds);
  }
  if (best == routes_.size()) return nullptr;
  if (params != nullptr) *params = paramsOf(patterns_[best], have, path);
  return &routes_[best];
}

Router::Router(std::vector<Route> routes) : routes_(std::move(routes)) {
  // Split once: the views point into the patterns the router keeps. A
  // pattern not starting with "/" matches nothing.
  patterns_.resize(routes_.size());
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    const std::string_view pattern = routes_[i].pattern;
    if (!pattern.starts_with('/')) continue;
    std::vector<Segment> segments;
    splitSegments(pattern, segments);
    for (const Segment& s : segments) patterns_[i].push_back(s.text);
  }
}

const Route* Router::Find(std::string_view method, std::string_view path) const {
  return findRoute(method, path, nullptr);
}

std::optional<Response> Router::AnswerInPlace(Request& req) const {
  Params params;
  const Route* route = findRoute(req.method, req.path, &params);
  if (route == nullptr || !route->in_place) return std::nullopt;
  req.params = std::move(params);
  try {
    return route->in_place(req);
  } catch (const std::exception& e) {
    LogLine("[http] panic answering " + req.method + ' ' + req.path + ": " + e.what());
  } catch (...) {
    LogLine("[http] panic answering " + req.method + ' ' + req.path + ": unknown exception");
  }
  return std::nullopt;
}

Response Router::Dispatch(Request& req) const {
  Params params;
  if (const Route* route = findRoute(req.method, req.path, &params)) {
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
    // A fixed path starting with "//" would read as another host in Location.
    if (!fixed.starts_with("//") && findRoute(req.method, fixed, nullptr)) {
      std::string location = PercentEncodePath(fixed);
      if (!req.raw_query.empty()) location += "?" + req.raw_query;
      return Redirect(req.method == "GET" ? 301 : 307, std::move(location));
    }
  }
  return NotFound();
}

}  // namespace talerwerk::http
