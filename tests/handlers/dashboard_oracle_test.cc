// The one-scan sums against the plain form of the statistics, one SQL
// statement per figure and window, on a few hundred mixed rows: several
// users, offsets and types, dates exactly on window bounds, dates stored as
// numbers, as a BLOB and in other readable text forms. Both must give the same
// DashboardData, every double bit for bit: on a file made by Connect, whose
// (user_id, date, ...) index sets the order SUM adds in, and on a table without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include "../database/temp_database.h"
#include "database/sqlite/sqlite_sum.h"
#include "handlers/dashboard_stats.h"

namespace talerwerk::dashboard {
namespace {

constexpr std::string_view kWindowSum =
    "SELECT COALESCE(SUM(amount), 0) FROM transactions "
    "WHERE user_id = ? AND type = ? AND date >= ? AND date <= ?";
constexpr std::string_view kBalanceSum =
    "SELECT COALESCE(SUM(CASE WHEN type = 'income' THEN amount ELSE -amount END), 0) "
    "FROM transactions WHERE user_id = ? AND date <= ?";

// The figures of a plan read in one snapshot of `db`.
std::vector<double> FiguresOf(db::Database& db, const dashboard::SumRunner& sums, uint64_t user_id,
                              const SumPlan& plan) {
  auto figures = db.Read(
      [&](db::ReadTxn& tx) -> db::Result<std::vector<double>> { return sums(tx, user_id, plan); });
  EXPECT_TRUE(figures.has_value());
  return figures.value_or(std::vector<double>{});
}

// The oracle: every figure its own statement; a failing statement counts 0.
std::vector<double> SumsByStatements(db::ReadTxn& tx, uint64_t user_id, const SumPlan& plan) {
  std::vector<double> figures;
  for (const SumQuery& q : plan) {
    double value = 0;
    auto read = [&](const db::Row& row) { value = row.Real(0); };
    db::Result<void> r;
    switch (q.kind) {
      case SumQuery::Kind::Income:
        r = tx.Query(kWindowSum, {user_id, "income", q.from, q.to}, read);
        break;
      case SumQuery::Kind::Expenses:
        r = tx.Query(kWindowSum, {user_id, "expense", q.from, q.to}, read);
        break;
      case SumQuery::Kind::Balance:
        r = tx.Query(kBalanceSum, {user_id, q.to}, read);
        break;
    }
    figures.push_back(r ? value : 0.0);
  }
  return figures;
}

uint64_t bitsOf(double d) {
  return std::bit_cast<uint64_t>(d);
}

void expectSameFigures(const std::vector<double>& scan, const std::vector<double>& oracle,
                       const SumPlan& plan) {
  ASSERT_EQ(scan.size(), oracle.size());
  for (size_t i = 0; i < scan.size(); ++i) {
    EXPECT_EQ(bitsOf(scan[i]), bitsOf(oracle[i]))
        << "figure " << i << " (" << plan[i].from << " .. " << plan[i].to << "): " << scan[i]
        << " vs " << oracle[i];
  }
}

void expectSameData(const DashboardData& a, const DashboardData& b) {
  EXPECT_EQ(a.UserName, b.UserName);
  EXPECT_EQ(bitsOf(a.AssetOverview.TotalAssets), bitsOf(b.AssetOverview.TotalAssets));
  ASSERT_EQ(a.MonthlyStats.size(), 12u);
  ASSERT_EQ(b.MonthlyStats.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    const auto &x = a.MonthlyStats[i], &y = b.MonthlyStats[i];
    EXPECT_EQ(x.Month, y.Month);
    EXPECT_EQ(bitsOf(x.Income), bitsOf(y.Income)) << x.Month;
    EXPECT_EQ(bitsOf(x.Expenses), bitsOf(y.Expenses)) << x.Month;
    EXPECT_EQ(bitsOf(x.NetChange), bitsOf(y.NetChange)) << x.Month;
    EXPECT_EQ(bitsOf(x.Balance), bitsOf(y.Balance)) << x.Month;
  }
  ASSERT_EQ(a.WeeklyStats.size(), 4u);
  ASSERT_EQ(b.WeeklyStats.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const auto &x = a.WeeklyStats[i], &y = b.WeeklyStats[i];
    EXPECT_EQ(x.Week, y.Week);
    EXPECT_EQ(bitsOf(x.Income), bitsOf(y.Income)) << x.Week;
    EXPECT_EQ(bitsOf(x.Expenses), bitsOf(y.Expenses)) << x.Week;
    EXPECT_EQ(bitsOf(x.NetChange), bitsOf(y.NetChange)) << x.Week;
    EXPECT_EQ(x.StartDate, y.StartDate);
    EXPECT_EQ(x.EndDate, y.EndDate);
  }
  ASSERT_EQ(a.TransactionTrend.size(), 30u);
  ASSERT_EQ(b.TransactionTrend.size(), 30u);
  for (size_t i = 0; i < 30; ++i) {
    const auto &x = a.TransactionTrend[i], &y = b.TransactionTrend[i];
    EXPECT_EQ(x.Date, y.Date);
    EXPECT_EQ(bitsOf(x.Income), bitsOf(y.Income)) << i;
    EXPECT_EQ(bitsOf(x.Expense), bitsOf(y.Expense)) << i;
    EXPECT_EQ(bitsOf(x.Balance), bitsOf(y.Balance)) << i;
  }
  ASSERT_EQ(a.CategoryStats.size(), b.CategoryStats.size());
  for (size_t i = 0; i < a.CategoryStats.size(); ++i) {
    EXPECT_EQ(a.CategoryStats[i].CategoryID, b.CategoryStats[i].CategoryID);
    EXPECT_EQ(bitsOf(a.CategoryStats[i].Percentage), bitsOf(b.CategoryStats[i].Percentage));
  }
  ASSERT_EQ(a.RecentTransactions.size(), b.RecentTransactions.size());
  for (size_t i = 0; i < a.RecentTransactions.size(); ++i) {
    EXPECT_EQ(a.RecentTransactions[i].row.ID, b.RecentTransactions[i].row.ID);
  }
}

// Rows of many kinds, drawn from a fixed seed so a failure repeats.
class Filler {
 public:
  Filler(db::Database& db, const Time& now, const SumPlan& plan)
      : db_(db), now_(now), plan_(plan) {}

