#include "handlers/routes.h"

#include "handlers/handler.h"
#include "http/static_files.h"

namespace talerwerk {

std::vector<http::Route> SystemRoutes(Handler& handler) {
  const auto bind = [h = &handler](http::Response (Handler::*method)(const http::Request&)) {
    return [h, method](const http::Request& req) { return (h->*method)(req); };
  };
#define STATIC_FILES(pattern, ...) \
  {{__VA_ARGS__}, pattern, http::StaticFiles("./static"), http::kRunsInline},
#define ROUTE(name, pattern, options, ...) \
  {{__VA_ARGS__}, pattern, bind(&Handler::name), http::k##options},
  return {TALERWERK_ROUTES(STATIC_FILES, ROUTE)};
#undef ROUTE
#undef STATIC_FILES
}

}  // namespace talerwerk
