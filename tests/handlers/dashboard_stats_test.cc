// The dashboard statistics on a real database with a fixed "now"
// (Thursday 20 March 2025, 12:00 in Europe/Berlin).
#include "handlers/dashboard_stats.h"

#include <gtest/gtest.h>

#include "../database/temp_database.h"
#include "database/change_counters.h"
#include "database/records_by_condition.h"
#include "handlers/settled_balances.h"

namespace talerwerk::dashboard {
namespace {

// Midnight with offset zero, so the stored text ends in +00:00, while FromLocalCivil gives
// Berlin's +01:00 or +02:00. The choice matters where a window compares texts: day(2025, 3, 1)
// sorts before the March start 2025-03-01 00:00:00+01:00.
Time day(int64_t y, int m, int d) {
  return Time::FromCivil({y, m, d}, 0);
}  // as a form stores it

// Gives each test a migrated database with one user, for whom the add helpers write. Each helper
// runs its own transaction, so compute() sees whatever was added before it. Adding a transaction
// leaves the user's change counter alone; a test of kept values has to call moveCounter() itself.
class DashboardStats : public db::MigratedDatabase {
 protected:
  void SetUp() override {
    db::MigratedDatabase::SetUp();
    user = addUser("Anna <Test>");
  }

  // Returns the id that Insert puts into u, which the lambda holds by reference.
  uint64_t addUser(const std::string& name) {
    User u;
    u.Name = name;
    u.Email = name + "@example.com";
    u.PasswordHash = "x";
    EXPECT_TRUE(db->Write([&](db::WriteTxn& tx) { return db::Insert(tx, u); }).has_value());
    return u.ID;
  }

  uint64_t addCategory(const std::string& name) {
    Category c;
    c.UserID = user;
    c.Name = name;
    EXPECT_TRUE(db->Write([&](db::WriteTxn& tx) { return db::Insert(tx, c); }).has_value());
    return c.ID;
  }

  // The type, not the sign of the amount, decides whether a balance rises or falls. The date is
  // stored as given, so the caller picks the offset of its text through day() or FromLocalCivil.
  // created matters where rows share a date.
  uint64_t add(double amount, std::string type, Time date, std::optional<uint64_t> category = {},
               std::optional<uint64_t> account = {}, Time created = {}) {
    Transaction t;
    t.UserID = user;
    t.BankAccountID = account;
    t.CategoryID = category;
    t.Amount = amount;
    t.Description = "t";
    t.Type = std::move(type);
    t.Date = date;
    t.CreatedAt = t.UpdatedAt = created;
    EXPECT_TRUE(db->Write([&](db::WriteTxn& tx) { return db::Insert(tx, t); }).has_value());
    return t.ID;
  }

  static BankAccount account(uint64_t owner, std::string name, double balance = 0) {
    BankAccount a;
    a.UserID = owner;
    a.Name = std::move(name);
    a.Bank = "Bank";
    a.Balance = balance;
    a.AccountType = "checking";
    return a;
  }

  // As every write of the user's requests does.
  void moveCounter() {
    ASSERT_TRUE(db->Write(
        [&](db::WriteTxn& tx) { return db::MoveCounter(tx, db::UserChangesCounter(user)); }));
  }

  // Computes everything afresh in one read transaction, with no kept values involved. A failed
  // read is reported here and turned into empty data.
  DashboardData compute() {
    auto data = db->Read(
        [&](db::ReadTxn& tx) { return GenerateDashboardData(tx, user, now, db::SumsByScan); });
    EXPECT_TRUE(data.has_value()) << data.error().message;
    return data.value_or(DashboardData{});
  }