  void Row(uint64_t user, const db::Value& amount, std::string_view type, const db::Value& date) {
    db::MustExec(db_,
                 "INSERT INTO transactions (user_id, category_id, amount, description, type, "
                 "date, is_recurring, created_at, updated_at) VALUES (?, ?, ?, 'x', ?, ?, 0, ?, ?)",
                 {user, category(), amount, type, date, FormatStored(now_), FormatStored(now_)});
  }

  void RandomRows(uint64_t user, int count) {
    static constexpr std::string_view kTypes[] = {"income",   "expense", "income", "expense",
                                                  "transfer", "Income",  ""};
    for (int n = 0; n < count; ++n) {
      Row(user, amount(), kTypes[pick(std::size(kTypes))], date());
    }
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  db::Value category() {
    const size_t c = pick(4);
    return c == 0 ? db::Value(nullptr) : db::Value(static_cast<int64_t>(c));
  }

  db::Value amount() {
    switch (pick(4)) {
      case 0:  // whole euros, stored as REAL by the column's affinity
        return static_cast<int64_t>(pick(500));
      case 1:
        return static_cast<double>(pick(100000)) / 100.0;
      case 2:
        return std::uniform_real_distribution<double>(-50, 5000)(rng_);
      default:
        return static_cast<double>(pick(10)) * 0.1;
    }
  }

  db::Value date() {
    // An instant from 400 days back to 20 days ahead of now.
    const int64_t span = 420LL * 86400;
    const Time t =
        now_.AddSeconds(-400LL * 86400 + static_cast<int64_t>(pick(static_cast<size_t>(span))));
    const CivilTime c = t.Civil();
    switch (pick(10)) {
      case 0:  // a day from a form: midnight UTC
        return FormatStored(Time::FromCivil({c.year, c.month, c.day}, 0));
      case 1:
        return FormatStored(t.InUtc());
      case 2:
        return FormatStored(Time::FromCivil(c, -5 * 3600));
      case 3: {  // exactly one of the window bounds
        const SumQuery& q = plan_[pick(plan_.size())];
        return pick(2) == 0 && !q.from.empty() ? q.from : q.to;
      }
      case 4: {  // the "T" form and the date alone, readable but not the stored form
        std::string text = FormatStored(t);
        text[10] = 'T';
        return pick(2) == 0 ? text : text.substr(0, 10);
      }
      case 5:
        return FormatStored(t.AddNanoseconds(static_cast<int64_t>(pick(1000000000))));
      default:
        return FormatStored(t);
    }
  }

  db::Database& db_;
  Time now_;
  const SumPlan& plan_;
  std::mt19937_64 rng_{20250314};
};

class DashboardOracle : public db::MigratedDatabase {
 protected:
  void SetUp() override {
    db::MigratedDatabase::SetUp();
    for (const char* name : {"Anna", "Ben", "Cem", "Dora"}) {
      db::MustExec(*db,
                   "INSERT INTO users (name, email, password_hash, created_at, updated_at) "
                   "VALUES (?, ?, 'x', '2025-01-01 00:00:00+00:00', '2025-01-01 00:00:00+00:00')",
                   {name, std::string(name) + "@example.com"});
    }
    for (const char* name : {"Miete", "Essen", "Gehalt"}) {
      db::MustExec(*db,
                   "INSERT INTO categories (user_id, name, created_at, updated_at) "
                   "VALUES (1, ?, '2025-01-01 00:00:00+00:00', '2025-01-01 00:00:00+00:00')",
                   {name});
    }
  }

