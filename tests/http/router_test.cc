#include "http/router.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "log/log.h"
#include "system_routes.h"

namespace talerwerk::http {
namespace {

// Each handler answers 200 with its own name and the parameters it got.
HandlerFn named(std::string name) {
  // The name is captured by value because the handler outlives this call inside the route table.
  return [name](const Request& req) {
    std::string body = name;
    // For DELETE /transactions/7 this yields "DeleteTransaction id=7"; a route without parameters
    // yields the bare name.
    for (const auto& [key, value] : req.params) body += " " + key + "=" + value;
    return PlainText(200, body);
  };
}

// The system's route table, with stand-in handlers.
Router systemRouter() {
  // NamedRoutes calls the given function with each handler's name, so the methods and patterns
  // under test are the program's own and only the handlers are replaced.
  return Router(NamedRoutes(named));
}

struct RouteCase {
  std::string method;
  std::string path;
  std::string query;
  int status;
  std::string expected;  // handler body for 200, Location for redirects
};

TEST(Router, SystemRouteTable) {
  // Paths are given already decoded, as Dispatch expects them. A HEAD request is served only where
  // a route lists HEAD, so /static/ answers it but /login does not. A redirect to the twin path is
  // 301 for GET and 307 for other methods, because 307 obliges the client to repeat the method and
  // body. Without a matching twin for that method the answer is 404.
  const std::vector<RouteCase> cases = {
      // Every route reaches its handler.
      {"GET", "/static/js/dashboard-charts.js", "", 200, "static filepath=/js/dashboard-charts.js"},
      {"HEAD", "/static/js/dashboard-charts.js", "", 200,
       "static filepath=/js/dashboard-charts.js"},
      {"GET", "/static/", "", 200, "static filepath=/"},
      {"GET", "/static/a//b/", "", 200, "static filepath=/a//b/"},
      {"GET", "/static/../x", "", 200, "static filepath=/../x"},
      {"GET", "/login", "", 200, "ShowLogin"},
      {"POST", "/login", "", 200, "Login"},
      {"GET", "/register", "", 200, "ShowRegister"},
      {"POST", "/register", "", 200, "Register"},
      {"POST", "/logout", "", 200, "Logout"},
      {"GET", "/", "", 200, "Dashboard"},
      {"GET", "/api/dashboard-data", "", 200, "DashboardDataAPI"},
      {"GET", "/accounts", "", 200, "ShowAccounts"},
      {"POST", "/accounts/bank", "", 200, "CreateBankAccount"},
      {"POST", "/accounts/depot", "", 200, "CreateDepot"},
      {"GET", "/transactions", "", 200, "ShowTransactions"},
      {"POST", "/transactions", "", 200, "CreateTransaction"},
      {"POST", "/transactions/recurring", "", 200, "CreateRecurringTransaction"},
      {"DELETE", "/transactions/7", "", 200, "DeleteTransaction id=7"},
      {"DELETE", "/transactions/abc", "", 200, "DeleteTransaction id=abc"},
      {"POST", "/transfers", "", 200, "CreateTransfer"},
      {"POST", "/transfers/3/update", "", 200, "UpdateTransfer id=3"},
      {"DELETE", "/transfers/3", "", 200, "DeleteTransfer id=3"},
      // No DELETE route has the static path, so the parameter route takes it.
      {"DELETE", "/transactions/recurring", "", 200, "DeleteTransaction id=recurring"},
      {"POST", "/transactions/recurring/3/toggle", "", 200, "ToggleRecurrenceRule id=3"},
      {"POST", "/transactions/recurring/x/toggle", "", 200, "ToggleRecurrenceRule id=x"},
      {"POST", "/transactions/4/update", "", 200, "UpdateTransaction id=4"},
      {"POST", "/transactions/recurring/4/update", "", 200, "UpdateRecurrenceRule id=4"},
      {"DELETE", "/transactions/recurring/4", "", 200, "DeleteRecurrenceRule id=4"},
      {"GET", "/categories", "", 200, "ShowCategories"},
      {"POST", "/categories", "", 200, "CreateCategory"},
      {"POST", "/categories/2/update", "", 200, "UpdateCategory id=2"},
      {"DELETE", "/categories/2", "", 200, "DeleteCategory id=2"},
      {"POST", "/accounts/bank/2/update", "", 200, "UpdateBankAccount id=2"},
      {"DELETE", "/accounts/bank/2", "", 200, "DeleteBankAccount id=2"},
      {"POST", "/accounts/depot/2/update", "", 200, "UpdateDepot id=2"},
      {"DELETE", "/accounts/depot/2", "", 200, "DeleteDepot id=2"},
      {"GET", "/login", "error=invalid", 200, "ShowLogin"},
      {"GET", "/reports", "year=2025", 200, "ShowReports"},
      {"GET", "/api/reports", "", 200, "ReportsAPI"},
      {"GET", "/profile", "", 200, "ShowProfile"},
      {"POST", "/profile", "", 200, "UpdateProfile"},
      {"POST", "/profile/password", "", 200, "ChangePassword"},
      {"GET", "/settings", "", 200, "ShowSettings"},
      {"GET", "/settings/export/transactions.csv", "", 200, "ExportTransactionsCsv"},
      {"GET", "/settings/export.json", "", 200, "ExportJson"},
      {"POST", "/settings/delete-account", "", 200, "DeleteAccount"},
      // The path is matched decoded, so an encoded segment arrives decoded.
      {"DELETE", "/transactions/a b", "", 200, "DeleteTransaction id=a b"},

      // Unknown paths, other case, unrouted methods: 404, never 405.
      {"GET", "/reports/2026", "", 404, ""},
      {"DELETE", "/profile", "", 404, ""},
      {"GET", "/settings/delete-account", "", 404, ""},
      {"GET", "/categories/1", "", 404, ""},
      {"GET", "/LOGIN", "", 404, ""},
      {"GET", "/Static/x", "", 404, ""},
      {"GET", "/logout", "", 404, ""},
      {"HEAD", "/", "", 404, ""},
      {"HEAD", "/login", "", 404, ""},
      {"POST", "/", "", 404, ""},
      {"PUT", "/login", "", 404, ""},
      {"POST", "/static/x", "", 404, ""},
      {"GET", "/transactions/5", "", 404, ""},
      {"DELETE", "/transactions", "", 404, ""},
      {"DELETE", "/transactions/", "", 404, ""},
      {"DELETE", "/transactions/1/2", "", 404, ""},
      {"POST", "/transactions/recurring//toggle", "", 404, ""},
      {"GET", "/api/dashboard-data/x", "", 404, ""},
      {"GET", "/accountsx", "", 404, ""},
      {"GET", "", "", 404, ""},
      {"GET", "*", "", 404, ""},
      {"GET", "/accounts//", "", 404, ""},

      // Trailing-slash twins of a route of the same method.
      {"GET", "/accounts/", "", 301, "/accounts"},
      {"GET", "/login/", "error=invalid", 301, "/login?error=invalid"},
      {"POST", "/transactions/", "", 307, "/transactions"},
      {"POST", "/accounts/bank/", "", 307, "/accounts/bank"},
      {"DELETE", "/transactions/7/", "", 307, "/transactions/7"},
      {"POST", "/transactions/recurring/1/toggle/", "a=b", 307,
       "/transactions/recurring/1/toggle?a=b"},
      {"GET", "/static", "", 301, "/static/"},
      {"HEAD", "/static", "", 307, "/static/"},
      {"GET", "/api/dashboard-data/", "", 301, "/api/dashboard-data"},
      {"GET", "//", "", 301, "/"},
      // The twin must be routed for this very method.
      {"GET", "/logout/", "", 404, ""},
      {"POST", "/accounts/", "", 404, ""},
      // Decoded text goes back out encoded, so no CR/LF reaches the header.
      {"DELETE", "/transactions/a\r\nX: y/", "", 307, "/transactions/a%0D%0AX:%20y"},
  };
  // One router serves all rows; Dispatch leaves it unchanged, so the order of the rows does not
  // matter.
  const Router router = systemRouter();
  for (const auto& c : cases) {
    Request req;
    req.method = c.method;
    req.path = c.path;
    req.raw_query = c.query;
    const Response r = router.Dispatch(req);
    const std::string what = c.method + " " + c.path;
    // A wrong status ends the whole test here, since the checks below depend on which kind of
    // answer came back.
    ASSERT_EQ(r.status, c.status) << what;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.expected) << what;
    }
    if (c.status == 404) {
      EXPECT_EQ(r.body, "404 page not found") << what;
      ASSERT_NE(r.FindHeader("Content-Type"), nullptr);
      EXPECT_EQ(*r.FindHeader("Content-Type"), "text/plain");
    }
    if (c.status == 301 || c.status == 307) {
      ASSERT_NE(r.FindHeader("Location"), nullptr) << what;
      // The path is encoded again, while the query is appended as it came: /login/ with
      // error=invalid gives /login?error=invalid. A colon in the path stays as it is; space, CR
      // and LF become %20, %0D and %0A.
      EXPECT_EQ(*r.FindHeader("Location"), c.expected) << what;
    }
  }
}