  // The rows that the tests address by index follow from this moment: months April 2024 to March
  // 2025, weeks from Monday 24 February to Sunday 23 March, days 19 February to 20 March.
  const Time now = Time::FromLocalCivil({2025, 3, 20, 12});
  uint64_t user = 0;
};

TEST_F(DashboardStats, NewUserGetsFullRowsOfZerosAndEmptyLists) {
  const DashboardData d = compute();
  EXPECT_EQ(d.UserName, "Anna <Test>");
  EXPECT_EQ(d.AssetOverview.TotalAssets, 0);
  EXPECT_TRUE(d.AssetOverview.BankAccounts.empty());
  EXPECT_TRUE(d.AssetOverview.Depots.empty());
  ASSERT_EQ(d.MonthlyStats.size(), 12u);
  EXPECT_EQ(d.MonthlyStats.front().Month, "2024-04");
  EXPECT_EQ(d.MonthlyStats.back().Month, "2025-03");
  for (const auto& m : d.MonthlyStats) {
    EXPECT_EQ(m.Income + m.Expenses + m.NetChange + m.Balance, 0) << m.Month;
  }
  ASSERT_EQ(d.WeeklyStats.size(), 4u);
  EXPECT_EQ(d.WeeklyStats.back().Week, "KW 12");
  ASSERT_EQ(d.TransactionTrend.size(), 30u);
  EXPECT_EQ(FormatStored(d.TransactionTrend.back().Date), "2025-03-20 00:00:00+01:00");
  EXPECT_TRUE(d.CategoryStats.empty());
  EXPECT_TRUE(d.RecentTransactions.empty());
}

// SetUp adds one user only, so no row has this id. The call has to fail instead of giving the zero
// rows of a user without transactions.
TEST_F(DashboardStats, MissingUserRowFailsAsNotFound) {
  auto data = db->Read(
      [&](db::ReadTxn& tx) { return GenerateDashboardData(tx, 4711, now, db::SumsByScan); });
  ASSERT_FALSE(data.has_value());
  EXPECT_TRUE(data.error().IsNotFound());
  EXPECT_EQ(data.error().message, "record not found");
}

TEST_F(DashboardStats, AssetOverviewAddsAccountsAndDepotsOfTheUserOnly) {
  const uint64_t other = addUser("Ben");
  // Ben's 99 sits between the two accounts of the tested user and must show up nowhere: 1200.5 -
  // 200.25 = 1000.25, and with the depot's 5000 the total is 6000.25. These fractions are exact in
  // binary, so the doubles can be compared for equality.
  for (auto [owner, balance] : {std::pair{user, 1200.5}, {other, 99.0}, {user, -200.25}}) {
    BankAccount a = account(owner, "Giro", balance);
    ASSERT_TRUE(db->Write([&](db::WriteTxn& tx) { return db::Insert(tx, a); }).has_value());
  }
  Depot dep;
  dep.UserID = user;
  dep.Name = "Depot";
  dep.Broker = "Broker";
  dep.TotalValue = 5000;
  ASSERT_TRUE(db->Write([&](db::WriteTxn& tx) { return db::Insert(tx, dep); }).has_value());

  const AssetOverview o = compute().AssetOverview;
  ASSERT_EQ(o.BankAccounts.size(), 2u);
  EXPECT_EQ(o.BankAccounts[0].Balance, 1200.5);
  EXPECT_EQ(o.BankAccounts[1].Balance, -200.25);
  EXPECT_EQ(o.BankAccounts[0].AccountType, "checking");
  EXPECT_EQ(o.TotalBankBalance, 1000.25);
  ASSERT_EQ(o.Depots.size(), 1u);
  EXPECT_EQ(o.Depots[0].Broker, "Broker");
  EXPECT_EQ(o.TotalDepotValue, 5000);
  EXPECT_EQ(o.TotalAssets, 6000.25);
}

TEST_F(DashboardStats, CategoriesShareTheExpensesOfTheLast30Days) {
  const uint64_t food = addCategory("Essen");
  add(20, "expense", day(2025, 3, 10), food);
  add(10, "expense", day(2025, 3, 12), food);
  add(10, "expense", day(2025, 3, 11));
  add(500, "income", day(2025, 3, 11), food);  // income is no expense
  add(7, "transfer", day(2025, 3, 11), food);  // nor is any other type

  const auto stats = compute().CategoryStats;
  // The expenses add up to 40, so 30 gives 75 percent and 10 gives 25. The 500 and the 7 enter
  // neither the sums nor the counts, and the larger sum is expected first.
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0].CategoryID, food);
  EXPECT_EQ(stats[0].CategoryName, "Essen");
  EXPECT_EQ(stats[0].TotalAmount, 30);
  EXPECT_EQ(stats[0].Count, 2);
  EXPECT_EQ(stats[0].Percentage, 75);
  EXPECT_EQ(stats[1].CategoryID, 0u);
  EXPECT_EQ(stats[1].CategoryName, "Ohne Kategorie");
  EXPECT_EQ(stats[1].TotalAmount, 10);
  EXPECT_EQ(stats[1].Count, 1);
  EXPECT_EQ(stats[1].Percentage, 25);
}