  // Spans the spring clock change of 2025 in the daily rows and the autumn one
  // in the months.
  const Time now = Time::FromLocalCivil({2025, 4, 2, 15, 4, 5, 678901234});
  const WindowPlan windows{now};
};

TEST_F(DashboardOracle, OneScanGivesTheFiguresOfOneStatementPerFigure) {
  Filler fill(*db, now, windows.Plan());
  fill.RandomRows(1, 250);
  fill.RandomRows(2, 120);
  fill.RandomRows(3, 40);
  // Numbers sort before every text, a BLOB after every text.
  fill.Row(1, 10.0, "expense", int64_t{1743600000});
  fill.Row(1, 20.0, "income", 1743600000.5);
  fill.Row(2, 30.0, "transfer", int64_t{1743600000000});
  db::MustExec(*db,
               "INSERT INTO transactions (user_id, amount, description, type, date) "
               "VALUES (1, 40.0, 'blob', 'income', x'323032352d30342d3031')");
  // Texts that are not numbers stay TEXT in the REAL column; SUM reads their
  // prefix, and -amount turns them into integers.
  fill.Row(1, "12abc", "income", FormatStored(now));
  fill.Row(1, "1.5abc", "expense", FormatStored(now));
  fill.Row(1, "abc", "transfer", FormatStored(now));
  // Infinite amounts: a sum of +inf and -inf is NaN, which SQLite answers as NULL.
  fill.Row(4, std::numeric_limits<double>::infinity(), "income", FormatStored(now));
  fill.Row(4, -std::numeric_limits<double>::infinity(), "income", FormatStored(now));
  fill.Row(4, 1e308, "expense", windows.Plan().front().to);
  fill.Row(4, 1e308, "expense", windows.Plan().front().to);

  // Once through the (user_id, date, ...) index, once by the table's id order.
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "indexed" : "without the index");
    if (!indexed) db::MustExec(*db, "DROP INDEX idx_transactions_user_id_date");
    for (uint64_t user : {1, 2, 3, 4}) {
      SCOPED_TRACE(user);
      const auto scan = FiguresOf(*db, db::SumsByScan, user, windows.Plan());
      const auto oracle = FiguresOf(*db, SumsByStatements, user, windows.Plan());
      expectSameFigures(scan, oracle, windows.Plan());
      if (user == 1) {
        const auto nonzero = std::ranges::count_if(oracle, [](double d) { return d != 0; });
        EXPECT_GT(nonzero, 80) << "the rows should reach most windows";
      }

      auto a = db->Read(
          [&](db::ReadTxn& tx) { return GenerateDashboardData(tx, user, now, db::SumsByScan); });
      auto b = db->Read(
          [&](db::ReadTxn& tx) { return GenerateDashboardData(tx, user, now, SumsByStatements); });
      ASSERT_TRUE(a.has_value()) << a.error().message;
      ASSERT_TRUE(b.has_value()) << b.error().message;
      expectSameData(*a, *b);
    }
  }
  // Dora's sums of +inf and -inf are NaN, so 0; her two 1e308 give +inf.
  const auto dora = FiguresOf(*db, db::SumsByScan, 4, windows.Plan());
  EXPECT_EQ(dora[1], std::numeric_limits<double>::infinity());
  EXPECT_EQ(dora.back(), 0.0);
}

// Transfers are neither income nor expense: every figure stays bit for bit
// what it was, the total included; only the two accounts' balances move.
TEST_F(DashboardOracle, TransfersMoveOnlyTheTwoBalances) {
  Filler fill(*db, now, windows.Plan());
  fill.RandomRows(1, 150);
  db::MustExec(*db,
               "INSERT INTO bank_accounts (id, user_id, name, bank, account_type, balance, "
               "created_at, updated_at) VALUES (20, 1, 'Giro', 'S', 'checking', 100.25, "
               "'2024-01-01 00:00:00+00:00', '2024-01-01 00:00:00+00:00'), (21, 1, 'Spar', 'S', "
               "'savings', 0, '2024-01-01 00:00:00+00:00', '2024-01-01 00:00:00+00:00')");
  auto before =
      db->Read([&](db::ReadTxn& tx) { return GenerateDashboardData(tx, 1, now, db::SumsByScan); });
  ASSERT_TRUE(before.has_value()) << before.error().message;

  for (const auto& [from, to, amount, days_back] :
       {std::tuple{20, 21, 50.5, 3}, {21, 20, 0.25, 40}, {20, 21, 7.0, 300}}) {
    db::MustExec(*db,
                 "INSERT INTO transfers (user_id, from_account_id, to_account_id, amount, date, "
                 "created_at, updated_at) VALUES (1, ?, ?, ?, ?, ?, ?)",
                 {from, to, amount, FormatStored(now.AddDate(0, 0, -days_back)), FormatStored(now),
                  FormatStored(now)});
  }
  auto after =
      db->Read([&](db::ReadTxn& tx) { return GenerateDashboardData(tx, 1, now, db::SumsByScan); });
  auto oracle = db->Read(
      [&](db::ReadTxn& tx) { return GenerateDashboardData(tx, 1, now, SumsByStatements); });
  ASSERT_TRUE(after.has_value()) << after.error().message;
  ASSERT_TRUE(oracle.has_value()) << oracle.error().message;
  expectSameData(*before, *after);
  expectSameData(*after, *oracle);
  EXPECT_EQ(bitsOf(after->AssetOverview.TotalBankBalance),
            bitsOf(before->AssetOverview.TotalBankBalance));

  const auto& accounts = after->AssetOverview.BankAccounts;
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].Balance, 100.25);  // as typed
  EXPECT_EQ(accounts[0].CurrentBalance, 100.25 - 50.5 + 0.25 - 7.0);
  EXPECT_EQ(accounts[1].CurrentBalance, 50.5 - 0.25 + 7.0);
}

