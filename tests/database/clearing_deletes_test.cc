// The deletes that clear references: whole or not at all, and only the
// user's rows.
#include "database/clearing_deletes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "temp_database.h"

namespace talerwerk::db {
namespace {

class ClearingDeletesTest : public MigratedDatabase {
 protected:
  void SetUp() override {
    MigratedDatabase::SetUp();
    fill();
  }

  // The two users, and user 1's category, account and rule, all named by the
  // rule's booked transaction; anything there was before goes first.
  void fill() {
    for (const char* table : {"transfers", "transactions", "recurrence_rules", "bank_accounts",
                              "categories", "users"}) {
      MustExec(*db, std::string("DELETE FROM ") + table);
    }
    MustExec(*db,
             "INSERT INTO users (id, name, email, password_hash) VALUES (1, 'A', 'a', 'x'), "
             "(2, 'B', 'b', 'x')");
    MustExec(*db, "INSERT INTO categories (id, user_id, name) VALUES (10, 1, 'Essen')");
    MustExec(*db,
             "INSERT INTO bank_accounts (id, user_id, name, bank, account_type) VALUES "
             "(20, 1, 'Giro', 'S', 'checking'), (21, 1, 'Spar', 'S', 'savings')");
    // Account 20 sent 100 to 21 and received 40 from it, without a description.
    MustExec(*db,
             "INSERT INTO transfers (user_id, from_account_id, to_account_id, amount, date, "
             "description, created_at, updated_at) VALUES "
             "(1, 20, 21, 100, '2025-02-01 00:00:00+00:00', 'Sparrate', "
             "'2025-02-01 10:00:00+01:00', '2025-02-01 10:00:00+01:00'), "
             "(1, 21, 20, 40, '2025-02-03 00:00:00+00:00', '', "
             "'2025-02-03 10:00:00+01:00', '2025-02-03 10:00:00+01:00')");
    MustExec(*db,
             "INSERT INTO recurrence_rules (id, user_id, amount, description, type, interval, "
             "start_date, category_id, bank_account_id) VALUES "
             "(30, 1, 5, 'Miete', 'expense', 'monthly', '2025-01-01 00:00:00+00:00', 10, 20)");
    MustExec(*db,
             "INSERT INTO transactions (user_id, amount, description, type, date, category_id, "
             "bank_account_id, is_recurring, recurrence_rule_id) VALUES "
             "(1, 5, 'gebucht', 'expense', '2025-01-01 00:00:00+00:00', 10, 20, 1, 30)");
  }

  // Every reference and row count the deletes touch, as one text: then the
  // transfers left, and the transactions they became.
  std::string state() {
    return QueryText(*db,
                     "SELECT (SELECT COUNT(*) FROM categories) || '|' || "
                     "(SELECT COUNT(*) FROM bank_accounts) || '|' || "
                     "(SELECT COUNT(*) FROM recurrence_rules) || '|' || "
                     "(SELECT group_concat(quote(category_id) || ',' || quote(bank_account_id) || "
                     "',' || quote(recurrence_rule_id) || ',' || is_recurring) FROM transactions "
                     "WHERE is_recurring = 1) "
                     "|| '|' || (SELECT COALESCE(group_concat(quote(category_id) || ',' || "
                     "quote(bank_account_id)), '') FROM recurrence_rules) || '|' || "
                     "(SELECT COUNT(*) FROM transfers) || '|' || "
                     "(SELECT COALESCE(group_concat(bank_account_id || ',' || type || ',' || "
                     "amount || ',' || description || ',' || date || ',' || created_at || ',' || "
                     "quote(category_id), ';'), '') FROM transactions WHERE is_recurring = 0)");
  }
};

struct Case {
  const char* name;
  std::function<Result<void>(WriteTxn&, uint64_t, uint64_t)> remove;
  uint64_t id;
  const char* table;  // where a trigger refuses the delete itself
  const char* after;  // state() after the delete went through
};

const Case kCases[] = {
    {"category", DeleteCategoryClearingReferences, 10, "categories",
     "0|2|1|NULL,20,30,1|NULL,20|2|"},
    // Each transfer stays with account 21 as a booking: what it received is
    // income, what it sent an expense, with the transfer's day and creation.
    {"bank account", DeleteBankAccountClearingReferences, 20, "bank_accounts",
     "1|1|1|10,NULL,30,1|10,NULL|0|21,income,100.0,Sparrate,2025-02-01 00:00:00+00:00,2025-02-01 "
     "10:00:00+01:00,NULL;21,expense,40.0,Umbuchung,2025-02-03 00:00:00+00:00,2025-02-03 "
     "10:00:00+01:00,NULL"},
    {"rule", DeleteRecurrenceRuleClearingReferences, 30, "recurrence_rules",
     "1|2|0|10,20,NULL,1||2|"},
};

TEST_F(ClearingDeletesTest, DeleteAndClearTogether) {
  for (const Case& c : kCases) {
    fill();
    ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return c.remove(tx, 1, c.id); })) << c.name;
    EXPECT_EQ(state(), c.after) << c.name;
  }
}

// The references are cleared first; a delete refused after them must take
// the clearing back with it.
TEST_F(ClearingDeletesTest, ABreakHalfWayLeavesEverythingAsItWas) {
  const std::string before = state();
  for (const Case& c : kCases) {
    MustExec(*db, std::string("CREATE TRIGGER refuse BEFORE DELETE ON ") + c.table +
                      " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto r = db->Write([&](WriteTxn& tx) { return c.remove(tx, 1, c.id); });
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_FALSE(r.error().IsNotFound()) << c.name;
    EXPECT_EQ(state(), before) << c.name;
    MustExec(*db, "DROP TRIGGER refuse");
  }
}

TEST_F(ClearingDeletesTest, AnotherUsersIdIsNotFoundAndChangesNothing) {
  const std::string before = state();
  for (const Case& c : kCases) {
    auto r = db->Write([&](WriteTxn& tx) { return c.remove(tx, 2, c.id); });
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_TRUE(r.error().IsNotFound()) << c.name;
    EXPECT_EQ(state(), before) << c.name;
  }
}

}  // namespace
}  // namespace talerwerk::db