TEST_F(DashboardStats, CategoryWindowReaches29DaysBackButNot31AndIsOpenToTheFuture) {
  const uint64_t gone = 777;  // no such category row: the id stays, the name does not
  // Now minus 30 days is 18 February at 12:00, so 19 February is in and 17 February out. No upper
  // bound applies, so 30 April counts too: 5 + 7 = 12 from two rows.
  add(5, "expense", day(2025, 2, 19), gone);  // 29 days before today
  add(6, "expense", day(2025, 2, 17), gone);  // 31 days before today
  add(7, "expense", day(2025, 4, 30), gone);  // after today

  const auto stats = compute().CategoryStats;
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].CategoryID, gone);
  EXPECT_EQ(stats[0].CategoryName, "Ohne Kategorie");
  EXPECT_EQ(stats[0].TotalAmount, 12);
  EXPECT_EQ(stats[0].Count, 2);
  EXPECT_EQ(stats[0].Percentage, 100);
}

// A kept category list serves only while the statement would read the same
// rows: a counted write, or an expense passing the window's start in either
// direction, computes afresh; then the figures are the statement's own.
TEST_F(DashboardStats, KeptCategoriesServeWhatTheStatementWouldGive) {
  KeptReads kept;
  // None of the expenses here has a category, so they form one row and its total stands for the
  // whole list. -1 marks a failed read or another number of rows.
  const auto totalAt = [&](const Time& at) {
    auto data = GenerateDashboardData(*db, user, at, &kept);
    EXPECT_TRUE(data.has_value()) << data.error().message;
    return data && data->CategoryStats.size() == 1 ? data->CategoryStats[0].TotalAmount : -1;
  };
  const auto freshAt = [&](const Time& at) {
    auto data = db->Read(
        [&](db::ReadTxn& tx) { return GenerateDashboardData(tx, user, at, db::SumsByScan); });
    return data && data->CategoryStats.size() == 1 ? data->CategoryStats[0].TotalAmount : -1;
  };
  add(5, "expense", day(2025, 2, 19));  // 29 days back: out of the window two days on
  add(6, "expense", day(2025, 3, 10));
  EXPECT_EQ(totalAt(now), 11);

  // Written without moving the user's counter: still the kept list.
  add(100, "expense", day(2025, 3, 15));
  EXPECT_EQ(totalAt(now), 11);
  moveCounter();
  EXPECT_EQ(totalAt(now), 111);

  struct Step {
    const char* what;
    Time at;
  };
  // The counter rests from here on, so only a moved window start can call for a new read. At noon
  // on 22 March the window starts on 20 February, which drops the 5 of 19 February; at 13:00 no
  // further expense is passed; back at now the start is 18 February and the 5 counts again.
  const Step steps[] = {
      {"the first expense left the window", Time::FromLocalCivil({2025, 3, 22, 12})},
      {"an hour on, nothing left", Time::FromLocalCivil({2025, 3, 22, 13})},
      {"an earlier start takes it in again", now},
      {"and later leaves it out again", Time::FromLocalCivil({2025, 3, 22, 12})},
  };
  for (const Step& s : steps) EXPECT_EQ(totalAt(s.at), freshAt(s.at)) << s.what;
  // Pins the figure itself, 6 + 100, since the comparison above would also hold if both sides gave
  // -1.
  EXPECT_EQ(totalAt(steps[0].at), 106);
}