// The sums kept through the day before yesterday (db::KeepDashboardSums):
// the scan that goes on from them gives every figure bit for bit, whether
// they were made from all rows or from the day before's kept ones.
class KeptDashboardSums : public DashboardOracle {
 protected:
  void SetUp() override {
    DashboardOracle::SetUp();
    Filler fill(*db, now, windows.Plan());
    fill.RandomRows(1, 300);
    fill.RandomRows(2, 80);
    fill.Row(1, 10.0, "expense", int64_t{1743600000});
    fill.Row(1, int64_t{7}, "income", FormatStored(KeptSumsThrough(now)));
  }

  void keep(uint64_t user, const Time& at) {
    const WindowPlan plan(at);
    auto kept = db->Write([&](db::WriteTxn& tx) {
      return db::KeepDashboardSums(tx, user, plan.Plan(), FormatStored(KeptSumsThrough(at)));
    });
    ASSERT_TRUE(kept.has_value()) << kept.error().message;
  }

  std::string keptStates(uint64_t user) {
    return db::QueryText(
        *db,
        "SELECT ifnull(group_concat(line, ';'), '') FROM (SELECT through || ' ' || "
        "kind || ' ' || window_from || ' ' || window_to || ' ' || state AS line "
        "FROM dashboard_sums WHERE user_id = ? ORDER BY line)",
        {user});
  }

