#pragma once
// The one request handler object: every route is a method of it.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/database.h"
#include "handlers/login_throttle.h"
#include "http/request.h"
#include "http/response.h"
#include "models/transaction_filter.h"
#include "models/year_report.h"
#include "session/session.h"

namespace talerwerk {

struct DashboardData;
struct AssetOverview;
struct MonthlyStats;
struct WeeklyStats;
struct CategoryStats;
struct TransactionTrend;

class Handler {
 public:
  Handler(std::shared_ptr<db::Database> db, session::Store store)
      : DB(std::move(db)), Store(std::move(store)) {}

  std::shared_ptr<db::Database> DB;
  session::Store Store;
  LoginThrottle Throttle;
  // recurrence.booking: rules book their dates before the pages that show
  // transactions read anything, and once at start.
  bool RecurrenceBooking = true;

  // Sign-in (unguarded).
  http::Response ShowLogin(const http::Request& req);
  http::Response Login(const http::Request& req);
  http::Response ShowRegister(const http::Request& req);
  http::Response Register(const http::Request& req);
  http::Response Logout(const http::Request& req);

  // Dashboard.
  http::Response Dashboard(const http::Request& req);
  http::Response DashboardDataAPI(const http::Request& req);

  // Accounts and depots.
  http::Response ShowAccounts(const http::Request& req);
  http::Response CreateBankAccount(const http::Request& req);
  http::Response UpdateBankAccount(const http::Request& req);
  http::Response DeleteBankAccount(const http::Request& req);
  http::Response CreateDepot(const http::Request& req);
  http::Response UpdateDepot(const http::Request& req);
  http::Response DeleteDepot(const http::Request& req);

  // Categories.
  http::Response ShowCategories(const http::Request& req);
  http::Response CreateCategory(const http::Request& req);
  http::Response UpdateCategory(const http::Request& req);
  http::Response DeleteCategory(const http::Request& req);

  // Transactions and recurrence rules.
  http::Response ShowTransactions(const http::Request& req);
  http::Response CreateTransaction(const http::Request& req);
  http::Response UpdateTransaction(const http::Request& req);
  http::Response DeleteTransaction(const http::Request& req);
  // The selected rows categorised or deleted, in one transaction.
  http::Response BulkTransactions(const http::Request& req);
  http::Response CreateRecurringTransaction(const http::Request& req);
  http::Response UpdateRecurrenceRule(const http::Request& req);
  http::Response DeleteRecurrenceRule(const http::Request& req);
  http::Response ToggleRecurrenceRule(const http::Request& req);
  // A bank statement file (multipart, up to the 8 MiB body limit) booked into an account.
  http::Response ImportTransactions(const http::Request& req);

  // Profile, settings and the data export.
  http::Response ShowProfile(const http::Request& req);
  http::Response UpdateProfile(const http::Request& req);
  http::Response ChangePassword(const http::Request& req);
  http::Response ShowSettings(const http::Request& req);
  http::Response ExportTransactionsCsv(const http::Request& req);
  http::Response ExportJson(const http::Request& req);
  http::Response DeleteAccount(const http::Request& req);

  // Reports of one year.
  http::Response ShowReports(const http::Request& req);
  http::Response ReportsAPI(const http::Request& req);

  // Health check for service managers and proxies (unguarded).
  http::Response Health(const http::Request& req);
  // Books the user's due recurrence rules (nothing when booking is off). The
  // one call at the top of every handler whose page or document shows
  // transactions, before it reads anything.
  void bookDueRules(uint64_t user_id);
  // The same for every user: the run at start.
  void bookDueRulesOfAllUsers();
  // That run on a thread of its own, so the port opens meanwhile.
  [[nodiscard]] std::jthread startBookingRun();

  // Dashboard statistics for one user, computed afresh on every call.
  db::Result<DashboardData> generateDashboardData(uint64_t user_id);

 private:
  // The report of the year the query names (else the current one).
  db::Result<YearReport> yearReport(uint64_t user_id, std::string_view year_query);
};

// The list filter of the query, with category and account ids kept only
// when they name the user's rows.
TransactionFilter OwnedTransactionFilter(db::Executor& db, uint64_t user_id,
                                         const http::Fields& query);

// Builds the handler with the database handle and the cookie signing key.
std::unique_ptr<Handler> NewHandler(std::shared_ptr<db::Database> db, std::string signing_key);

}  // namespace talerwerk