// Kept current balances serve on the day they were read while the user's
// change counter stays; a moved counter or the next day reads them again.
TEST_F(DashboardStats, KeptBalancesServeOnTheirDayWithTheSameCounter) {
  BankAccount a = account(user, "Giro", 100);
  ASSERT_TRUE(db->Write([&](db::WriteTxn& tx) { return db::Insert(tx, a); }).has_value());
  // Puts the account's update before the first income, so that each income comes on top of the
  // stored 100 once its day is reached: 100 + 10 = 110 on 20 March.
  db::MustExec(*db, "UPDATE bank_accounts SET updated_at = '2025-03-01 10:00:00+01:00'");
  add(10, "income", day(2025, 3, 10), {}, a.ID);
  KeptBalances kept;
  const auto balanceAt = [&](const Time& at) {
    auto read =
        db->Read([&](db::ReadTxn& tx) { return ReadCurrentBalancesKept(tx, user, at, kept); });
    return read && read->contains(a.ID) ? read->at(a.ID) : -1;
  };
  EXPECT_EQ(balanceAt(now), 110);
  // Written without moving the counter: today's and tomorrow's.
  add(5, "income", day(2025, 3, 20), {}, a.ID);
  add(7, "income", day(2025, 3, 21), {}, a.ID);

  struct Step {
    const char* what;
    Time at;
    bool move_counter;
    double balance;
  };
  // The first step still gives 110 although the 5 is already stored. The moved counter brings it
  // in, 110 + 5 = 115, while the 7 dated 21 March stays out. On that day the date alone makes the
  // kept value stale, and 115 + 7 = 122.
  const Step steps[] = {
      {"the same day and counter: kept", Time::FromLocalCivil({2025, 3, 20, 18}), false, 110},
      {"the counter moved", Time::FromLocalCivil({2025, 3, 20, 18}), true, 115},
      {"the next day", Time::FromLocalCivil({2025, 3, 21, 9}), false, 122},
  };
  for (const Step& s : steps) {
    if (s.move_counter) moveCounter();
    EXPECT_EQ(balanceAt(s.at), s.balance) << s.what;
  }
}

TEST_F(DashboardStats, OtherTypesCountInNoSumButLowerEveryBalanceFromTheirDate) {
  const Time local_noon = Time::FromLocalCivil({2025, 3, 5, 12});
  add(100, "income", Time::FromLocalCivil({2025, 1, 15, 12}));
  add(30, "transfer", local_noon);

  const DashboardData d = compute();
  const MonthlyStats& jan = d.MonthlyStats[9];
  const MonthlyStats& feb = d.MonthlyStats[10];
  const MonthlyStats& mar = d.MonthlyStats[11];
  EXPECT_EQ(jan.Income, 100);
  EXPECT_EQ(jan.Balance, 100);
  EXPECT_EQ(feb.Balance, 100);
  EXPECT_EQ(mar.Income + mar.Expenses + mar.NetChange, 0);
  // 100 - 30: the transfer lowers the balance though NetChange stays 0, so a balance cannot be
  // rebuilt by adding up the NetChange values.
  EXPECT_EQ(mar.Balance, 70);
  // The trend starts on 19 February, so 5 March is row 14.
  EXPECT_EQ(d.TransactionTrend[13].Balance, 100);
  // The January income precedes the first trend row and is still in the balance, which then falls
  // by 30 on the transfer's own day.
  EXPECT_EQ(d.TransactionTrend[14].Balance, 70);
  EXPECT_EQ(d.TransactionTrend[14].Income + d.TransactionTrend[14].Expense, 0);
  EXPECT_EQ(d.TransactionTrend[29].Balance, 70);
  for (const auto& w : d.WeeklyStats) EXPECT_EQ(w.Income + w.Expenses, 0) << w.Week;
}