  void expectFiguresOfTheStatements(uint64_t user) {
    expectSameFigures(FiguresOf(*db, db::SumsByScan, user, windows.Plan()),
                      FiguresOf(*db, SumsByStatements, user, windows.Plan()), windows.Plan());
    auto a = db->Read(
        [&](db::ReadTxn& tx) { return GenerateDashboardData(tx, user, now, db::SumsByScan); });
    auto b = db->Read(
        [&](db::ReadTxn& tx) { return GenerateDashboardData(tx, user, now, SumsByStatements); });
    ASSERT_TRUE(a.has_value() && b.has_value());
    expectSameData(*a, *b);
  }
};

TEST_F(KeptDashboardSums, GoOnBitForBitFromAllRowsOrFromTheDayBefore) {
  for (uint64_t user : {1, 2, 3}) {
    SCOPED_TRACE(user);
    keep(user, now);
    const std::string fresh = keptStates(user);
    EXPECT_NE(fresh, "");
    expectFiguresOfTheStatements(user);

    // Made again from the day before's states: the very same states.
    db::MustExec(*db, "DELETE FROM dashboard_sums WHERE user_id = ?", {user});
    keep(user, now.AddDate(0, 0, -1));
    keep(user, now);
    EXPECT_TRUE(keptStates(user) == fresh);
    expectFiguresOfTheStatements(user);
  }
}

