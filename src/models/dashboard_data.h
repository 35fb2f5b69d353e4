#pragma once
// The dashboard's figures for one user: plain values, built afresh on every
// request and owned by the caller.

#include <cstdint>
#include <string>
#include <vector>

#include "models/budget.h"
#include "models/records.h"
#include "models/time.h"

namespace talerwerk {

struct BankAccountSummary {
  uint64_t ID = 0;
  std::string Name;
  std::string Bank;
  std::string AccountType;
  double Balance = 0;         // as typed at the last save
  double CurrentBalance = 0;  // moved by the bookings since (models/balance_rule.h)
};

struct DepotSummary {
  uint64_t ID = 0;
  std::string Name;
  std::string Broker;
  double TotalValue = 0;
};

struct AssetOverview {
  double TotalBankBalance = 0;  // of the current balances
  double TotalDepotValue = 0;
  double TotalAssets = 0;
  std::vector<BankAccountSummary> BankAccounts;
  std::vector<DepotSummary> Depots;
};

struct MonthlyStats {
  std::string Month;  // "2025-03"
  double Income = 0;
  double Expenses = 0;
  double NetChange = 0;
  double Balance = 0;  // running balance at the month's last instant
};

struct WeeklyStats {
  std::string Week;  // "KW 11"
  double Income = 0;
  double Expenses = 0;
  double NetChange = 0;
  Time StartDate;  // Monday 00:00:00
  Time EndDate;    // Sunday 23:59:59
};

struct CategoryStats {
  uint64_t CategoryID = 0;  // 0: expenses without a category
  std::string CategoryName;
  double TotalAmount = 0;
  int64_t Count = 0;
  double Percentage = 0;
};

struct TransactionTrend {
  Time Date;  // the day at 00:00:00
  double Income = 0;
  double Expense = 0;
  double Balance = 0;  // running balance at the day's last instant
};

struct DashboardData {
  std::string UserName;
  talerwerk::AssetOverview AssetOverview;
  std::vector<talerwerk::MonthlyStats> MonthlyStats;          // 12, oldest first
  std::vector<talerwerk::WeeklyStats> WeeklyStats;            // 4, oldest first
  std::vector<talerwerk::CategoryStats> CategoryStats;        // largest total first
  std::vector<talerwerk::TransactionTrend> TransactionTrend;  // 30, oldest first
  std::vector<TransactionView> RecentTransactions;            // at most 10, newest first
  std::vector<BudgetStatus> Budgets;  // categories with a budget, highest share spent first
};

}  // namespace talerwerk