// Only the sign-in pages (the code step after the password included),
// health and the static files serve anyone; the script's requests answer
// 401 JSON, every other guarded route redirects.
TEST(Router, EveryRouteButTheSignInPagesIsGuarded) {
  // These are handler names, not paths. A new route that should serve anyone has to be added here,
  // or the test expects a guard on it.
  const std::set<std::string> open = {"static", "Health",        "ShowLogin",
                                      "Login",  "ShowRegister",  "Register",
                                      "Logout", "ShowTotpLogin", "TotpLogin"};
  for (const Route& route : NamedRoutes(named)) {
    Request req;
    // Only the first method of a route is looked at, so every route must list at least one.
    req.method = route.methods.front();
    req.path = route.pattern;
    // The handler is called directly, without Dispatch, so params is empty and the body is exactly
    // the route's name.
    const std::string name = route.handler(req).body;
    // These are the requests that a script sends and whose answer it reads itself: a redirect to
    // the login page would be of no use to it, so they expect Auth::Json.
    const bool script = route.methods.front() == "DELETE" || route.pattern.starts_with("/api/") ||
                        route.pattern.ends_with("/toggle");
    // The open set is asked first, so an open route expects Auth::None even if its pattern also
    // looks like a script's.
    const Auth expected = open.contains(name) ? Auth::None : script ? Auth::Json : Auth::Page;
    EXPECT_EQ(route.auth, expected) << route.pattern << " " << name;
  }
}

