#pragma once
// The router's own matching rules: exact, case-sensitive paths; ":name" takes
// one segment, "*name" the rest; a trailing-slash twin is redirected; every
// other request, an unrouted method on a known path included, is 404.
// Written by hand because these rules are the system's own.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request.h"
#include "http/response.h"

namespace talerwerk::http {

using HandlerFn = std::function<Response(const Request&)>;
// An answer a network thread may give at once, from memory; nothing to leave
// the request to the route's handler.
using InPlaceFn = std::function<std::optional<Response>(const Request&)>;

// Who may call a route. Every route names one: a route cannot forget its
// guard, because Route has no constructor without it.
enum class Auth {
  None,  // anyone: the sign-in pages, health, the static files
  Page,  // the signed-in user; else 303 to "/login?error=required"
  Json,  // the signed-in user; else 401 {"error":"Nicht angemeldet"}
};

// What else the route table says about a route; combined with `|`.
struct RouteOptions {
  // The user's due recurrence rules are booked before the handler reads
  // anything: the pages and documents that show transactions.
  bool books_due_rules = false;
  // The handler runs bcrypt: it waits on the server's small password pool,
  // so that cheap requests never queue behind it.
  bool hashes_passwords = false;
  // The body may be a file upload up to the server's body limit; every
  // other route takes forms of at most kFormBodyLimit.
  bool accepts_upload = false;
  // Answered on the network thread, without the hand-over to a worker and
  // back: only for handlers that touch no file, no lock and no database.
  bool runs_inline = false;
  // The handler answers with a streamed body (an export): it runs on the
  // small export pool, which bounds how many run at once.
  bool streams = false;
};

constexpr RouteOptions operator|(RouteOptions a, RouteOptions b) {
  return {a.books_due_rules || b.books_due_rules, a.hashes_passwords || b.hashes_passwords,
          a.accepts_upload || b.accepts_upload, a.runs_inline || b.runs_inline,
          a.streams || b.streams};
}

// The options the route table names.
inline constexpr RouteOptions Plain{};
inline constexpr RouteOptions BooksDueRules{.books_due_rules = true};
inline constexpr RouteOptions HashesPasswords{.hashes_passwords = true};
inline constexpr RouteOptions AcceptsUpload{.accepts_upload = true};
inline constexpr RouteOptions RunsInline{.runs_inline = true};
inline constexpr RouteOptions Streams{.streams = true};

struct Route {
  Route(std::vector<std::string> methods_, std::string pattern_, Auth auth_, HandlerFn handler_,
        RouteOptions options_ = Plain)
      : methods(std::move(methods_)),
        pattern(std::move(pattern_)),
        auth(auth_),
        handler(std::move(handler_)),
        options(options_) {}

  std::vector<std::string> methods;  // "GET", "HEAD", ...
  std::string pattern;               // "/transactions/:id", "/static/*filepath"
  Auth auth;
  // For a guarded route, the handler with its filters in front (handlers/route_filters.h).
  HandlerFn handler;
  RouteOptions options;
  InPlaceFn in_place;  // optional
};

class Router {
 public:
  explicit Router(std::vector<Route> routes);

  // Matches, fills req.params and calls the handler; never throws: a handler
  // that throws is reported in the log (standard error) and answered with 500 and an empty body.
  Response Dispatch(Request& req) const;

  // The route's in-place answer (InPlaceFn), for a route that has one and
  // an answer; nothing otherwise, also when it throws (logged).
  std::optional<Response> AnswerInPlace(Request& req) const;

  // The route Dispatch would call for this method and decoded path, or
  // null; the pointer lives as long as the router.
  const Route* Find(std::string_view method, std::string_view path) const;

 private:
  const Route* findRoute(std::string_view method, std::string_view path,
                         std::map<std::string, std::string, std::less<>>* params) const;

  std::vector<Route> routes_;
  // Each route's pattern split into its segments, views into routes_.
  std::vector<std::vector<std::string_view>> patterns_;
};

}  // namespace talerwerk::http
