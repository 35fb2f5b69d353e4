#pragma once
// The dashboard statistics behind the dashboard page and its data, with "now"
// and the way the window sums are run passed in, so tests can fix the clock
// and check the one-scan sums against one statement per figure.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "database/current_balances.h"
#include "database/dashboard_queries.h"
#include "database/database.h"
#include "handlers/dashboard_windows.h"
#include "handlers/kept_per_user.h"
#include "models/dashboard_data.h"
#include "models/records.h"
#include "models/time.h"

namespace talerwerk::dashboard {

using db::SumPlan;
using db::SumQuery;

// Answers the figures of a plan in plan order (db::SumsByScan in the server).
using SumRunner =
    std::function<std::vector<double>(db::ReadTxn&, uint64_t user_id, const SumPlan&)>;
// Answer the expenses by category and the current balances where a caller
// keeps them between views (empty: GenerateCategoryStats and
// db::ReadCurrentBalances).
using CategoryRunner = std::function<db::Result<std::vector<CategoryStats>>(
    db::ReadTxn&, uint64_t user_id, const Time& now)>;
using BalanceRunner =
    std::function<db::Result<db::CurrentBalances>(db::ReadTxn&, uint64_t user_id, const Time& now)>;
struct KeptRunners {
  CategoryRunner categories;
  BalanceRunner balances;
};

// The windows of one computation and the plan of their 134 sums: per month
// income, expenses and balance; per day the same; per week income and expenses.
class WindowPlan {
 public:
  explicit WindowPlan(const Time& now);
  const SumPlan& Plan() const { return plan_; }

  std::vector<MonthlyStats> Monthly(const std::vector<double>& figures) const;
  std::vector<TransactionTrend> Trend(const std::vector<double>& figures) const;
  std::vector<WeeklyStats> Weekly(const std::vector<double>& figures) const;

 private:
  std::vector<MonthWindow> months_;
  std::vector<DayWindow> days_;
  std::vector<WeekWindow> weeks_;
  SumPlan plan_;
  size_t days_at_ = 0, weeks_at_ = 0;  // where the day and week sums begin in plan_
};

// Every figure for one user, in the order of the steps: the user row, the
// asset overview, the months, the categories, the trend, the recent
// transactions, the weeks. The first failing step's error is returned.
db::Result<DashboardData> GenerateDashboardData(db::ReadTxn& tx, uint64_t user_id, const Time& now,
                                                const SumRunner& sums,
                                                const KeptRunners& kept = {});
// The same in one snapshot of `db`, every figure of the same moment, with
// the one-scan sums. With `kept`, the expenses by category and the current
// balances come from there where they still hold (handlers/kept_per_user.h)
// and are kept there when read.
struct KeptReads {
  KeptCategories categories;
  KeptBalances balances;
};
db::Result<DashboardData> GenerateDashboardData(db::Database& db, uint64_t user_id, const Time& now,
                                                KeptReads* kept = nullptr);

// What ReadDashboard read: the user's change counter in the snapshot of the
// figures (none when it could not be read) and the figures.
struct DashboardRead {
  std::optional<uint64_t> generation;
  std::shared_ptr<const DashboardData> data;
};
// Figures a caller kept for a counter, or null.
using KeptLookup = std::function<std::shared_ptr<const DashboardData>(uint64_t generation)>;
// GenerateDashboardData in the same snapshot as the user's change counter
// and the checks of the kept balances and sums (kept again first when old):
// one snapshot in the common case. `lookup` is asked with the counter first;
// figures it answers are the answer, nothing else is read.
db::Result<DashboardRead> ReadDashboard(db::Database& db, uint64_t user_id, const Time& now,
                                        KeptReads* kept, const KeptLookup& lookup = {});

// The bank accounts with their current balances (database/current_balances.h)
// as of `now`, and the depots.
db::Result<AssetOverview> GenerateAssetOverview(db::ReadTxn& tx, uint64_t user_id, const Time& now,
                                                const BalanceRunner& balances = {});
db::Result<std::vector<CategoryStats>> GenerateCategoryStats(db::ReadTxn& tx, uint64_t user_id,
                                                             const Time& now);
db::Result<std::vector<TransactionView>> GetRecentTransactions(db::ReadTxn& tx, uint64_t user_id);

}  // namespace talerwerk::dashboard