TEST(Router, StaticSegmentWinsOverParameterWhateverTheOrder) {
  // The parameter route is registered before the static one on purpose: a router that took the
  // first match would answer "item id=new" for /items/new.
  const Router router({
      {{"GET"}, "/items/:id", Auth::None, named("item")},
      {{"GET"}, "/items/new", Auth::None, named("new")},
      {{"GET"}, "/items/*rest", Auth::None, named("rest")},
  });
  // A :id parameter spans one segment only, so /items/3/4 falls through to the wildcard, whose
  // value keeps its leading slash.
  for (const auto& [path, expected] : std::vector<std::pair<std::string, std::string>>{
           {"/items/new", "new"}, {"/items/3", "item id=3"}, {"/items/3/4", "rest rest=/3/4"}}) {
    Request req;
    req.method = "GET";
    req.path = path;
    EXPECT_EQ(router.Dispatch(req).body, expected) << path;
  }
}

TEST(Router, AThrowingHandlerAnswers500WithAnEmptyBody) {
  // The second handler throws an int, which a catch of std::exception alone would let through.
  const Router router({
      {{"GET"},
       "/boom",
       Auth::None,
       [](const Request&) -> Response { throw std::runtime_error("kaputt"); }},
      {{"GET"}, "/odd", Auth::None, [](const Request&) -> Response { throw 42; }},
  });
  for (const char* path : {"/boom", "/odd"}) {
    Request req;
    req.method = "GET";
    req.path = path;
    // Writes out log lines still waiting from earlier work, so that they do not land in the
    // captured text.
    FlushLog();
    testing::internal::CaptureStderr();
    const Response r = router.Dispatch(req);
    // Must come before the capture ends, or the line logged by Dispatch could still be waiting and
    // be missing from err.
    FlushLog();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
    // The client gets an empty body, so the log is where the failing path can be found.
    EXPECT_NE(err.find(path), std::string::npos) << err;
    // Only an exception object has a message to log; the thrown int has none, so for /odd the path
    // is all that is checked.
    if (std::string(path) == "/boom") {
      EXPECT_NE(err.find("kaputt"), std::string::npos) << err;
    }
  }
}

}  // namespace
}  // namespace talerwerk::http