// The kept states are what the figures and the next day's states come from.
TEST_F(KeptDashboardSums, AreReadInsteadOfTheRowsBeforeTheirBound) {
  const std::string through = FormatStored(KeptSumsThrough(now));
  const std::string other_state = [] {
    db::SqliteSum sum;
    sum.AddReal(123.25);
    return sum.StateText();
  }();
  keep(1, now);
  const auto before = FiguresOf(*db, db::SumsByScan, 1, windows.Plan());
  db::MustExec(*db,
               "UPDATE dashboard_sums SET state = ? WHERE user_id = 1 AND kind = 'balance' AND "
               "window_to = ?",
               {other_state, through});
  EXPECT_NE(FiguresOf(*db, db::SumsByScan, 1, windows.Plan()), before);

  db::MustExec(*db, "DELETE FROM dashboard_sums");
  keep(1, now.AddDate(0, 0, -1));
  db::MustExec(*db, "UPDATE dashboard_sums SET state = ? WHERE kind = 'balance' AND window_to = ?",
               {other_state, FormatStored(KeptSumsThrough(now.AddDate(0, 0, -1)))});
  keep(1, now);
  EXPECT_NE(FiguresOf(*db, db::SumsByScan, 1, windows.Plan()), before);

  // States of another form, or without the index that orders the rows, are not used.
  for (const char* spoil :
       {"UPDATE dashboard_sums SET state = 'x'", "UPDATE dashboard_sums SET scan_order = 'old'",
        "DROP INDEX idx_transactions_user_id_date"}) {
    SCOPED_TRACE(spoil);
    db::MustExec(*db, "DELETE FROM dashboard_sums");
    keep(1, now);
    db::MustExec(*db, "UPDATE dashboard_sums SET state = ? WHERE kind = 'balance'", {other_state});
    db::MustExec(*db, spoil);
    expectFiguresOfTheStatements(1);
  }
  db::MustExec(*db, "DELETE FROM dashboard_sums");
  keep(1, now);
  EXPECT_TRUE(keptStates(1).empty()) << "nothing is kept without the index";
}

