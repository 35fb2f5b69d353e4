#pragma once
// Every route of the system, one line each: the Handler method (or the static
// files), the pattern and the methods. A new route is one line here.
//
// A table of macro rows, because the same rows are bound twice: main binds
// each name to the Handler's method of that name, while the router's unit
// test and its fuzz target bind it to a stand-in that names itself, and those
// must build without linking the handlers. The order is the router's on ties.
//
//   STATIC_FILES(pattern, methods...)  files under ./static
//   ROUTE(HandlerMethod, pattern, options, methods...)
//     options: Plain, HashesPasswords (runs bcrypt: the password pool),
//     AcceptsUpload (a file body up to the server's body limit),
//     RunsInline (never waits: answered on the network thread; the static
//     files are too)

#include <vector>

#include "http/router.h"

#define TALERWERK_ROUTES(STATIC_FILES, ROUTE)                                      \
  STATIC_FILES("/static/*filepath", "GET", "HEAD")                                 \
  ROUTE(Health, "/healthz", Plain, "GET", "HEAD")                                  \
  ROUTE(ShowLogin, "/login", RunsInline, "GET")                                    \
  ROUTE(Login, "/login", HashesPasswords, "POST")                                  \
  ROUTE(ShowRegister, "/register", RunsInline, "GET")                              \
  ROUTE(Register, "/register", HashesPasswords, "POST")                            \
  ROUTE(Logout, "/logout", Plain, "POST")                                          \
  ROUTE(Dashboard, "/", Plain, "GET")                                              \
  ROUTE(DashboardDataAPI, "/api/dashboard-data", Plain, "GET")                     \
  ROUTE(ShowAccounts, "/accounts", Plain, "GET")                                   \
  ROUTE(CreateBankAccount, "/accounts/bank", Plain, "POST")                        \
  ROUTE(UpdateBankAccount, "/accounts/bank/:id/update", Plain, "POST")             \
  ROUTE(DeleteBankAccount, "/accounts/bank/:id", Plain, "DELETE")                  \
  ROUTE(CreateDepot, "/accounts/depot", Plain, "POST")                             \
  ROUTE(UpdateDepot, "/accounts/depot/:id/update", Plain, "POST")                  \
  ROUTE(DeleteDepot, "/accounts/depot/:id", Plain, "DELETE")                       \
  ROUTE(ShowCategories, "/categories", Plain, "GET")                               \
  ROUTE(CreateCategory, "/categories", Plain, "POST")                              \
  ROUTE(UpdateCategory, "/categories/:id/update", Plain, "POST")                   \
  ROUTE(DeleteCategory, "/categories/:id", Plain, "DELETE")                        \
  ROUTE(ShowTransactions, "/transactions", Plain, "GET")                           \
  ROUTE(CreateTransaction, "/transactions", Plain, "POST")                         \
  ROUTE(CreateRecurringTransaction, "/transactions/recurring", Plain, "POST")      \
  ROUTE(ImportTransactions, "/transactions/import", AcceptsUpload, "POST")         \
  ROUTE(BulkTransactions, "/transactions/bulk", Plain, "POST")                     \
  ROUTE(UpdateTransaction, "/transactions/:id/update", Plain, "POST")              \
  ROUTE(DeleteTransaction, "/transactions/:id", Plain, "DELETE")                   \
  ROUTE(UpdateRecurrenceRule, "/transactions/recurring/:id/update", Plain, "POST") \
  ROUTE(DeleteRecurrenceRule, "/transactions/recurring/:id", Plain, "DELETE")      \
  ROUTE(ToggleRecurrenceRule, "/transactions/recurring/:id/toggle", Plain, "POST") \
  ROUTE(ShowProfile, "/profile", Plain, "GET")                                     \
  ROUTE(UpdateProfile, "/profile", Plain, "POST")                                  \
  ROUTE(ChangePassword, "/profile/password", HashesPasswords, "POST")              \
  ROUTE(ShowSettings, "/settings", Plain, "GET")                                   \
  ROUTE(ExportTransactionsCsv, "/settings/export/transactions.csv", Plain, "GET")  \
  ROUTE(ExportJson, "/settings/export.json", Plain, "GET")                         \
  ROUTE(DeleteAccount, "/settings/delete-account", HashesPasswords, "POST")        \
  ROUTE(ShowReports, "/reports", Plain, "GET")                                     \
  ROUTE(ReportsAPI, "/api/reports", Plain, "GET")

namespace talerwerk {

class Handler;

// The table with every row bound to `handler`, which must outlive the router.
std::vector<http::Route> SystemRoutes(Handler& handler);

}  // namespace talerwerk
