// Booking a statement's rows: the duplicate rule and its import keys,
// ownership of the account, and all or nothing.
#include "database/imported_transactions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "database/records.h"
#include "database/records_by_condition.h"
#include "temp_database.h"

namespace talerwerk::db {
namespace {

class ImportBookingTest : public MigratedDatabase {
 protected:
  void SetUp() override {
    MigratedDatabase::SetUp();
    for (const char* email : {"anna@example.org", "bob@example.org"}) {
      User u;
      u.Name = "U";
      u.Email = email;
      u.PasswordHash = "$2a$10$h";
      ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, u); }).has_value());
      BankAccount a;
      a.Name = "Giro";
      a.Bank = "Bank";
      a.AccountType = "checking";
      ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return InsertOwned(tx, u.ID, a); }).has_value());
      users.push_back(u.ID);
      accounts.push_back(a.ID);
    }
  }

  // Each key of the tests: "text@day" with the given amount and type.
  static ImportedEntry row(std::string text, int day = 1, double amount = 3.5,
                           std::string type = "expense") {
    ImportedEntry e;
    e.row.Description = text;
    e.row.Amount = amount;
    e.row.Type = std::move(type);
    e.row.Date = *UtcDay(2025, 3, day);
    e.file_description = std::move(text);
    return e;
  }

  // An entry whose stored text is cut from a longer one of the file, with
  // the text an import before the keys gave it.
  static ImportedEntry withEarlier(ImportedEntry e, std::string earlier) {
    e.earlier_descriptions.push_back(std::move(earlier));
    return e;
  }

  void exec(const char* sql, const Values& args = {}) { ASSERT_TRUE(ExecOnce(*db, sql, args)); }

  int64_t stored(uint64_t account) {
    return std::stoll(
        QueryText(*db, "SELECT COUNT(*) FROM transactions WHERE bank_account_id = ?", {account}));
  }

  std::vector<uint64_t> users, accounts;
};

TEST_F(ImportBookingTest, BooksWhatTheFileHoldsBeyondTheAccount) {
  const uint64_t anna = users[0], giro = accounts[0];
  // Two equal coffees on one day: both booked.
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
    return BookImportedTransactions(tx, anna, giro, {row("Kaffee"), row("Kaffee")});
  }),
            2);
  // The same file again: nothing.
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
    return BookImportedTransactions(tx, anna, giro, {row("Kaffee"), row("Kaffee")});
  }),
            0);
  // A later statement overlapping it with a third coffee and new rows: only
  // what goes beyond is booked; a different day, amount, type or text is a
  // different entry.
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
    return BookImportedTransactions(
        tx, anna, giro,
        {row("Kaffee"), row("Kaffee"), row("Kaffee"), row("Kaffee", 2), row("Kaffee", 1, 3.6),
         row("Kaffee", 1, 3.5, "income"), row("kaffee")});
  }),
            5);
  EXPECT_EQ(stored(giro), 7);
  // A row entered through the form into the account counts as held.
  Transaction typed = row("Miete", 3, 800).row;
  typed.BankAccountID = giro;
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return InsertOwned(tx, anna, typed); }).has_value());
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
    return BookImportedTransactions(tx, anna, giro, {row("Miete", 3, 800)});
  }),
            0);
  // Bob's account holding the same rows does not matter for Anna's, nor
  // Anna's rows without an account.
  const uint64_t bob = users[1], bobs = accounts[1];
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
    return BookImportedTransactions(tx, bob, bobs, {row("Kaffee"), row("Kaffee")});
  }),
            2);
  EXPECT_EQ(
      QueryText(*db, "SELECT user_id FROM transactions WHERE bank_account_id = ? LIMIT 1", {bobs}),
      std::to_string(bob));
}

