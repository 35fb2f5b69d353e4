#pragma once
// The system's route table (handlers/routes.h) with stand-in handlers made by
// `named` from each handler's name ("static" for the static files); shared by
// the router's unit test and its fuzz target, which link no handlers.

#include <functional>
#include <vector>

#include "handlers/routes.h"
#include "http/router.h"

namespace talerwerk::http {

inline std::vector<Route> NamedRoutes(const std::function<HandlerFn(const char*)>& named) {
#define STATIC_FILES(pattern, ...) Route({__VA_ARGS__}, pattern, Auth::None, named("static")),
#define ROUTE(area, method, pattern, auth, options, ...) \
  Route({__VA_ARGS__}, pattern, auth, named(#method), options),
  return {TALERWERK_ROUTES(STATIC_FILES, ROUTE)};
#undef ROUTE
#undef STATIC_FILES
}

}  // namespace talerwerk::http
