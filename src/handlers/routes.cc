/*
 * Turns the table of macro rows into the vector of routes. Each ROUTE row calls the overload of
 * route that fits its method's signature: a method taking the signed-in user goes behind Guarded,
 * one taking only the request is called directly. Static assertions tie the row's auth to that
 * signature, so a row that contradicts its method does not compile.
 */
#include "handlers/routes.h"

#include "handlers/accounts.h"
#include "handlers/auth.h"
#include "handlers/categories.h"
#include "handlers/dashboard.h"
#include "handlers/health.h"
#include "handlers/profile.h"
#include "handlers/reports.h"
#include "handlers/route_filters.h"
#include "handlers/settings.h"
#include "handlers/transactions.h"
#include "handlers/transactions_import.h"
#include "handlers/transfers.h"
#include "handlers/two_factor.h"
#include "http/static_files.h"

namespace talerwerk {
namespace {

using http::AcceptsUpload, http::BooksDueRules, http::HashesPasswords, http::Plain,
    http::RunsInline, http::Streams;
using http::Auth;

// A row whose method takes the signed-in user: it must be guarded, and the
// guard runs in front of it.
template <Auth A, http::RouteOptions O, class H>
http::Route route(std::vector<std::string> methods, std::string pattern, H& handler,
                  http::Response (H::*method)(const http::Request&, const session::SignedIn&),
                  const RouteFilters& filters) {
  static_assert(A != Auth::None, "a method of the signed-in user needs Auth::Page or Auth::Json");
  return {std::move(methods), std::move(pattern), A,
          Guarded(A, O, filters,
                  [&handler, method](const http::Request& req, const session::SignedIn& user) {
                    return (handler.*method)(req, user);
                  }),
          O};
}

// A row whose method serves anyone: Auth::None, and nothing booked for nobody.
template <Auth A, http::RouteOptions O, class H>
http::Route route(std::vector<std::string> methods, std::string pattern, H& handler,
                  http::Response (H::*method)(const http::Request&), const RouteFilters&) {
  static_assert(A == Auth::None, "a guarded route hands its method the signed-in user");
  static_assert(!O.books_due_rules, "booking needs a signed-in user");
  return {std::move(methods), std::move(pattern), A,
          [&handler, method](const http::Request& req) { return (handler.*method)(req); }, O};
}

// Anyone's; the kept files are answered in place, the others on a worker.
http::Route staticFiles(std::vector<std::string> methods, std::string pattern) {
  auto files = http::StaticFiles("./static");
  http::Route route(std::move(methods), std::move(pattern), Auth::None, std::move(files.handler));
  route.in_place = std::move(files.in_place);
  return route;
}

}  // namespace

std::vector<http::Route> SystemRoutes(const SystemHandlers& handlers, const RouteFilters& filters) {
// The trailing comma in both macros separates the rows inside the braces of the return. The
// methods come as the variadic rest, so "GET", "HEAD" gives a vector of two.
#define STATIC_FILES(pattern, ...) staticFiles({__VA_ARGS__}, pattern),
// area is used twice: for Reports, handlers.Reports picks the object and
// &ReportsHandler::ShowReports the method, so the SystemHandlers field and the class must follow
// the area's name. auth and options become template arguments, which lets the static assertions
// read them.
#define ROUTE(area, method, pattern, auth, options, ...) \
  route<auth, options>({__VA_ARGS__}, pattern, handlers.area, &area##Handler::method, filters),
  return {TALERWERK_ROUTES(STATIC_FILES, ROUTE)};
#undef ROUTE
#undef STATIC_FILES
}

}  // namespace talerwerk
