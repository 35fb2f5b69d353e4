// The current balances of a user's accounts from one read: which rows count
// (the rule's own table is in tests/models), whose rows, transfers on both
// sides, and a plan that reads the indexes only.
#include "database/current_balances.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_database.h"

namespace talerwerk::db {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class CurrentBalancesTest : public MigratedDatabase {
 protected:
  void SetUp() override {
    MigratedDatabase::SetUp();
    MustExec(*db,
             "INSERT INTO users (id, name, email, password_hash) VALUES (1, 'A', 'a', 'x'), "
             "(2, 'B', 'b', 'x')");
    // Giro typed as 100 at 10:00 on 10 December, Spar as 0 on 1 December;
    // Bobs is the other user's.
    MustExec(*db,
             "INSERT INTO bank_accounts (id, user_id, name, bank, account_type, balance, "
             "updated_at) VALUES (20, 1, 'Giro', 'S', 'checking', 100, '2026-12-10 "
             "10:00:00+01:00'), (21, 1, 'Spar', 'S', 'savings', 0, '2026-12-01 "
             "08:00:00+01:00'), (22, 2, 'Bobs', 'S', 'checking', 7, '2026-12-01 "
             "08:00:00+01:00')");
  }

  // One transaction; `extra` names further columns and values.
  void book(uint64_t user, const char* account, double amount, const char* type, const char* date,
            const char* created_at, const char* extra_columns = "", const char* extra_values = "") {
    MustExec(*db,
             std::string("INSERT INTO transactions (user_id, bank_account_id, amount, "
                         "description, type, date, created_at") +
                 extra_columns + ") VALUES (?, " + account + ", ?, 'x', ?, ?, ?" + extra_values +
                 ")",
             {user, amount, type, date, created_at});
  }

  void transfer(uint64_t from, uint64_t to, double amount, const char* date) {
    MustExec(*db,
             "INSERT INTO transfers (user_id, from_account_id, to_account_id, amount, date, "
             "created_at) VALUES (1, ?, ?, ?, ?, '2026-12-11 09:00:00+01:00')",
             {from, to, amount, date});
  }

