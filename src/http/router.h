#pragma once
// The router's own matching rules: exact, case-sensitive paths; ":name" takes
// one segment, "*name" the rest; a trailing-slash twin is redirected; every
// other request, an unrouted method on a known path included, is 404.
// Written by hand because these rules are the system's own.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "http/response.h"

namespace talerwerk::http {

using HandlerFn = std::function<Response(const Request&)>;

// What the server needs to know of a route before its handler runs.
struct RouteOptions {
  // The body may be a file upload up to the server's body limit; every
  // other route takes forms of at most kFormBodyLimit.
  bool accepts_upload = false;
  // The handler runs bcrypt: it waits on the server's small password pool,
  // so that cheap requests never queue behind it.
  bool hashes_passwords = false;
  // The handler never waits (no database, no lock, no bcrypt): the network
  // thread answers it at once, without the hand-over to a worker and back.
  bool runs_inline = false;
  // The handler answers with a streamed body (an export): it runs on the
  // small export pool, which bounds how many run at once.
  bool streams = false;
};

// The options the route table names.
inline constexpr RouteOptions kPlain{};
inline constexpr RouteOptions kHashesPasswords{.hashes_passwords = true};
inline constexpr RouteOptions kAcceptsUpload{.accepts_upload = true};
inline constexpr RouteOptions kRunsInline{.runs_inline = true};
inline constexpr RouteOptions kStreams{.streams = true};

struct Route {
  std::vector<std::string> methods;  // "GET", "HEAD", ...
  std::string pattern;               // "/transactions/:id", "/static/*filepath"
  HandlerFn handler;
  RouteOptions options = {};
};

class Router {
 public:
  explicit Router(std::vector<Route> routes);

  // Matches, fills req.params and calls the handler; never throws: a handler
  // that throws is reported in the log (standard error) and answered with 500 and an empty body.
  Response Dispatch(Request& req) const;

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
