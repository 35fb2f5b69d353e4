#pragma once
// Every route of the system, one line each: the area's handler and its
// method (or the static files), the pattern, who may call it, its options
// and its methods. A new route is one line here.
//
// A table of macro rows, because the same rows are bound twice: main binds
// each row to the method of that area's handler, while the router's unit
// test and its fuzz target bind it to a stand-in that names itself, and those
// must build without linking the handlers. The order is the router's on ties.
//
//   STATIC_FILES(pattern, methods...)  files under ./static, for anyone: the
//     small ones kept in memory and answered by the network threads
//   ROUTE(Area, Method, pattern, auth, options, methods...)
//     auth: Auth::None (anyone), Auth::Page (signed in, else to the login
//       page), Auth::Json (signed in, else 401 JSON); a guarded method takes
//       the signed-in user, an unguarded one does not (checked when bound)
//     options, combined with |: Plain; BooksDueRules (the user's due rules
//       are booked first); HashesPasswords (runs bcrypt: the password pool);
//       AcceptsUpload (a file body up to the server's body limit);
//       Streams (a body sent as it is made: the small export pool);
//       RunsInline (answered on the network thread: touches no file, no
//       lock, no database)

#include <vector>

#include "http/router.h"

// clang-format off
#define TALERWERK_ROUTES(STATIC_FILES, ROUTE)                                                                                       \
  STATIC_FILES("/static/*filepath", "GET", "HEAD")                                                                                  \
  ROUTE(Health,       Health,                     "/healthz",                           Auth::None, Plain,           "GET", "HEAD") \
  ROUTE(Auth,         ShowLogin,                  "/login",                             Auth::None, RunsInline,      "GET")         \
  ROUTE(Auth,         Login,                      "/login",                             Auth::None, HashesPasswords, "POST")        \
  ROUTE(Auth,         ShowTotpLogin,              "/login/totp",                        Auth::None, Plain,           "GET")         \
  ROUTE(Auth,         TotpLogin,                  "/login/totp",                        Auth::None, Plain,           "POST")        \
  ROUTE(Auth,         ShowRegister,               "/register",                          Auth::None, RunsInline,      "GET")         \
  ROUTE(Auth,         Register,                   "/register",                          Auth::None, HashesPasswords, "POST")        \
  ROUTE(Auth,         Logout,                     "/logout",                            Auth::None, Plain,           "POST")        \
  ROUTE(Dashboard,    Dashboard,                  "/",                                  Auth::Page, BooksDueRules,   "GET")         \
  ROUTE(Dashboard,    DashboardDataAPI,           "/api/dashboard-data",                Auth::Json, BooksDueRules,   "GET")         \
  ROUTE(Accounts,     ShowAccounts,               "/accounts",                          Auth::Page, Plain,           "GET")         \
  ROUTE(Accounts,     CreateBankAccount,          "/accounts/bank",                     Auth::Page, Plain,           "POST")        \
  ROUTE(Accounts,     UpdateBankAccount,          "/accounts/bank/:id/update",          Auth::Page, Plain,           "POST")        \
  ROUTE(Accounts,     DeleteBankAccount,          "/accounts/bank/:id",                 Auth::Json, Plain,           "DELETE")      \
  ROUTE(Accounts,     CreateDepot,                "/accounts/depot",                    Auth::Page, Plain,           "POST")        \
  ROUTE(Accounts,     UpdateDepot,                "/accounts/depot/:id/update",         Auth::Page, Plain,           "POST")        \
  ROUTE(Accounts,     DeleteDepot,                "/accounts/depot/:id",                Auth::Json, Plain,           "DELETE")      \
  ROUTE(Categories,   ShowCategories,             "/categories",                        Auth::Page, Plain,           "GET")         \
  ROUTE(Categories,   CreateCategory,             "/categories",                        Auth::Page, Plain,           "POST")        \
  ROUTE(Categories,   UpdateCategory,             "/categories/:id/update",             Auth::Page, Plain,           "POST")        \
  ROUTE(Categories,   DeleteCategory,             "/categories/:id",                    Auth::Json, Plain,           "DELETE")      \
  ROUTE(Categories,   CreateCategoryRule,         "/categories/:id/rules",              Auth::Page, Plain,           "POST")        \
  ROUTE(Categories,   DeleteCategoryRule,         "/categories/rules/:id",              Auth::Json, Plain,           "DELETE")      \
  ROUTE(Categories,   ApplyCategoryRules,         "/categories/apply-rules",            Auth::Page, Plain,           "POST")        \
  ROUTE(Transactions, ShowTransactions,           "/transactions",                      Auth::Page, BooksDueRules,   "GET")         \
  ROUTE(Transactions, CreateTransaction,          "/transactions",                      Auth::Page, Plain,           "POST")        \
  ROUTE(Transactions, CreateRecurringTransaction, "/transactions/recurring",            Auth::Page, Plain,           "POST")        \
  ROUTE(Import,       ImportTransactions,         "/transactions/import",               Auth::Page, AcceptsUpload,   "POST")        \
  ROUTE(Transactions, BulkTransactions,           "/transactions/bulk",                 Auth::Page, Plain,           "POST")        \
  ROUTE(Transactions, UpdateTransaction,          "/transactions/:id/update",           Auth::Page, Plain,           "POST")        \
  ROUTE(Transactions, DeleteTransaction,          "/transactions/:id",                  Auth::Json, Plain,           "DELETE")      \
  ROUTE(Transactions, UpdateRecurrenceRule,       "/transactions/recurring/:id/update", Auth::Page, Plain,           "POST")        \
  ROUTE(Transactions, DeleteRecurrenceRule,       "/transactions/recurring/:id",        Auth::Json, Plain,           "DELETE")      \
  ROUTE(Transactions, ToggleRecurrenceRule,       "/transactions/recurring/:id/toggle", Auth::Json, Plain,           "POST")        \
  ROUTE(Transfers,    CreateTransfer,             "/transfers",                         Auth::Page, Plain,           "POST")        \
  ROUTE(Transfers,    UpdateTransfer,             "/transfers/:id/update",              Auth::Page, Plain,           "POST")        \
  ROUTE(Transfers,    DeleteTransfer,             "/transfers/:id",                     Auth::Json, Plain,           "DELETE")      \
  ROUTE(Profile,      ShowProfile,                "/profile",                           Auth::Page, Plain,           "GET")         \
  ROUTE(Profile,      UpdateProfile,              "/profile",                           Auth::Page, Plain,           "POST")        \
  ROUTE(Profile,      ChangePassword,             "/profile/password",                  Auth::Page, HashesPasswords, "POST")        \
  ROUTE(Profile,      EndSession,                 "/profile/sessions/:id/delete",       Auth::Page, Plain,           "POST")        \
  ROUTE(Profile,      EndOtherSessions,           "/profile/sessions/delete-others",    Auth::Page, Plain,           "POST")        \
  ROUTE(TwoFactor,    ShowTotpSetup,              "/profile/totp",                      Auth::Page, Plain,           "GET")         \
  ROUTE(TwoFactor,    EnableTotp,                 "/profile/totp",                      Auth::Page, Plain,           "POST")        \
  ROUTE(TwoFactor,    DisableTotp,                "/profile/totp/disable",              Auth::Page, HashesPasswords, "POST")        \
  ROUTE(Settings,     ShowSettings,               "/settings",                          Auth::Page, Plain,           "GET")         \
  ROUTE(Settings,     ExportTransactionsCsv,      "/settings/export/transactions.csv",  Auth::Page, BooksDueRules | Streams, "GET")         \
  ROUTE(Settings,     ExportJson,                 "/settings/export.json",              Auth::Page, BooksDueRules | Streams, "GET")         \
  ROUTE(Settings,     DeleteAccount,              "/settings/delete-account",           Auth::Page, HashesPasswords, "POST")        \
  ROUTE(Reports,      ShowReports,                "/reports",                           Auth::Page, BooksDueRules,   "GET")         \
  ROUTE(Reports,      ReportsAPI,                 "/api/reports",                       Auth::Json, BooksDueRules,   "GET")
// clang-format on

namespace talerwerk {

class HealthHandler;
class AuthHandler;
class DashboardHandler;
class AccountsHandler;
class CategoriesHandler;
class TransactionsHandler;
class TransfersHandler;
class ImportHandler;
class ProfileHandler;
class TwoFactorHandler;
class SettingsHandler;
class ReportsHandler;
struct RouteFilters;

// The handler of each area the table names; each must outlive the router.
struct SystemHandlers {
  HealthHandler& Health;
  AuthHandler& Auth;
  DashboardHandler& Dashboard;
  AccountsHandler& Accounts;
  CategoriesHandler& Categories;
  TransactionsHandler& Transactions;
  TransfersHandler& Transfers;
  ImportHandler& Import;
  ProfileHandler& Profile;
  TwoFactorHandler& TwoFactor;
  SettingsHandler& Settings;
  ReportsHandler& Reports;
};

// The table with every row bound to its area's handler behind the row's
// filters; `filters` must outlive the router too.
std::vector<http::Route> SystemRoutes(const SystemHandlers& handlers, const RouteFilters& filters);

}  // namespace talerwerk