TEST_F(DashboardStats, WindowsCompareTheStoredTextsNotTheInstants) {
  // On the month's start bound exactly: in March.
  add(1, "income", Time::FromLocalCivil({2025, 3, 1}));
  // Midnight UTC of the same day sorts before "00:00:00+01:00" as text and so
  // falls in no month at all, though it enters the balances.
  add(2, "income", day(2025, 3, 1));
  // A local time of this week.
  add(4, "expense", Time::FromLocalCivil({2025, 3, 18, 8, 30}));

  const DashboardData d = compute();
  EXPECT_EQ(d.MonthlyStats[11].Income, 1);
  EXPECT_EQ(d.MonthlyStats[10].Income, 0);
  EXPECT_EQ(d.MonthlyStats[10].Balance, 0);
  // 1 + 2 - 4: the balance includes the 2 that the month's Income misses.
  EXPECT_EQ(d.MonthlyStats[11].Balance, -1);
  EXPECT_EQ(d.WeeklyStats[3].Expenses, 4);
  EXPECT_EQ(d.WeeklyStats[3].NetChange, -4);
  EXPECT_EQ(d.TransactionTrend[27].Expense, 4);  // 18 March
}

TEST_F(DashboardStats, LaterThisMonthCountsInTheMonthButInNoTrendRow) {
  // The month's window runs to 31 March whatever the day of now, whereas the trend's last row is
  // 20 March.
  add(50, "income", Time::FromLocalCivil({2025, 3, 28, 9}));
  const DashboardData d = compute();
  EXPECT_EQ(d.MonthlyStats[11].Income, 50);
  EXPECT_EQ(d.MonthlyStats[11].Balance, 50);
  for (const auto& t : d.TransactionTrend) EXPECT_EQ(t.Income + t.Balance, 0);
}

TEST_F(DashboardStats, RecentAreTheTenLatestByDateThenCreationWithTheirRelations) {
  const uint64_t food = addCategory("Essen");
  BankAccount giro = account(user, "Giro");
  ASSERT_TRUE(db->Write([&](db::WriteTxn& tx) { return db::Insert(tx, giro); }).has_value());

  std::vector<uint64_t> same_day;
  // All twelve share a date, so the creation time decides. 7 and 12 have no common factor, hence i
  // * 7 % 12 gives each minute from 0 to 11 once: 0, 7, 2, 9 and so on. The latest, minute 11,
  // belongs to i = 5.
  for (int i = 0; i < 12; ++i) {
    // Created out of order, so the id order is not the answer.
    const int minute = (i * 7) % 12;
    // The two remainders mix the relations: 1 has both, 2 only the account, 3 only the category, 6
    // neither.
    same_day.push_back(add(i, "expense", day(2025, 3, 1),
                           i % 2 ? std::optional(food) : std::nullopt,
                           i % 3 ? std::optional(giro.ID) : std::nullopt,
                           Time::FromLocalCivil({2025, 3, 1, 10, minute})));
  }
  const uint64_t older = add(1, "income", day(2025, 2, 1));
  (void)older;

  const auto recent = compute().RecentTransactions;
  // Of 13 rows the limit drops three: the one from February and those created in minutes 0 and 1.
  ASSERT_EQ(recent.size(), 10u);
  for (size_t i = 1; i < recent.size(); ++i) {
    EXPECT_GT(recent[i - 1].row.CreatedAt, recent[i].row.CreatedAt) << i;
  }
  EXPECT_EQ(recent.front().row.CreatedAt, Time::FromLocalCivil({2025, 3, 1, 10, 11}));
  for (const TransactionView& t : recent) {
    EXPECT_EQ(t.category.has_value(), t.row.CategoryID.has_value());
    if (t.category) {
      EXPECT_EQ(t.category->Name, "Essen");
    }
    EXPECT_EQ(t.account.has_value(), t.row.BankAccountID.has_value());
    if (t.account) {
      EXPECT_EQ(t.account->Name, "Giro");
    }
  }
}

}  // namespace
}  // namespace talerwerk::dashboard
