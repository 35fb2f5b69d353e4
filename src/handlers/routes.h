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
//   ROUTE(HandlerMethod, pattern, methods...)

#include <vector>

#include "http/router.h"

#define TALERWERK_ROUTES(STATIC_FILES, ROUTE)                               \
  STATIC_FILES("/static/*filepath", "GET", "HEAD")                          \
  ROUTE(Health, "/healthz", "GET", "HEAD")                                  \
  ROUTE(ShowLogin, "/login", "GET")                                         \
  ROUTE(Login, "/login", "POST")                                            \
  ROUTE(ShowRegister, "/register", "GET")                                   \
  ROUTE(Register, "/register", "POST")                                      \
  ROUTE(Logout, "/logout", "POST")                                          \
  ROUTE(Dashboard, "/", "GET")                                              \
  ROUTE(DashboardDataAPI, "/api/dashboard-data", "GET")                     \
  ROUTE(ShowAccounts, "/accounts", "GET")                                   \
  ROUTE(CreateBankAccount, "/accounts/bank", "POST")                        \
  ROUTE(UpdateBankAccount, "/accounts/bank/:id/update", "POST")             \
  ROUTE(DeleteBankAccount, "/accounts/bank/:id", "DELETE")                  \
  ROUTE(CreateDepot, "/accounts/depot", "POST")                             \
  ROUTE(UpdateDepot, "/accounts/depot/:id/update", "POST")                  \
  ROUTE(DeleteDepot, "/accounts/depot/:id", "DELETE")                       \
  ROUTE(ShowCategories, "/categories", "GET")                               \
  ROUTE(CreateCategory, "/categories", "POST")                              \
  ROUTE(UpdateCategory, "/categories/:id/update", "POST")                   \
  ROUTE(DeleteCategory, "/categories/:id", "DELETE")                        \
  ROUTE(ShowTransactions, "/transactions", "GET")                           \
  ROUTE(CreateTransaction, "/transactions", "POST")                         \
  ROUTE(CreateRecurringTransaction, "/transactions/recurring", "POST")      \
  ROUTE(UpdateTransaction, "/transactions/:id/update", "POST")              \
  ROUTE(DeleteTransaction, "/transactions/:id", "DELETE")                   \
  ROUTE(UpdateRecurrenceRule, "/transactions/recurring/:id/update", "POST") \
  ROUTE(DeleteRecurrenceRule, "/transactions/recurring/:id", "DELETE")      \
  ROUTE(ToggleRecurrenceRule, "/transactions/recurring/:id/toggle", "POST")

namespace talerwerk {

class Handler;

// The table with every row bound to `handler`, which must outlive the router.
std::vector<http::Route> SystemRoutes(Handler& handler);

}  // namespace talerwerk
