#pragma once
// The router's own matching rules: exact, case-sensitive paths; ":name" takes
// one segment, "*name" the rest; a trailing-slash twin is redirected; every
// other request, an unrouted method on a known path included, is 404.
// Written by hand because these rules are the system's own.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "http/response.h"

namespace talerwerk::http {

using HandlerFn = std::function<Response(const Request&)>;

struct Route {
  std::vector<std::string> methods;  // "GET", "HEAD", ...
  std::string pattern;               // "/transactions/:id", "/static/*filepath"
  HandlerFn handler;
};

class Router {
 public:
  explicit Router(std::vector<Route> routes);

  // Matches, fills req.params and calls the handler; never throws: a handler
  // that throws is reported in the log (standard error) and answered with 500 and an empty body.
  Response Dispatch(Request& req) const;

 private:
  std::vector<Route> routes_;
};

}  // namespace talerwerk::http