  CurrentBalances read(std::string_view now_text = "2026-12-15 12:00:00+01:00") {
    const Time now = ParseStoredTime(now_text).value();
    // As a page does: the old parts kept again first, then the read.
    EXPECT_TRUE(db->Write([&](WriteTxn& tx) { return KeepSettledBalances(tx, 1, now); }));
    auto balances = db->Read([&](ReadTxn& tx) { return ReadCurrentBalances(tx, 1, now); });
    EXPECT_TRUE(balances.has_value()) << balances.error().message;
    return balances.value_or(CurrentBalances{});
  }
};

TEST_F(CurrentBalancesTest, TheCountedBookingsOfEachAccount) {
  const char* after = "2026-12-10 10:30:00+01:00";
  book(1, "20", 10, "income", "2026-12-11 00:00:00+00:00", after);    // counts
  book(1, "20", 3, "expense", "2026-12-12 00:00:00+00:00", after);    // counts
  book(1, "20", 2, "transfer", "2026-12-13 00:00:00+00:00", after);   // any other type is money out
  book(1, "20", 1000, "income", "2026-12-09 00:00:00+00:00", after);  // before the anchor's day
  book(1, "20", 5, "income", "2026-12-10 00:00:00+00:00", after);     // typed after the anchor
  book(1, "20", 7, "income", "2026-12-10 00:00:00+00:00", "2026-12-10 09:00:00+01:00");
  book(1, "20", 9, "income", "2026-12-16 00:00:00+00:00", after);     // tomorrow
  book(1, "NULL", 11, "income", "2026-12-12 00:00:00+00:00", after);  // no account
  book(2, "20", 13, "income", "2026-12-12 00:00:00+00:00", after);    // another user's row
  // A rule's booking of 08:00 that day, written later: in the typed figure.
  book(1, "20", 17, "income", "2026-12-10 08:00:00+01:00", after, ", is_recurring", ", 1");
  // So is an import of that day, marked as one; unmarked it counts as typed.
  book(1, "20", 19, "income", "2026-12-10 00:00:00+00:00", after);
  MustExec(*db,
           "INSERT INTO imported_transactions (transaction_id, user_id) SELECT max(id), 1 FROM "
           "transactions");
  book(1, "20", 4, "income", "2026-12-10 00:00:00+00:00", after);
  // Transfers move both sides; one dated tomorrow moves neither yet.
  transfer(20, 21, 20, "2026-12-12 00:00:00+00:00");
  transfer(21, 20, 50, "2026-12-16 00:00:00+00:00");

  const CurrentBalances balances = read();
  EXPECT_EQ(balances.size(), 2u);  // the user's two accounts, not the other user's
  EXPECT_DOUBLE_EQ(balances.at(20), 100 + 10 - 3 - 2 + 5 + 4 - 20);
  EXPECT_DOUBLE_EQ(balances.at(21), 20);
}

// The bookings are read in two ranges, split two days after the anchor's day
// (where the import mark stops mattering): each booking on either side of
// that bound, and on it, counts once.
TEST_F(CurrentBalancesTest, EachBookingAroundTheImportMarksBoundCountsOnce) {
  const char* after = "2026-12-10 10:30:00+01:00";
  book(1, "20", 1, "income", "2026-12-11 23:59:59+00:00", after);
  MustExec(*db,
           "INSERT INTO imported_transactions (transaction_id, user_id) SELECT max(id), 1 FROM "
           "transactions");
  book(1, "20", 2, "income", "2026-12-12", after);
  book(1, "20", 4, "income", "2026-12-12 00:00:00+00:00", after, ", is_recurring", ", 1");
  book(1, "20", 8, "income", "2026-12-13 00:00:00+00:00", after);
  EXPECT_DOUBLE_EQ(read().at(20), 100 + 1 + 2 + 4 + 8);
}

TEST_F(CurrentBalancesTest, WithoutBookingsTheTypedBalance) {
  const CurrentBalances balances = read();
  EXPECT_DOUBLE_EQ(balances.at(20), 100);
  EXPECT_DOUBLE_EQ(balances.at(21), 0);
}

// Written by another program without updated_at: when the typed balance was
// true is unknown, so no booking moves it.
TEST_F(CurrentBalancesTest, WithoutAnAnchorTheTypedBalance) {
  MustExec(*db, "UPDATE bank_accounts SET updated_at = NULL WHERE id = 20");
  book(1, "20", 10, "income", "2026-12-11 00:00:00+00:00", "2026-12-11 10:00:00+01:00");
  transfer(21, 20, 5, "2026-12-12 00:00:00+00:00");
  const CurrentBalances balances = read();
  EXPECT_DOUBLE_EQ(balances.at(20), 100);
  EXPECT_DOUBLE_EQ(balances.at(21), -5);
}

std::string settledParts(Database& db) {
  return QueryText(
      db,
      "SELECT COALESCE(group_concat(bank_account_id || ',' || through || ',' || cents, "
      "';'), '') FROM (SELECT * FROM bank_account_balances ORDER BY bank_account_id)");
}

// The part the clock can no longer change is kept, and kept right: a change
// before its end drops it, a change after it is read live, a new anchor or a
// new day makes it again; every read gives the figure of a full pass.
TEST_F(CurrentBalancesTest, TheSettledPartIsKeptAndDroppedWhenItsBookingsChange) {
  const char* after = "2026-12-10 10:30:00+01:00";
  book(1, "20", 10.1, "income", "2026-12-11 00:00:00+00:00", after);
  book(1, "20", 0.2, "income", "2026-12-15 00:00:00+00:00", after);
  transfer(20, 21, 1.05, "2026-12-12 00:00:00+00:00");
  const double first = read().at(20);
  EXPECT_EQ(first, 100 + (1010 + 20 - 105) / 100.0);
  // Kept up to the day before yesterday, for both accounts.
  EXPECT_EQ(settledParts(*db), "20,2026-12-14,905;21,2026-12-14,105");
  EXPECT_EQ(read().at(20), first);

  // Today's booking leaves the part alone; one of an earlier day drops it.
  book(1, "20", 3, "expense", "2026-12-15 00:00:00+00:00", after);
  EXPECT_EQ(settledParts(*db), "20,2026-12-14,905;21,2026-12-14,105");
  EXPECT_EQ(read().at(20), first - 3);
  MustExec(*db, "UPDATE transactions SET amount = 20.1 WHERE amount = 10.1");
  EXPECT_EQ(settledParts(*db), "21,2026-12-14,105");
  EXPECT_EQ(read().at(20), 100 + (2010 + 20 - 105 - 300) / 100.0);
  MustExec(*db, "DELETE FROM transfers");
  EXPECT_EQ(settledParts(*db), "");  // the transfer touched both
  EXPECT_EQ(read().at(21), 0);

  // A new anchor: the old part does not match it.
  MustExec(*db,
           "UPDATE bank_accounts SET balance = 50, updated_at = '2026-12-14 09:00:00+01:00' "
           "WHERE id = 20");
  EXPECT_EQ(read().at(20), 50 + (20 - 300) / 100.0);
  // Two days on, the part grows by the days passed.
  book(1, "20", 7, "income", "2026-12-16 00:00:00+00:00", after);
  EXPECT_EQ(read("2026-12-17 08:00:00+01:00").at(20), 50 + (20 - 300 + 700) / 100.0);
  EXPECT_EQ(settledParts(*db), "20,2026-12-16,-280;21,2026-12-16,0");
}

// All accounts in one statement, reading the account indexes and never
// scanning a table of bookings.
TEST_F(CurrentBalancesTest, OneStatementOverTheIndexes) {
  std::string plan;
  ASSERT_TRUE(QueryOnce(
      *db, std::string("EXPLAIN QUERY PLAN ") + CurrentBalancesStatement(db->SqlDialect()),
      {1, "2026-12-17", "2026-12-14"}, [&](const Row& row) { plan += row.Text(3) + "\n"; }));
  EXPECT_THAT(plan, HasSubstr("COVERING INDEX idx_transactions_bank_account_id_date"));
  EXPECT_THAT(plan, HasSubstr("idx_transfers_from_account_id_date"));
  EXPECT_THAT(plan, HasSubstr("idx_transfers_to_account_id_date"));
  EXPECT_THAT(plan, Not(HasSubstr("SCAN t ")));
  EXPECT_THAT(plan, Not(HasSubstr("SCAN tr")));
}

}  // namespace
}  // namespace talerwerk::db