// A booking dated up to the bound that enters, leaves or changes removes the
// user's kept sums, by any statement; a later one, or a change of another
// column, leaves them. The figures stay those of the statements either way.
TEST_F(KeptDashboardSums, ChangesUpToTheirBoundRemoveThem) {
  const std::string old_day = FormatStored(now.AddDate(0, 0, -20));
  const std::string today = FormatStored(now);
  const std::string at_bound = FormatStored(KeptSumsThrough(now));
  const std::string after_bound = FormatStored(KeptSumsThrough(now).AddNanoseconds(1));
  db::MustExec(*db,
               "INSERT INTO transactions (id, user_id, amount, description, type, date) VALUES "
               "(900, 1, 5, 'alt', 'expense', ?), (901, 1, 6, 'neu', 'expense', ?)",
               {old_day, today});
  struct Case {
    std::string change;
    db::Values args;
    bool removes_first_user, removes_second_user;
  };
  const std::vector<Case> cases = {
      {"INSERT INTO transactions (user_id, amount, description, type, date) VALUES (1, 1, 'x', "
       "'expense', ?)",
       {old_day},
       true,
       false},
      {"INSERT INTO transactions (user_id, amount, description, type, date) VALUES (1, 1, 'x', "
       "'expense', ?)",
       {at_bound},
       true,
       false},
      {"INSERT INTO transactions (user_id, amount, description, type, date) VALUES (1, 1, 'x', "
       "'expense', ?)",
       {after_bound},
       false,
       false},
      {"INSERT INTO transactions (user_id, amount, description, type, date) VALUES (1, 1, 'x', "
       "'income', 1743600000)",
       {},
       true,
       false},
      {"INSERT INTO transactions (user_id, amount, description, type, date) VALUES (1, 1, 'x', "
       "'income', x'00')",
       {},
       false,
       false},
      {"UPDATE transactions SET amount = 7 WHERE id = 900", {}, true, false},
      {"UPDATE transactions SET type = 'income' WHERE id = 900", {}, true, false},
      {"UPDATE transactions SET created_at = ? WHERE id = 900", {today}, true, false},
      {"UPDATE transactions SET description = 'neu' WHERE id = 900", {}, false, false},
      {"UPDATE transactions SET amount = 8 WHERE id = 901", {}, false, false},
      {"UPDATE transactions SET date = ? WHERE id = 901", {old_day}, true, false},
      {"UPDATE transactions SET date = ? WHERE id = 900", {today}, true, false},
      {"UPDATE transactions SET user_id = 2 WHERE id = 901", {}, false, false},
      {"UPDATE transactions SET user_id = 2 WHERE id = 900", {}, true, true},
      {"DELETE FROM transactions WHERE id = 901", {}, false, false},
      {"DELETE FROM transactions WHERE id = 900", {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Each case on the two rows as they were.
    db::MustExec(*db, "DELETE FROM transactions WHERE id >= 900");
    db::MustExec(*db,
                 "INSERT INTO transactions (id, user_id, amount, description, type, date) VALUES "
                 "(900, 1, 5, 'alt', 'expense', ?), (901, 1, 6, 'neu', 'expense', ?)",
                 {old_day, today});
    keep(1, now);
    keep(2, now);
    const std::string first = keptStates(1), second = keptStates(2);
    db::MustExec(*db, c.change, c.args);
    EXPECT_EQ(keptStates(1).empty(), c.removes_first_user);
    if (!c.removes_first_user) {
      EXPECT_TRUE(keptStates(1) == first);
    }
    EXPECT_EQ(keptStates(2).empty(), c.removes_second_user);
    if (!c.removes_second_user) {
      EXPECT_TRUE(keptStates(2) == second);
    }
    expectFiguresOfTheStatements(1);
    expectFiguresOfTheStatements(2);
    keep(1, now);
    keep(2, now);
    expectFiguresOfTheStatements(1);
    expectFiguresOfTheStatements(2);
  }
}

// A table written by another program, with no type on `amount`: integers
// stay integers, so SUM adds them exactly and can overflow.
TEST(DashboardOracleUntyped, IntegerAmountsAndOverflowsAsSqliteSumsThem) {
  db::TempDir dir;
  auto opened = db::Database::Open(dir.File("untyped.db"));
  ASSERT_TRUE(opened.has_value());
  db::Database& db = **opened;
  db::MustExec(db,
               "CREATE TABLE transactions (id integer PRIMARY KEY AUTOINCREMENT, "
               "user_id integer, date datetime, type text, amount)");
  const Time now = Time::FromLocalCivil({2025, 11, 5, 9});
  const WindowPlan windows(now);
  const std::string today = FormatStored(now), old = "2025-01-10 00:00:00+00:00";
  const int64_t big = std::numeric_limits<int64_t>::max() - 10;
  const std::vector<std::tuple<db::Value, std::string, std::string>> rows = {
      {int64_t{5}, "income", today},
      {int64_t{7}, "income", today},
      {big, "expense", today},
      {int64_t{20}, "expense", today},  // today's expenses overflow: that sum counts 0
      // Exact integer sums differ from double sums beyond 2^53.
      {int64_t{9007199254740993}, "transfer", old},
      {int64_t{2}, "transfer", old},
      {int64_t{9007199254740993}, "income", old},
      {int64_t{2}, "income", old},
      {std::numeric_limits<int64_t>::min(), "transfer",
       "2025-03-10 00:00:00+00:00"},  // -amount is no integer
      {2.5, "income", "2025-10-01 00:00:00+02:00"},
      {"abc", "expense", today},
  };
  for (const auto& [amount, type, date] : rows) {
    db::MustExec(db, "INSERT INTO transactions (user_id, date, type, amount) VALUES (7, ?, ?, ?)",
                 {date, type, amount});
  }
  // A NULL date satisfies no comparison: it enters no sum at all.
  db::MustExec(
      db, "INSERT INTO transactions (user_id, date, type, amount) VALUES (7, NULL, 'income', 1)");
  const auto scan = FiguresOf(db, db::SumsByScan, 7, windows.Plan());
  const auto oracle = FiguresOf(db, SumsByStatements, 7, windows.Plan());
  expectSameFigures(scan, oracle, windows.Plan());
  const auto months = windows.Monthly(scan);
  EXPECT_EQ(months[11].Income, 12.0);
  EXPECT_EQ(months[11].Expenses, 0.0);
  EXPECT_EQ(months[1].Income, 9007199254740996.0);  // exact 2^53 + 3, rounded once
  EXPECT_EQ(months[1].Balance, 0.0);
}

}  // namespace
}  // namespace talerwerk::dashboard
