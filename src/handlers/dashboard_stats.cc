/*
 * Computes one user's dashboard figures. ReadDashboard leads: in one read transaction it reads the
 * user's change counter, checks whether stored interim results are old and, if they are not, has
 * GenerateDashboardData assemble everything. If they are old, it leaves the read, renews them in
 * Writes and reads a second time. WindowPlan turns all months, days and weeks into one flat list
 * of sum queries and later picks the answers out by position, so the order of filling and of
 * reading must match. Results kept in memory are used only under the counter value they were
 * computed for.
 */
#include "handlers/dashboard_stats.h"

#include "database/budgets.h"
#include "database/category_window.h"
#include "database/change_counters.h"
#include "handlers/settled_balances.h"

#include "database/current_balances.h"
#include "database/dashboard_queries.h"
#include "database/records.h"

namespace talerwerk {
namespace dashboard {
namespace {

// Income goes before expenses; Monthly, Trend and Weekly rely on this as f[0] and f[1].
void addWindow(SumPlan& plan, const Time& start, const Time& end) {
  const std::string from = FormatStored(start), to = FormatStored(end);
  plan.push_back({SumQuery::Kind::Income, from, to});
  plan.push_back({SumQuery::Kind::Expenses, from, to});
}

// Has to follow addWindow for the same window, so that the balance lands at f[2].
void addBalance(SumPlan& plan, const Time& at) {
  plan.push_back({SumQuery::Kind::Balance, "", FormatStored(at)});
}

}  // namespace

// Lays the queries out as all months, then all days, then all weeks, with three entries for a
// month or day and two for a week. Say there are 6 months, 30 days and 4 weeks: days start at 18,
// weeks at 18 + 90 = 108, and the plan has 116 entries.
WindowPlan::WindowPlan(const Time& now)
    : months_(MonthWindows(now)), days_(DayWindows(now)), weeks_(WeekWindows(now)) {
  plan_.reserve(3 * months_.size() + 3 * days_.size() + 2 * weeks_.size());
  for (const MonthWindow& m : months_) {
    addWindow(plan_, m.Start, m.End);
    addBalance(plan_, m.End);
  }
  // Taken before the first day is added, so it is the index of the first day's income.
  days_at_ = plan_.size();
  for (const DayWindow& d : days_) {
    addWindow(plan_, d.Start, d.End);
    addBalance(plan_, d.End);
  }
  weeks_at_ = plan_.size();
  // Weeks get no balance query, which is why Weekly steps by two.
  for (const WeekWindow& w : weeks_) addWindow(plan_, w.Start, w.End);
}

// The figures must be the answers to Plan() of this same object, one per query and in its order.
// The third month, i = 2, starts at figures[6].
std::vector<MonthlyStats> WindowPlan::Monthly(const std::vector<double>& figures) const {
  std::vector<MonthlyStats> rows;
  rows.reserve(months_.size());
  for (size_t i = 0; i < months_.size(); ++i) {
    const double* f = &figures[3 * i];
    // Expenses are taken as positive sums, so the net change is a subtraction: 3000 in and 2200
    // out give 800.
    rows.push_back({.Month = months_[i].Label,
                    .Income = f[0],
                    .Expenses = f[1],
                    .NetChange = f[0] - f[1],
                    .Balance = f[2]});
  }
  return rows;
}

// Skips the months by days_at_; with 6 months, day i = 1 starts at 18 + 3 = 21.
std::vector<TransactionTrend> WindowPlan::Trend(const std::vector<double>& figures) const {
  std::vector<TransactionTrend> rows;
  rows.reserve(days_.size());
  for (size_t i = 0; i < days_.size(); ++i) {
    const double* f = &figures[days_at_ + 3 * i];
    rows.push_back({.Date = days_[i].Start, .Income = f[0], .Expense = f[1], .Balance = f[2]});
  }
  return rows;
}

// Starts behind months and days and steps by two; an index with a step of three would mix up
// neighbouring weeks.
std::vector<WeeklyStats> WindowPlan::Weekly(const std::vector<double>& figures) const {
  std::vector<WeeklyStats> rows;
  rows.reserve(weeks_.size());
  for (size_t i = 0; i < weeks_.size(); ++i) {
    const double* f = &figures[weeks_at_ + 2 * i];
    rows.push_back({.Week = weeks_[i].Label,
                    .Income = f[0],
                    .Expenses = f[1],
                    .NetChange = f[0] - f[1],
                    .StartDate = weeks_[i].Start,
                    .EndDate = weeks_[i].End});
  }
  return rows;
}

// An empty runner means the balances are read from the database directly; a given one may answer
// from kept results. Either way the same transaction is used, so accounts and balances fit
// together.
db::Result<AssetOverview> GenerateAssetOverview(db::ReadTxn& tx, uint64_t user_id, const Time& now,
                                                const BalanceRunner& balances) {
  auto accounts = db::ListOwned<BankAccount>(tx, user_id);
  if (!accounts) return std::unexpected(std::move(accounts.error()));
  auto current = balances ? balances(tx, user_id, now) : db::ReadCurrentBalances(tx, user_id, now);
  if (!current) return std::unexpected(std::move(current.error()));
  AssetOverview overview;
  for (const BankAccount& a : *accounts) {
    const auto found = current->find(a.ID);
    // An account missing from the map shows its stored balance, and that value also goes into the
    // total.
    const double balance = found == current->end() ? a.Balance : found->second;
    overview.BankAccounts.push_back({a.ID, a.Name, a.Bank, a.AccountType, a.Balance, balance});
    overview.TotalBankBalance += balance;
  }
  auto depots = db::ListOwned<Depot>(tx, user_id);
  if (!depots) return std::unexpected(std::move(depots.error()));
  for (const Depot& d : *depots) {
    overview.Depots.push_back({d.ID, d.Name, d.Broker, d.TotalValue});
    overview.TotalDepotValue += d.TotalValue;
  }
  overview.TotalAssets = overview.TotalBankBalance + overview.TotalDepotValue;
  return overview;
}

db::Result<std::vector<CategoryStats>> GenerateCategoryStats(db::ReadTxn& tx, uint64_t user_id,
                                                             const Time& now) {
  auto totals = db::ExpensesByCategory(tx, user_id, CategorySince(now));
  if (!totals) return std::unexpected(std::move(totals.error()));
  std::vector<CategoryStats> rows;
  rows.reserve(totals->size());
  for (db::CategoryTotal& t : *totals) {
    // Expenses without a category form a row of their own under ID 0.
    rows.push_back({.CategoryID = t.CategoryID.value_or(0),
                    .CategoryName = std::move(t.CategoryName).value_or("Ohne Kategorie"),
                    .TotalAmount = t.TotalAmount,
                    .Count = t.Count});
  }
  // The shares need the full total, hence a second pass. Rows of 30 and 90 add up to 120 and get
  // 25 and 75 percent. The test for a positive total keeps out a division by zero.
  double total = 0;
  for (const CategoryStats& row : rows) total += row.TotalAmount;
  for (CategoryStats& row : rows) row.Percentage = total > 0 ? row.TotalAmount / total * 100 : 0;
  return rows;
}

db::Result<std::vector<TransactionView>> GetRecentTransactions(db::ReadTxn& tx, uint64_t user_id) {
  // id DESC settles rows of the same date and creation time, newest written
  // first; a row without a creation time comes last on every engine.
  auto rows = db::ListOwned<Transaction>(
      tx, user_id, "ORDER BY date DESC, created_at DESC NULLS LAST, id DESC LIMIT 10");
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<TransactionView> views;
  views.reserve(rows->size());
  // Category and account start out empty; the two loaders below fill them in for the whole list at
  // once.
  for (Transaction& t : *rows) views.push_back({std::move(t), {}, {}});
  if (auto loaded = db::LoadCategories(tx, user_id, views); !loaded) {
    return std::unexpected(std::move(loaded.error()));
  }
  if (auto loaded = db::LoadBankAccounts(tx, user_id, views); !loaded) {
    return std::unexpected(std::move(loaded.error()));
  }
  return views;
}

// All parts are read through the one transaction passed in, so they describe the same state. The
// first part that fails ends the run, and no half-filled data is returned.
db::Result<DashboardData> GenerateDashboardData(db::ReadTxn& tx, uint64_t user_id, const Time& now,
                                                const SumRunner& sums, const KeptRunners& kept) {
  // Read first, so a missing user ends the run before the costly sums.
  auto user = db::FindUser(tx, user_id);
  if (!user) return std::unexpected(std::move(user.error()));
  DashboardData data;
  data.UserName = std::move(user->Name);

  auto overview = GenerateAssetOverview(tx, user_id, now, kept.balances);
  if (!overview) return std::unexpected(std::move(overview.error()));
  data.AssetOverview = std::move(*overview);

  // One "now" and one read of the rows for the months, days and weeks alike.
  const WindowPlan windows(now);
  // Asked once and then cut up three times. The vector is only meaningful together with this
  // windows object.
  const std::vector<double> figures = sums(tx, user_id, windows.Plan());
  data.MonthlyStats = windows.Monthly(figures);

  auto category_stats =
      kept.categories ? kept.categories(tx, user_id, now) : GenerateCategoryStats(tx, user_id, now);
  if (!category_stats) return std::unexpected(std::move(category_stats.error()));
  data.CategoryStats = std::move(*category_stats);

  data.TransactionTrend = windows.Trend(figures);

  auto recent_transactions = GetRecentTransactions(tx, user_id);
  if (!recent_transactions) return std::unexpected(std::move(recent_transactions.error()));
  data.RecentTransactions = std::move(*recent_transactions);

  data.WeeklyStats = windows.Weekly(figures);

  const auto [month_start, next_month] = LocalMonthOf(now);
  auto budgets = db::BudgetStatuses(tx, user_id, month_start, next_month);
  if (!budgets) return std::unexpected(std::move(budgets.error()));
  OrderByShareSpent(*budgets);
  data.Budgets = std::move(*budgets);
  return data;
}

namespace {

// Which kept rows a snapshot found old: they are kept again in a Write
// before the figures are read. A failed check costs the read time, never a
// figure.
struct OldKeptRows {
  // Both false means there is nothing to renew, which is also the state when no check has run.
  bool balances = false;
  bool sums = false;
};

OldKeptRows checkKeptRows(db::ReadTxn& tx, uint64_t user_id, const Time& now,
                          const std::string& through) {
  const auto balances = db::SettledBalancesAreOld(tx, user_id, now);
  const auto sums = db::DashboardSumsAreOld(tx, user_id, through);
  // An error counts as not old, so a failed check does not set off a Write.
  return {balances && *balances, sums && *sums};
}

// Each kind is renewed in a Write of its own, so one can fail without the other. The results are
// dropped because the figures are read afterwards in either case.
void keepAgain(db::Database& db, uint64_t user_id, const Time& now, const std::string& through,
               const OldKeptRows& old) {
  if (old.balances) {
    (void)db.Write([&](db::WriteTxn& tx) { return db::KeepSettledBalances(tx, user_id, now); });
  }
  if (old.sums) {
    // Built from the same "now" as the later read, so the plan kept here has the same windows as
    // the one GenerateDashboardData asks for.
    const WindowPlan windows(now);
    (void)db.Write([&](db::WriteTxn& tx) {
      return db::KeepDashboardSums(tx, user_id, windows.Plan(), through);
    });
  }
}

}  // namespace

// Answers either an error or a result whose data is set. With a lookup, the caller can supply
// finished data for the counter just read, which spares the checks and the computing.
db::Result<DashboardRead> ReadDashboard(db::Database& db, uint64_t user_id, const Time& now,
                                        KeptReads* kept, const KeptLookup& lookup) {
  // Computed once, so that checking and renewing speak of the same point in time.
  const std::string through = FormatStored(KeptSumsThrough(now));
  // The two runners below capture this by reference and see the value set inside the read, so they
  // may run only after the counter has been read.
  uint64_t generation = 0;  // the user's change counter in the snapshot
  const auto categories = [&](db::ReadTxn& tx, uint64_t user,
                              const Time& at) -> db::Result<std::vector<CategoryStats>> {
    const Time since = CategorySince(at);
    // An unchanged counter is not enough, because the period's start moves on with time. If it
    // went from 1 to 2 March, the kept figures still hold only when no expense lies between the
    // two starts.
    if (auto found = kept->categories.Find(user, generation)) {
      // A failed check computes afresh.
      auto moved = db::ExpensesBetweenStarts(tx, user, found->since, since);
      if (moved && !*moved) return std::move(found->stats);
    }
    auto stats = GenerateCategoryStats(tx, user, at);
    // Only a success is kept, together with its start, which the next call compares with its own.
    if (stats) kept->categories.Keep(user, generation, {since, *stats});
    return stats;
  };
  const auto balances = [&](db::ReadTxn& tx, uint64_t user, const Time& at) {
    return ReadCurrentBalancesKept(tx, user, at, kept->balances, generation);
  };
  // One snapshot for the counter, the checks and every figure. When the
  // checks find kept rows old, they are kept again first and a second
  // snapshot reads the figures (without checking again: what a Write just
  // kept is young).
  for (bool check = true;; check = false) {
    OldKeptRows old;
    auto read = db.Read([&](db::ReadTxn& tx) -> db::Result<DashboardRead> {
      DashboardRead out;
      // Nothing kept is used or kept when the counter cannot be read.
      const auto counter = db::ReadCounter(tx, db::UserChangesCounter(user_id));
      if (counter) {
        generation = *counter;
        out.generation = *counter;
        // Asked again in the second pass with the counter of that snapshot, which may have moved
        // in between.
        if (lookup) out.data = lookup(*counter);
        if (out.data) return out;
      }
      if (check) {
        old = checkKeptRows(tx, user_id, now, through);
        // Leaves without data, which is the sign to renew the rows outside this read.
        if (old.balances || old.sums) {
          // Nothing is kept for a user whose row is gone.
          auto user = db::FindUser(tx, user_id);
          if (!user) return std::unexpected(std::move(user.error()));
          return out;
        }
      }
      // The runners dereference kept and use the counter, so they are passed only when both are
      // there. Otherwise everything is computed from the database.
      auto data = GenerateDashboardData(
          tx, user_id, now, db::SumsByScan,
          kept && counter ? KeptRunners{categories, balances} : KeptRunners{});
      if (!data) return std::unexpected(std::move(data.error()));
      out.data = std::make_shared<const DashboardData>(std::move(*data));
      return out;
    });
    // An error or finished data ends the loop. Only old rows get past this line, and by then the
    // read transaction is over, so the Writes do not run inside it.
    if (!read || read->data) return read;
    keepAgain(db, user_id, now, through, old);
  }
}

db::Result<DashboardData> GenerateDashboardData(db::Database& db, uint64_t user_id, const Time& now,
                                                KeptReads* kept) {
  auto read = ReadDashboard(db, user_id, now, kept);
  if (!read) return std::unexpected(std::move(read.error()));
  // The pointer may be followed unchecked because a successful ReadDashboard has its data set. The
  // caller gets a copy, as the shared object is const.
  return *read->data;
}

}  // namespace dashboard

}  // namespace talerwerk
