// The user's own row: profile, password and the deletion of the account.
#include "database/account.h"

#include <gtest/gtest.h>

#include "database/records.h"
#include "temp_database.h"

namespace talerwerk::db {
namespace {

using AccountTest = MigratedDatabase;

uint64_t addUser(Database& db, std::string email) {
  User u;
  u.Name = "Anna";
  u.Email = std::move(email);
  u.PasswordHash = "$2a$10$h";
  EXPECT_TRUE(InsertUser(db, u).has_value());
  return u.ID;
}

// One row of every owned table, the transaction referring to the others.
void addRows(Database& db, uint64_t user) {
  Category c;
  c.Name = "Essen";
  ASSERT_TRUE(InsertOwned(db, user, c));
  BankAccount a;
  a.Name = "Giro";
  a.Bank = "Bank";
  a.AccountType = "checking";
  ASSERT_TRUE(InsertOwned(db, user, a));
  BankAccount savings = a;
  savings.Name = "Spar";
  ASSERT_TRUE(InsertOwned(db, user, savings));
  Transfer transfer;
  transfer.FromAccountID = a.ID;
  transfer.ToAccountID = savings.ID;
  transfer.Amount = 50;
  transfer.Date = Time::FromCivil({2026, 1, 3}, 0);
  ASSERT_TRUE(InsertOwned(db, user, transfer));
  Depot d;
  d.Name = "Depot";
  d.Broker = "Broker";
  ASSERT_TRUE(InsertOwned(db, user, d));
  RecurrenceRule r;
  r.Description = "Miete";
  r.Type = "expense";
  r.Interval = "monthly";
  r.StartDate = Time::FromCivil({2026, 1, 1}, 0);
  ASSERT_TRUE(InsertOwned(db, user, r));
  Transaction t;
  t.Description = "Brot";
  t.Type = "expense";
  t.Date = Time::FromCivil({2026, 1, 2}, 0);
  t.CategoryID = c.ID;
  t.BankAccountID = a.ID;
  t.RecurrenceRuleID = r.ID;
  ASSERT_TRUE(InsertOwned(db, user, t));
  ASSERT_TRUE(db.Exec("INSERT INTO imported_transactions (transaction_id, user_id) VALUES (?, ?)",
                      {t.ID, user}));
}

// The user's rows over every table, the user row included.
int64_t rowsOf(Database& db, uint64_t user) {
  return std::stoll(QueryText(
      db,
      "SELECT (SELECT COUNT(*) FROM users WHERE id = ?1) + (SELECT COUNT(*) FROM transactions "
      "WHERE user_id = ?1) + (SELECT COUNT(*) FROM recurrence_rules WHERE user_id = ?1) + "
      "(SELECT COUNT(*) FROM categories WHERE user_id = ?1) + (SELECT COUNT(*) FROM "
      "bank_accounts WHERE user_id = ?1) + (SELECT COUNT(*) FROM depots WHERE user_id = ?1) + "
      "(SELECT COUNT(*) FROM transfers WHERE user_id = ?1) + (SELECT COUNT(*) FROM "
      "imported_transactions WHERE user_id = ?1)",
      {user}));
}

TEST_F(AccountTest, DeletionTakesEveryRowOfTheUserAndNoneOfAnother) {
  const uint64_t anna = addUser(*db, "anna@example.org");
  const uint64_t bert = addUser(*db, "bert@example.org");
  addRows(*db, anna);
  addRows(*db, bert);
  ASSERT_EQ(rowsOf(*db, anna), 9);

  ASSERT_TRUE(DeleteAccount(*db, anna).has_value());
  EXPECT_EQ(rowsOf(*db, anna), 0);
  EXPECT_EQ(rowsOf(*db, bert), 9);
  // A second run finds no user row and says so.
  EXPECT_FALSE(DeleteAccount(*db, anna).has_value());
}

TEST_F(AccountTest, DeletionBrokenHalfWayLeavesEverything) {
  const uint64_t anna = addUser(*db, "anna@example.org");
  addRows(*db, anna);
  // The depots go after the transactions, rules, categories and accounts.
  MustExec(*db,
           "CREATE TRIGGER refuse BEFORE DELETE ON depots BEGIN SELECT RAISE(ABORT, 'refused'); "
           "END");
  EXPECT_FALSE(DeleteAccount(*db, anna).has_value());
  EXPECT_EQ(rowsOf(*db, anna), 9);
}

TEST_F(AccountTest, ProfileUpdateRefusesAnotherUsersExactAddress) {
  const uint64_t anna = addUser(*db, "anna@example.org");
  addUser(*db, "bert@example.org");
  EXPECT_FALSE(UpdateUserProfile(*db, anna, "Anna", "bert@example.org").has_value());
  ASSERT_TRUE(UpdateUserProfile(*db, anna, "Anne", "Bert@example.org").has_value());
  auto row = FindUser(*db, anna);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Name, "Anne");
  EXPECT_EQ(row->Email, "Bert@example.org");
  // Its own address again is no conflict.
  EXPECT_TRUE(UpdateUserProfile(*db, anna, "Anne", "Bert@example.org").has_value());
  EXPECT_FALSE(UpdateUserPassword(*db, 999, "$2a$10$x").has_value());
}

}  // namespace
}  // namespace talerwerk::db
