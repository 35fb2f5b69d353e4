#pragma once
// The system's route table in the order main.cpp registers it, with stand-in
// handlers made by `named` from each handler's name; shared by the router's
// unit test and its fuzz target.

#include <functional>
#include <vector>

#include "http/router.h"

namespace talerwerk::http {

inline std::vector<Route> SystemRoutes(const std::function<HandlerFn(const char*)>& named) {
  return {
      {{"GET", "HEAD"}, "/static/*filepath", named("static")},
      {{"GET"}, "/login", named("ShowLogin")},
      {{"POST"}, "/login", named("Login")},
      {{"GET"}, "/register", named("ShowRegister")},
      {{"POST"}, "/register", named("Register")},
      {{"POST"}, "/logout", named("Logout")},
      {{"GET"}, "/", named("Dashboard")},
      {{"GET"}, "/api/dashboard-data", named("DashboardDataAPI")},
      {{"GET"}, "/accounts", named("ShowAccounts")},
      {{"POST"}, "/accounts/bank", named("CreateBankAccount")},
      {{"POST"}, "/accounts/depot", named("CreateDepot")},
      {{"GET"}, "/transactions", named("ShowTransactions")},
      {{"POST"}, "/transactions", named("CreateTransaction")},
      {{"POST"}, "/transactions/recurring", named("CreateRecurringTransaction")},
      {{"POST"}, "/transactions/import", named("ImportTransactions")},
      {{"DELETE"}, "/transactions/:id", named("DeleteTransaction")},
      {{"POST"}, "/transactions/recurring/:id/toggle", named("ToggleRecurrenceRule")},
  };
}

}  // namespace talerwerk::http
