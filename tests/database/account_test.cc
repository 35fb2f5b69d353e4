// The user's own row: profile, password and the deletion of the account.
#include "database/account.h"

#include <gtest/gtest.h>

#include "database/records.h"
#include "temp_database.h"

namespace talerwerk::db {
namespace {

using AccountTest = MigratedDatabase;

// InsertUser writes the new row's id into u, which the closure captures by reference, so u.ID is
// read only after Write has returned. A failed insert is recorded by EXPECT_TRUE but doesn't stop
// the caller.
uint64_t addUser(Database& db, std::string email) {
  User u;
  u.Name = "Anna";
  u.Email = std::move(email);
  u.PasswordHash = "$2a$10$h";
  EXPECT_TRUE(db.Write([&](WriteTxn& tx) { return InsertUser(tx, u); }).has_value());
  return u.ID;
}

// One row of every owned table, the transaction referring to the others.
void addRows(Database& db, uint64_t user) {
  // The order matters: the transfer, the transaction and the import row take the ids that earlier
  // inserts filled in. A failing ASSERT_TRUE leaves only this helper, not the test that called it,
  // so a gap shows up in the caller's row count.
  Category c;
  c.Name = "Essen";
  ASSERT_TRUE(db.Write([&](WriteTxn& tx) { return InsertOwned(tx, user, c); }));
  BankAccount a;
  a.Name = "Giro";
  a.Bank = "Bank";
  a.AccountType = "checking";
  ASSERT_TRUE(db.Write([&](WriteTxn& tx) { return InsertOwned(tx, user, a); }));
  // Copied after the insert, so it starts with a's ID as well; InsertOwned must still give it a
  // row and an id of its own, or the transfer would have the same account on both ends.
  BankAccount savings = a;
  savings.Name = "Spar";
  ASSERT_TRUE(db.Write([&](WriteTxn& tx) { return InsertOwned(tx, user, savings); }));
  Transfer transfer;
  transfer.FromAccountID = a.ID;
  transfer.ToAccountID = savings.ID;
  transfer.Amount = 50;
  transfer.Date = Time::FromCivil({2026, 1, 3}, 0);
  ASSERT_TRUE(db.Write([&](WriteTxn& tx) { return InsertOwned(tx, user, transfer); }));
  Depot d;
  d.Name = "Depot";
  d.Broker = "Broker";
  ASSERT_TRUE(db.Write([&](WriteTxn& tx) { return InsertOwned(tx, user, d); }));
  RecurrenceRule r;
  r.Description = "Miete";
  r.Type = "expense";
  r.Interval = "monthly";
  r.StartDate = Time::FromCivil({2026, 1, 1}, 0);
  ASSERT_TRUE(db.Write([&](WriteTxn& tx) { return InsertOwned(tx, user, r); }));
  Transaction t;
  t.Description = "Brot";
  t.Type = "expense";
  t.Date = Time::FromCivil({2026, 1, 2}, 0);
  t.CategoryID = c.ID;
  t.BankAccountID = a.ID;
  t.RecurrenceRuleID = r.ID;
  ASSERT_TRUE(db.Write([&](WriteTxn& tx) { return InsertOwned(tx, user, t); }));
  ASSERT_TRUE(ExecOnce(db,
                       "INSERT INTO imported_transactions (transaction_id, user_id) VALUES (?, ?)",
                       {t.ID, user}));
}

// The user's rows over every table, the user row included.
int64_t rowsOf(Database& db, uint64_t user) {
  // ?1 is bound once and used by all eight counts. After addRows the sum is 1 user + 1 transaction
  // + 1 rule + 1 category + 2 accounts + 1 depot + 1 transfer + 1 import = 9. Counts can't be
  // negative, so 0 means that no table holds a row of this user.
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
  // Without this check the 0 after the deletion could also come from rows that were never
  // inserted.
  ASSERT_EQ(rowsOf(*db, anna), 9);

  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return DeleteAccount(tx, anna); }).has_value());
  EXPECT_EQ(rowsOf(*db, anna), 0);
  // Bert has the same set of rows, so a delete not limited to the user's id would bring this below
  // 9.
  EXPECT_EQ(rowsOf(*db, bert), 9);
  // A second run finds no user row and says so.
  EXPECT_FALSE(db->Write([&](WriteTxn& tx) { return DeleteAccount(tx, anna); }).has_value());
}

TEST_F(AccountTest, DeletionBrokenHalfWayLeavesEverything) {
  const uint64_t anna = addUser(*db, "anna@example.org");
  addRows(*db, anna);
  // The depots go after the transactions, rules, categories and accounts.
  MustExec(*db,
           "CREATE TRIGGER refuse BEFORE DELETE ON depots BEGIN SELECT RAISE(ABORT, 'refused'); "
           "END");
  // ABORT undoes only the statement that fired the trigger. The rows deleted by earlier statements
  // come back only because Write rolls back the whole closure when it fails. The trigger fires per
  // row, so Anna needs a depot for it to refuse anything.
  EXPECT_FALSE(db->Write([&](WriteTxn& tx) { return DeleteAccount(tx, anna); }).has_value());
  EXPECT_EQ(rowsOf(*db, anna), 9);
}

TEST_F(AccountTest, ProfileUpdateRefusesAnotherUsersExactAddress) {
  const uint64_t anna = addUser(*db, "anna@example.org");
  addUser(*db, "bert@example.org");
  EXPECT_FALSE(db->Write([&](WriteTxn& tx) {
                   return UpdateUserProfile(tx, anna, "Anna", "bert@example.org");
                 }).has_value());
  // Differs from Bert's stored address only in the capital B, and is accepted: the conflict check
  // compares letter case.
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) {
                  return UpdateUserProfile(tx, anna, "Anne", "Bert@example.org");
                }).has_value());
  auto row = db->Read([&](ReadTxn& tx) { return FindUser(tx, anna); });
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Name, "Anne");
  EXPECT_EQ(row->Email, "Bert@example.org");
  // Its own address again is no conflict.
  EXPECT_TRUE(db->Write([&](WriteTxn& tx) {
                  return UpdateUserProfile(tx, anna, "Anne", "Bert@example.org");
                }).has_value());
  // No user with id 999 was added; an update that matches no row must come back as a failure, not
  // as a silent success.
  EXPECT_FALSE(db->Write([&](WriteTxn& tx) {
                   return UpdateUserPassword(tx, 999, "$2a$10$x", std::nullopt);
                 }).has_value());
}

}  // namespace
}  // namespace talerwerk::db