// The key keeps the file's entry: renaming, re-categorising or re-dating an
// imported transaction does not make the next import book it again, while
// deleting it does.
TEST_F(ImportBookingTest, ImportKeysSurviveEdits) {
  const uint64_t anna = users[0], giro = accounts[0];
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
    return BookImportedTransactions(tx, anna, giro, {row("Kaffee"), row("Miete", 3, 800)});
  }),
            2);
  exec(
      "UPDATE transactions SET description = 'Café am Markt', date = '2025-04-01 00:00:00+00:00'"
      " WHERE description = 'Kaffee'");
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
    return BookImportedTransactions(tx, anna, giro, {row("Kaffee"), row("Miete", 3, 800)});
  }),
            0);
  exec("DELETE FROM transactions WHERE description = 'Miete'");
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
    return BookImportedTransactions(tx, anna, giro, {row("Kaffee"), row("Miete", 3, 800)});
  }),
            1);
  EXPECT_EQ(stored(giro), 2);
  // The mark of the deleted row went with the import that found it gone.
  EXPECT_EQ(QueryText(*db, "SELECT COUNT(*) FROM imported_transactions"), "2");
  // The keys are the account's: the same entries in Bob's account are his.
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
    return BookImportedTransactions(tx, users[1], accounts[1], {row("Kaffee")});
  }),
            1);
}

// Rows stored without a key (typed, or imported before the keys) are found
// by their text as this import forms it or as earlier imports formed it.
// An imported one found so takes the key and stays found after a rename; a
// typed one stays as it was typed.
TEST_F(ImportBookingTest, RowsWithoutAKeyAreFoundByEitherText) {
  const uint64_t anna = users[0], giro = accounts[0];
  for (const char* text : {"Abschlag Strom", "Kaffee"}) {
    Transaction t = row(text).row;
    t.BankAccountID = giro;
    ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return InsertOwned(tx, anna, t); }).has_value());
    if (t.Description == "Abschlag Strom") {
      exec("INSERT INTO imported_transactions (transaction_id, user_id) VALUES (?, ?)",
           {t.ID, anna});
    }
  }
  const std::vector<ImportedEntry> file = {
      withEarlier(row("Stadtwerke \u2013 Abschlag Strom"), "Abschlag Strom"), row("Kaffee"),
      row("Kaffee")};
  EXPECT_EQ(db->Write([&](WriteTxn& tx) { return BookImportedTransactions(tx, anna, giro, file); }),
            1);
  EXPECT_EQ(QueryText(*db,
                      "SELECT COUNT(*) FROM imported_transactions WHERE "
                      "description_sha256 IS NOT NULL"),
            "2");
  exec("UPDATE transactions SET description = 'umbenannt'");
  // The typed coffee, renamed, is no longer found: it is booked once more.
  EXPECT_EQ(db->Write([&](WriteTxn& tx) { return BookImportedTransactions(tx, anna, giro, file); }),
            1);
  EXPECT_EQ(stored(giro), 4);
}

TEST_F(ImportBookingTest, AnotherUsersAccountIsNotFoundAndGetsNothing) {
  const auto refused = db->Write([&](WriteTxn& tx) {
    return BookImportedTransactions(tx, users[0], accounts[1], {row("x")});
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().IsNotFound());
  EXPECT_FALSE(db->Write([&](WriteTxn& tx) {
                   return BookImportedTransactions(tx, users[0], 999, {row("x")});
                 }).has_value());
  EXPECT_EQ(QueryText(*db, "SELECT COUNT(*) FROM transactions"), "0");
}

// The third row is refused by the NOT NULL amount column (NaN binds as
// NULL): the two rows before it must be gone too.
TEST_F(ImportBookingTest, AFailingRowWritesNothing) {
  std::vector<ImportedEntry> rows = {
      row("a"), row("b"), row("c", 1, std::numeric_limits<double>::quiet_NaN()), row("d")};
  EXPECT_FALSE(db->Write([&](WriteTxn& tx) {
                   return BookImportedTransactions(tx, users[0], accounts[0], rows);
                 }).has_value());
  EXPECT_EQ(stored(accounts[0]), 0);
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
    return BookImportedTransactions(tx, users[0], accounts[0], {row("a")});
  }),
            1);
}

}  // namespace
}  // namespace talerwerk::db
