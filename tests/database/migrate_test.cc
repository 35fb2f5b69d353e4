// Connect and Migrate: the exact schema of a first start, a second start
// that changes nothing, and the upgrade of older tables with their rows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "database/connect.h"
#include "temp_database.h"

namespace talerwerk::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The stored statements other tools read; pinned letter by letter.
const char* const kUsersSql =
    "CREATE TABLE `users` (`id` integer PRIMARY KEY AUTOINCREMENT,`name` text NOT NULL,`email` "
    "text NOT NULL,`password_hash` text NOT NULL,`created_at` datetime,`updated_at` datetime)";
// The defaults stand in double quotes, which SQLite takes as text where no column can be meant.
// The quotes are part of the stored statement, so the expected text must carry them too. Besides
// the first-start test, writeTablesWithOneTransaction runs this text to build an older file, so it
// has to stay valid SQL.
const char* const kCategoriesSql =
    "CREATE TABLE `categories` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
    "NULL,`name` text NOT NULL,`description` text,`color` text DEFAULT \"#6B7280\",`icon` text "
    "DEFAULT \"💰\",`created_at` datetime,`updated_at` datetime,CONSTRAINT "
    "`fk_users_categories` FOREIGN KEY (`user_id`) REFERENCES `users`(`id`))";
// A row needs an owner, a name, a bank and an account_type; iban may be NULL, and a balance left
// out becomes 0.
const char* const kBankAccountsSql =
    "CREATE TABLE `bank_accounts` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
    "NULL,`name` text NOT NULL,`bank` text NOT NULL,`iban` text,`balance` real DEFAULT "
    "0,`account_type` text NOT NULL,`created_at` datetime,`updated_at` datetime,CONSTRAINT "
    "`fk_users_bank_accounts` FOREIGN KEY (`user_id`) REFERENCES `users`(`id`))";
// The table stands before transactions in the schema, whose recurrence_rule_id refers to it. Both
// category_id and bank_account_id may be NULL, so a rule can exist without either. The default
// true of the numeric column is_active is stored as the integer 1, which
// RowsOfOtherProgramsGetTheDefaults checks.
const char* const kRecurrenceRulesSql =
    "CREATE TABLE `recurrence_rules` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer "
    "NOT NULL,`amount` real NOT NULL,`description` text NOT NULL,`category_id` integer,`type` "
    "text NOT NULL,`bank_account_id` integer,`interval` text NOT NULL,`interval_count` integer "
    "DEFAULT 1,`start_date` datetime NOT NULL,`end_date` datetime,`day_of_week` "
    "integer,`day_of_month` integer,`is_active` numeric DEFAULT true,`last_generated` "
    "datetime,`created_at` datetime,`updated_at` datetime,CONSTRAINT "
    "`fk_users_recurrence_rules` FOREIGN KEY (`user_id`) REFERENCES "
    "`users`(`id`),CONSTRAINT `fk_recurrence_rules_category` FOREIGN KEY (`category_id`) "
    "REFERENCES `categories`(`id`),CONSTRAINT `fk_recurrence_rules_bank_account` FOREIGN KEY "
    "(`bank_account_id`) REFERENCES `bank_accounts`(`id`))";
// Owner, amount, description, type and date are required, while account, category and recurrence
// rule may be NULL. The NOT NULL on amount is what the import test with a NaN amount relies on.
// The constraint on recurrence_rules comes last, and the rebuild test looks for it to see that the
// foreign keys were added.
const char* const kTransactionsSql =
    "CREATE TABLE `transactions` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
    "NULL,`bank_account_id` integer,`category_id` integer,`amount` real NOT NULL,`description` "
    "text NOT NULL,`type` text NOT NULL,`date` datetime NOT NULL,`is_recurring` numeric DEFAULT "
    "false,`recurrence_rule_id` integer,`created_at` datetime,`updated_at` datetime,CONSTRAINT "
    "`fk_users_transactions` FOREIGN KEY (`user_id`) REFERENCES `users`(`id`),CONSTRAINT "
    "`fk_categories_transactions` FOREIGN KEY (`category_id`) REFERENCES "
    "`categories`(`id`),CONSTRAINT `fk_bank_accounts_transactions` FOREIGN KEY "
    "(`bank_account_id`) REFERENCES `bank_accounts`(`id`),CONSTRAINT "
    "`fk_recurrence_rules_transactions` FOREIGN KEY (`recurrence_rule_id`) REFERENCES "
    "`recurrence_rules`(`id`))";
// The column total_value is real, so its default 0 reads back as 0.0. The test for added columns
// depends on that.
const char* const kDepotsSql =
    "CREATE TABLE `depots` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
    "NULL,`name` text NOT NULL,`broker` text NOT NULL,`depot_number` text,`total_value` real "
    "DEFAULT 0,`created_at` datetime,`updated_at` datetime,CONSTRAINT `fk_users_depots` FOREIGN "
    "KEY (`user_id`) REFERENCES `users`(`id`))";

// The indexes beside the e-mail index, in the order they are made.
const char* const kLookupIndexes[] = {
    "CREATE INDEX `idx_categories_user_id` ON `categories`(`user_id`)",
    "CREATE INDEX `idx_bank_accounts_user_id` ON `bank_accounts`(`user_id`)",
    "CREATE INDEX `idx_recurrence_rules_user_id` ON `recurrence_rules`(`user_id`)",
    "CREATE INDEX `idx_transactions_user_id_date` ON "
    "`transactions`(`user_id`,`date`,`created_at`,`id`,`type`,`amount`,`category_id`,"
    "`bank_account_id`)",
    "CREATE INDEX `idx_transactions_recurrence_rule_id` ON `transactions`(`recurrence_rule_id`)",
    "CREATE INDEX `idx_transactions_bank_account_id_date` ON "
    "`transactions`(`bank_account_id`,`date`,`user_id`,`type`,`amount`,`created_at`,`is_"
    "recurring`,`recurrence_rule_id`)",
    "CREATE INDEX `idx_transactions_category_id` ON "
    "`transactions`(`category_id`,`user_id`,`date`,`created_at`,`id`,`type`,`amount`)",
    "CREATE INDEX `idx_depots_user_id` ON `depots`(`user_id`)",
};

// The tables added beside the six, after them.
const char* const kTransfersSql =
    "CREATE TABLE `transfers` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
    "NULL,`from_account_id` integer NOT NULL,`to_account_id` integer NOT NULL,`amount` real NOT "
    "NULL,`date` datetime NOT NULL,`description` text,`created_at` datetime,`updated_at` "
    "datetime,CONSTRAINT `fk_users_transfers` FOREIGN KEY (`user_id`) REFERENCES "
    "`users`(`id`),CONSTRAINT `fk_transfers_from_account` FOREIGN KEY (`from_account_id`) "
    "REFERENCES `bank_accounts`(`id`),CONSTRAINT `fk_transfers_to_account` FOREIGN KEY "
    "(`to_account_id`) REFERENCES `bank_accounts`(`id`))";
// The transaction's id is the primary key, so a transaction has at most one mark. The five columns
// after user_id are nullable because a mark may exist without an import key. Their order counts as
// well: ImportMarksWithoutKeysGetTheKeyColumns expects an upgraded table to list them in this same
// order.
const char* const kImportedTransactionsSql =
    "CREATE TABLE `imported_transactions` (`transaction_id` integer PRIMARY KEY,`user_id` "
    "integer NOT NULL,`bank_account_id` integer,`date` datetime,`amount` real,`type` "
    "text,`description_sha256` text,CONSTRAINT `fk_users_imported_transactions` FOREIGN KEY "
    "(`user_id`) REFERENCES `users`(`id`),CONSTRAINT `fk_imported_transactions_transaction` "
    "FOREIGN KEY (`transaction_id`) REFERENCES `transactions`(`id`),CONSTRAINT "
    "`fk_imported_transactions_bank_account` FOREIGN KEY (`bank_account_id`) REFERENCES "
    "`bank_accounts`(`id`))";
// Only the hash column of the token is required besides the owner. Its unique index, checked in
// the first-start test, refuses a second session with the same token_hash.
const char* const kSessionsSql =
    "CREATE TABLE `sessions` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
    "NULL,`token_hash` text NOT NULL,`user_agent` text,`client_address` text,`created_at` "
    "datetime,`last_used_at` datetime,CONSTRAINT `fk_users_sessions` FOREIGN KEY (`user_id`) "
    "REFERENCES `users`(`id`))";
// The unique index on user_id allows one row per user. A secret and a pending_secret have separate
// nullable columns, so a row can hold either, both or none, and enabled starts as false.
const char* const kTwoFactorSql =
    "CREATE TABLE `two_factor` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
    "NULL,`secret` text,`pending_secret` text,`enabled` numeric DEFAULT false,`last_used_step` "
    "integer DEFAULT 0,`created_at` datetime,`updated_at` datetime,CONSTRAINT "
    "`fk_users_two_factor` FOREIGN KEY (`user_id`) REFERENCES `users`(`id`))";
// A code row starts with used_at NULL unless a time is given. The index on user_id is not unique,
// so one user can have many codes.
const char* const kRecoveryCodesSql =
    "CREATE TABLE `recovery_codes` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer "
    "NOT NULL,`code_hash` text NOT NULL,`used_at` datetime,`created_at` datetime,CONSTRAINT "
    "`fk_users_recovery_codes` FOREIGN KEY (`user_id`) REFERENCES `users`(`id`))";

// The account's id is the primary key, so an account has at most one stored balance. Rows here are
// derived data: the triggers on transactions and transfers delete them when an entry before
// `through` is written, changed or removed.
const char* const kBankAccountBalancesSql =
    "CREATE TABLE `bank_account_balances` (`bank_account_id` integer PRIMARY KEY,`user_id` "
    "integer NOT NULL,`anchor` text NOT NULL,`through` text NOT NULL,`cents` integer NOT "
    "NULL,`rest` real NOT NULL,CONSTRAINT `fk_users_bank_account_balances` FOREIGN KEY "
    "(`user_id`) REFERENCES `users`(`id`),CONSTRAINT `fk_bank_account_balances_bank_account` "
    "FOREIGN KEY (`bank_account_id`) REFERENCES `bank_accounts`(`id`))";
// There is no id and no unique key, so the schema itself does not stop two rows with the same kind
// and window. As with the balances, triggers delete rows once a transaction they may cover
// changes, so readers must cope with a missing row.
const char* const kDashboardSumsSql =
    "CREATE TABLE `dashboard_sums` (`user_id` integer NOT NULL,`through` text NOT "
    "NULL,`scan_order` text NOT NULL,`kind` text NOT NULL,`window_from` text NOT "
    "NULL,`window_to` text NOT NULL,`state` text NOT NULL,CONSTRAINT `fk_users_dashboard_sums` "
    "FOREIGN KEY (`user_id`) REFERENCES `users`(`id`))";
// A rule must name a category and a pattern, but its bank_account_id may be NULL.
const char* const kCategoryRulesSql =
    "CREATE TABLE `category_rules` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
    "NULL,`category_id` integer NOT NULL,`bank_account_id` integer,`pattern` text NOT "
    "NULL,`created_at` datetime,`updated_at` datetime,CONSTRAINT `fk_users_category_rules` "
    "FOREIGN KEY (`user_id`) REFERENCES `users`(`id`),CONSTRAINT `fk_category_rules_category` "
    "FOREIGN KEY (`category_id`) REFERENCES `categories`(`id`),CONSTRAINT "
    "`fk_category_rules_bank_account` FOREIGN KEY (`bank_account_id`) REFERENCES "
    "`bank_accounts`(`id`))";
// A budget belongs to a category, and the unique index on category_id refuses a second budget for
// the same one. The index on user_id is a plain one.
const char* const kBudgetsSql =
    "CREATE TABLE `budgets` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer NOT "
    "NULL,`category_id` integer NOT NULL,`amount` real NOT NULL,`created_at` "
    "datetime,`updated_at` datetime,CONSTRAINT `fk_users_budgets` FOREIGN KEY (`user_id`) "
    "REFERENCES `users`(`id`),CONSTRAINT `fk_budgets_category` FOREIGN KEY (`category_id`) "
    "REFERENCES `categories`(`id`))";

// The stored statements of the indexes other than SQLite's own, by name.
std::string indexStatements(Database& db) {
  // SQLite stores NULL as the statement of the indexes it makes by itself, hence the filter.
  // Sorting by name in the inner query keeps the joined text independent of the order of creation,
  // and callers look for single statements in it with HasSubstr.
  return QueryText(db,
                   "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master "
                   "WHERE type = 'index' AND sql IS NOT NULL ORDER BY name)");
}

// type|name|sql of every schema object, in the order they were made; the
// objects of the list's search and sums apart (see transaction_search_test.cc).
std::vector<std::string> schemaRows(Database& db) {
  // GLOB takes the underscore literally and matches from the start of the name. So
  // 'transactions_*' drops names such as transactions_x but keeps the table transactions itself,
  // and also idx_transactions_... and trg_transactions_..., which begin differently.
  std::vector<std::string> rows;
  EXPECT_TRUE(
      QueryOnce(db,
                "SELECT type, name, sql FROM sqlite_master WHERE name NOT GLOB 'transactions_*' "
                "ORDER BY rowid",
                {}, [&](const Row& row) {
                  // The expected strings in FirstStartCreatesTheExactSchema are put together in
                  // the same way, for example "table|users|" followed by the CREATE statement. A
                  // change to the separator must be made in both places.
                  rows.push_back(row.Text(0) + "|" + row.Text(1) + "|" + row.Text(2));
                }));
  return rows;
}

// SQLite raises schema_version with every change to the schema. Putting it in front of the rows
// reveals a table or index that was dropped and made again with the same text, which a comparison
// of the statements alone would miss.
std::string schemaState(Database& db) {
  std::string state = QueryText(db, "PRAGMA schema_version");
  for (const auto& row : schemaRows(db)) state += "\n" + row;
  return state;
}

// ElementsAre compares count, order and text, so a new, missing or moved object fails the test.
// SQLite makes sqlite_sequence itself along with the first AUTOINCREMENT table, which is why it
// follows users. A schema change has to be entered here at the place where Migrate creates the
// object.
TEST_F(MigratedDatabase, FirstStartCreatesTheExactSchema) {
  // The two groups of triggers differ at the boundary. With a `through` of '2025-03-10
  // 00:00:00+00:00', a transaction of exactly that date leaves the balance, since NOT date >=
  // through is false, but deletes the dashboard sums, since date <= through holds. Update triggers
  // test both OLD and NEW, so moving a row from one account or user to another clears both sides.
  // The dashboard update trigger names its columns, so a new description alone keeps the sums.
  EXPECT_THAT(
      schemaRows(*db),
      ElementsAre(
          std::string("table|users|") + kUsersSql,
          "table|sqlite_sequence|CREATE TABLE sqlite_sequence(name,seq)",
          "index|idx_users_email|CREATE UNIQUE INDEX `idx_users_email` ON `users`(`email`)",
          std::string("table|categories|") + kCategoriesSql,
          "index|idx_categories_user_id|" + std::string(kLookupIndexes[0]),
          std::string("table|bank_accounts|") + kBankAccountsSql,
          "index|idx_bank_accounts_user_id|" + std::string(kLookupIndexes[1]),
          std::string("table|recurrence_rules|") + kRecurrenceRulesSql,
          "index|idx_recurrence_rules_user_id|" + std::string(kLookupIndexes[2]),
          std::string("table|transactions|") + kTransactionsSql,
          "index|idx_transactions_user_id_date|" + std::string(kLookupIndexes[3]),
          "index|idx_transactions_recurrence_rule_id|" + std::string(kLookupIndexes[4]),
          "index|idx_transactions_bank_account_id_date|" + std::string(kLookupIndexes[5]),
          "index|idx_transactions_category_id|" + std::string(kLookupIndexes[6]),
          std::string("table|depots|") + kDepotsSql,
          "index|idx_depots_user_id|" + std::string(kLookupIndexes[7]),
          std::string("table|transfers|") + kTransfersSql,
          "index|idx_transfers_user_id_date|CREATE INDEX `idx_transfers_user_id_date` ON "
          "`transfers`(`user_id`,`date`)",
          "index|idx_transfers_from_account_id_date|CREATE INDEX "
          "`idx_transfers_from_account_id_date` ON "
          "`transfers`(`from_account_id`,`date`,`user_id`)",
          "index|idx_transfers_to_account_id_date|CREATE INDEX "
          "`idx_transfers_to_account_id_date` ON `transfers`(`to_account_id`,`date`,`user_id`)",
          std::string("table|imported_transactions|") + kImportedTransactionsSql,
          "index|idx_imported_transactions_user_id|CREATE INDEX "
          "`idx_imported_transactions_user_id` ON `imported_transactions`(`user_id`)",
          "index|idx_imported_transactions_bank_account_id|CREATE INDEX "
          "`idx_imported_transactions_bank_account_id` ON "
          "`imported_transactions`(`bank_account_id`)",
          std::string("table|bank_account_balances|") + kBankAccountBalancesSql,
          "index|idx_bank_account_balances_user_id|CREATE INDEX "
          "`idx_bank_account_balances_user_id` ON `bank_account_balances`(`user_id`)",
          "trigger|trg_transactions_insert_balance|"
          "CREATE TRIGGER `trg_transactions_insert_balance` AFTER INSERT ON `transactions` BEGIN "
          "DELETE FROM `bank_account_balances` WHERE `bank_account_id` = NEW.`bank_account_id` AND "
          "NOT NEW.`date` >= `through`; END",
          "trigger|trg_transactions_delete_balance|"
          "CREATE TRIGGER `trg_transactions_delete_balance` AFTER DELETE ON `transactions` BEGIN "
          "DELETE FROM `bank_account_balances` WHERE `bank_account_id` = OLD.`bank_account_id` AND "
          "NOT OLD.`date` >= `through`; END",
          "trigger|trg_transactions_update_balance|"
          "CREATE TRIGGER `trg_transactions_update_balance` AFTER UPDATE ON `transactions` BEGIN "
          "DELETE FROM `bank_account_balances` WHERE (`bank_account_id` = OLD.`bank_account_id` "
          "AND "
          "NOT OLD.`date` >= `through`) OR (`bank_account_id` = NEW.`bank_account_id` AND NOT "
          "NEW.`date` >= `through`); END",
          "trigger|trg_transfers_insert_balance|"
          "CREATE TRIGGER `trg_transfers_insert_balance` AFTER INSERT ON `transfers` BEGIN "
          "DELETE FROM `bank_account_balances` WHERE `bank_account_id` IN (NEW.`from_account_id`, "
          "NEW.`to_account_id`) AND NOT NEW.`date` >= `through`; END",
          "trigger|trg_transfers_delete_balance|"
          "CREATE TRIGGER `trg_transfers_delete_balance` AFTER DELETE ON `transfers` BEGIN "
          "DELETE FROM `bank_account_balances` WHERE `bank_account_id` IN (OLD.`from_account_id`, "
          "OLD.`to_account_id`) AND NOT OLD.`date` >= `through`; END",
          "trigger|trg_transfers_update_balance|"
          "CREATE TRIGGER `trg_transfers_update_balance` AFTER UPDATE ON `transfers` BEGIN "
          "DELETE FROM `bank_account_balances` WHERE (`bank_account_id` IN (OLD.`from_account_id`, "
          "OLD.`to_account_id`) AND NOT OLD.`date` >= `through`) OR (`bank_account_id` IN "
          "(NEW.`from_account_id`, NEW.`to_account_id`) AND NOT NEW.`date` >= `through`); END",
          std::string("table|dashboard_sums|") + kDashboardSumsSql,
          "index|idx_dashboard_sums_user_id|CREATE INDEX `idx_dashboard_sums_user_id` ON "
          "`dashboard_sums`(`user_id`)",
          "trigger|trg_transactions_insert_dashboard|"
          "CREATE TRIGGER `trg_transactions_insert_dashboard` AFTER INSERT ON `transactions` "
          "BEGIN DELETE FROM `dashboard_sums` WHERE `user_id` = NEW.`user_id` AND "
          "NEW.`date` <= +`through`; END",
          "trigger|trg_transactions_delete_dashboard|"
          "CREATE TRIGGER `trg_transactions_delete_dashboard` AFTER DELETE ON `transactions` "
          "BEGIN DELETE FROM `dashboard_sums` WHERE `user_id` = OLD.`user_id` AND "
          "OLD.`date` <= +`through`; END",
          "trigger|trg_transactions_update_dashboard|"
          "CREATE TRIGGER `trg_transactions_update_dashboard` AFTER UPDATE OF `user_id`, "
          "`date`, `created_at`, `id`, `type`, `amount` ON `transactions` BEGIN DELETE FROM "
          "`dashboard_sums` WHERE (`user_id` = OLD.`user_id` AND OLD.`date` <= +`through`) OR "
          "(`user_id` = NEW.`user_id` AND NEW.`date` <= +`through`); END",
          std::string("table|sessions|") + kSessionsSql,
          "index|idx_sessions_token_hash|CREATE UNIQUE INDEX `idx_sessions_token_hash` ON "
          "`sessions`(`token_hash`)",
          "index|idx_sessions_user_id|CREATE INDEX `idx_sessions_user_id` ON "
          "`sessions`(`user_id`)",
          std::string("table|two_factor|") + kTwoFactorSql,
          "index|idx_two_factor_user_id|CREATE UNIQUE INDEX `idx_two_factor_user_id` ON "
          "`two_factor`(`user_id`)",
          std::string("table|recovery_codes|") + kRecoveryCodesSql,
          "index|idx_recovery_codes_user_id|CREATE INDEX `idx_recovery_codes_user_id` ON "
          "`recovery_codes`(`user_id`)",
          std::string("table|category_rules|") + kCategoryRulesSql,
          "index|idx_category_rules_user_id|CREATE INDEX `idx_category_rules_user_id` ON "
          "`category_rules`(`user_id`)",
          std::string("table|budgets|") + kBudgetsSql,
          "index|idx_budgets_category_id|CREATE UNIQUE INDEX `idx_budgets_category_id` ON "
          "`budgets`(`category_id`)",
          "index|idx_budgets_user_id|CREATE INDEX `idx_budgets_user_id` ON `budgets`(`user_id`)",
          "table|login_failures|CREATE TABLE `login_failures` (`id` integer PRIMARY KEY "
          "AUTOINCREMENT,`counter_key` text NOT NULL,`failed_at` integer NOT NULL)",
          "index|idx_login_failures_counter_key_failed_at|CREATE INDEX "
          "`idx_login_failures_counter_key_failed_at` ON "
          "`login_failures`(`counter_key`,`failed_at`)",
          "index|idx_login_failures_failed_at|CREATE INDEX `idx_login_failures_failed_at` ON "
          "`login_failures`(`failed_at`)",
          "table|change_counters|CREATE TABLE `change_counters` (`id` integer PRIMARY KEY "
          "AUTOINCREMENT,`name` text NOT NULL,`generation` integer NOT NULL DEFAULT 0)",
          "index|idx_change_counters_name|CREATE UNIQUE INDEX `idx_change_counters_name` ON "
          "`change_counters`(`name`)"));
}

// Both ways of starting again are tried: Migrate on the connection already in use, then a new
// Connect to the file. Because schemaState includes schema_version, a needless rebuild would fail
// the comparison even if it ended with equal statements.
TEST_F(MigratedDatabase, SecondStartChangesNothing) {
  std::string before = schemaState(*db);
  ASSERT_TRUE(Migrate(*db).has_value());
  // The fixture's connection is still open here, so this is a second one beside it.
  auto again = Connect(ConfigFor(dir.File("data.db")));
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(schemaState(**again), before);
}

// The inserts name just the columns without which the row would be refused. What the others
// contain then comes from the DEFAULT clauses in the schema, not from the record code. User 1 is
// not created first, which works because foreign keys are not enforced.
TEST_F(MigratedDatabase, RowsOfOtherProgramsGetTheDefaults) {
  MustExec(*db, "INSERT INTO categories (user_id, name) VALUES (1, 'Lebensmittel')");
  EXPECT_EQ(QueryText(*db, "SELECT color || ' ' || icon FROM categories"), "#6B7280 💰");
  MustExec(*db,
           "INSERT INTO recurrence_rules (user_id, amount, description, type, interval, "
           "start_date) VALUES (1, 9.99, 'Abo', 'expense', 'monthly', '2025-01-01')");
  // The result joins three values: typeof gives "integer", is_active gives 1 and interval_count
  // gives 1, hence "integer11". If true were kept as text, the type part would read "text".
  EXPECT_EQ(QueryText(*db,
                      "SELECT typeof(is_active) || is_active || interval_count "
                      "FROM recurrence_rules"),
            "integer11");
}

TEST_F(MigratedDatabase, EmailIsUniqueByExactBytes) {
  const char* insert = "INSERT INTO users (name, email, password_hash) VALUES ('A', ?, 'h')";
  MustExec(*db, insert, {"anna@example.org"});
  auto twice = ExecOnce(*db, insert, {"anna@example.org"});
  ASSERT_FALSE(twice.has_value());
  EXPECT_THAT(twice.error().message, HasSubstr("UNIQUE"));
  EXPECT_TRUE(ExecOnce(*db, insert, {"Anna@example.org"}).has_value());
}

TEST_F(MigratedDatabase, ForeignKeysAreDeclaredButNotEnforced) {
  EXPECT_TRUE(ExecOnce(*db,
                       "INSERT INTO transactions (user_id, bank_account_id, amount, description, "
                       "type, date) VALUES (1, 4711, 5, 'x', 'expense', '2025-03-14')")
                  .has_value());
}

// Stored times compare as text: a later instant written with a smaller
// offset sorts before; the statistics rely on exactly this.
TEST_F(MigratedDatabase, TimesCompareAsText) {
  // Midnight with an offset of 0 seconds is the stored value, and the next check pins its exact
  // text.
  MustExec(*db,
           "INSERT INTO transactions (user_id, amount, description, type, date) "
           "VALUES (1, 5, 'x', 'expense', ?)",
           {Time::FromCivil({2025, 3, 14}, 0)});
  EXPECT_EQ(QueryText(*db, "SELECT date FROM transactions"), "2025-03-14 00:00:00+00:00");
  // The bound time is midnight at an offset of 3600 seconds, "2025-03-14 00:00:00+01:00", one hour
  // before the stored instant. Compared as instants the row would count. As text the two agree up
  // to the offset, where "+00:00" sorts before "+01:00", so the row is not >= the bound value and
  // the count is 0.
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM transactions WHERE date >= ?",
                      {Time::FromCivil({2025, 3, 14}, 3600)}),
            "0");
}

// AUTOINCREMENT keeps the highest id ever given in sqlite_sequence. Without it SQLite would take
// the largest id present plus one, and the third depot would get 2 again. With it the ids are 1
// and 3, so an old reference to depot 2 cannot come to mean a new one.
TEST_F(MigratedDatabase, DeletedIdsAreNeverReused) {
  const char* insert = "INSERT INTO depots (user_id, name, broker) VALUES (1, 'D', 'B')";
  MustExec(*db, insert);
  MustExec(*db, insert);
  MustExec(*db, "DELETE FROM depots WHERE id = 2");
  MustExec(*db, insert);
  EXPECT_EQ(QueryText(*db, "SELECT group_concat(id) FROM depots"), "1,3");
}

// SQLite creates a missing file but not a missing directory, so the first path fails on opening.
// The second file opens as a file but its content is refused. In both cases the message must still
// contain SQLite's own words.
TEST(Connect, FailsWithSqlitesText) {
  TempDir dir;
  auto missing_dir = Connect(ConfigFor(dir.File("missing/data.db")));
  ASSERT_FALSE(missing_dir.has_value());
  EXPECT_THAT(missing_dir.error().message, HasSubstr("unable to open database file"));

  // The text with its newline is 100 bytes long, the size of SQLite's file header. An empty file
  // would not do, since SQLite takes one as a new database. The stream is a temporary, so it is
  // flushed and closed at the end of this statement, before Connect reads the file.
  std::ofstream(dir.File("notes.db")) << "these are not the pages of a database, just some text "
                                         "that is long enough to fill the header of one\n";
  auto not_a_db = Connect(ConfigFor(dir.File("notes.db")));
  ASSERT_FALSE(not_a_db.has_value());
  EXPECT_THAT(not_a_db.error().message, HasSubstr("not a database"));
}

// Earlier builds left the file in rollback-journal mode with synchronous
// NORMAL. Such a file, with rows written in that mode, is switched to WAL at
// the next start and keeps every row.
TEST(Connect, SwitchesARollbackJournalFileToWalAndKeepsTheRows) {
  TempDir dir;
  const std::string path = dir.File("data.db");
  {
    // The block ends this connection's life before the file is opened again below. SQLite cannot
    // take a file out of WAL mode while another connection has it open.
    auto first = Connect(ConfigFor(path));
    ASSERT_TRUE(first.has_value()) << first.error().message;
    MustExec(**first,
             "INSERT INTO users (name, email, password_hash) VALUES ('Alt', 'alt@example.com', "
             "'x')");
  }
  // The plain SQLite interface is used because Connect would put the file in WAL mode again.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  // The order matters: the journal mode is changed first, so both inserts are written in
  // rollback-journal mode. The mode is read back from the file by later connections, whereas
  // synchronous holds just for this connection. User 1 is the one inserted above, the first id of
  // a new table.
  for (const char* sql :
       {"PRAGMA journal_mode=DELETE", "PRAGMA synchronous=NORMAL",
        "INSERT INTO transactions (user_id, amount, description, type, date) VALUES "
        "(1, 12.5, 'vorher', 'expense', '2025-03-01 00:00:00+00:00')",
        "INSERT INTO depots (user_id, name, broker) VALUES (1, 'Depot', 'Bank')"}) {
    ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  sqlite3_close(raw);
  // With no -wal file beside it, everything written so far is in the main file, and the rows found
  // later must have come from there.
  ASSERT_FALSE(std::filesystem::exists(path + "-wal"));

  auto db = Connect(ConfigFor(path));
  ASSERT_TRUE(db.has_value()) << db.error().message;
  EXPECT_EQ(QueryText(**db, "PRAGMA journal_mode"), "wal");
  // One value per table is joined: the e-mail written under WAL, then "vorher" with 12.5 and
  // "Depot", both written in the older mode. If one of the tables had lost its row, its
  // group_concat would be NULL and make the whole result NULL.
  EXPECT_EQ(QueryText(**db,
                      "SELECT (SELECT group_concat(email) FROM users) || ',' || "
                      "(SELECT group_concat(description || amount) FROM transactions) || ',' || "
                      "(SELECT group_concat(name) FROM depots)"),
            "alt@example.com,vorher12.5,Depot");
  // Writing must work after the switch too: the depot from before and this one make 2.
  MustExec(**db, "INSERT INTO depots (user_id, name, broker) VALUES (1, 'Neu', 'Bank')");
  EXPECT_EQ(QueryText(**db, "SELECT count(*) FROM depots"), "2");
}

// An older database: a missing column, a column with another default, a
// table without its foreign keys, a NOT NULL the schema no longer wants.
class OlderSchema : public ::testing::Test {
 protected:
  // The file is opened without Migrate, so a test starts with no tables and writes the older ones
  // it needs through `old`. It then calls migrate(), mostly after old.reset().
  void SetUp() override {
    auto opened = Database::Open(path);
    ASSERT_TRUE(opened.has_value());
    old = *opened;
  }
  // ASSERT macros need a function returning void, so a failure is recorded with EXPECT and a null
  // pointer is returned. Tests therefore check the result with ASSERT_TRUE before they use it.
  std::shared_ptr<Database> migrate() {
    auto connected = Connect(ConfigFor(path));
    EXPECT_TRUE(connected.has_value()) << connected.error().message;
    return connected.value_or(nullptr);
  }
  // The six tables as this schema writes them, with one transaction of user 3.
  void writeTablesWithOneTransaction() {
    // These are the current statements, so the tables need no change themselves; what the calling
    // test leaves out or alters is the indexes.
    for (const char* table : {kUsersSql, kCategoriesSql, kBankAccountsSql, kRecurrenceRulesSql,
                              kTransactionsSql, kDepotsSql}) {
      MustExec(*old, std::string_view(table));
    }
    // User 3 has no row in users. The tests use the id to find this transaction again after the
    // upgrade.
    MustExec(*old,
             "INSERT INTO transactions (user_id, amount, description, type, date) "
             "VALUES (3, 5, 'x', 'expense', '2025-03-14 00:00:00+00:00')");
  }
  TempDir dir;
  // This is initialised from dir, so dir has to be declared before it. Members are destroyed in
  // reverse order, so `old` also lets go of the database before dir is destroyed.
  std::string path = dir.File("old.db");
  std::shared_ptr<Database> old;
};

// The old table lacks depot_number and total_value but has its foreign key, and the columns it
// does have match the schema. So nothing calls for a rebuild, and adding columns is enough.
TEST_F(OlderSchema, MissingColumnIsAddedInPlace) {
  MustExec(*old,
           "CREATE TABLE `depots` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer "
           "NOT NULL,`name` text NOT NULL,`broker` text NOT NULL,`created_at` "
           "datetime,`updated_at` datetime,CONSTRAINT `fk_users_depots` FOREIGN KEY "
           "(`user_id`) REFERENCES `users`(`id`))");
  MustExec(*old, "INSERT INTO depots (user_id, name, broker) VALUES (7, 'Alt', 'Bank')");
  // `old` is not reset in this test, so the upgrade runs while another connection to the file is
  // open.
  auto db = migrate();
  ASSERT_TRUE(db);
  // The existing row gets the default of total_value, shown as 0.0 because the column is real. The
  // column depot_number has no default and becomes NULL, and coalesce is needed because joining a
  // NULL would turn the whole result into NULL.
  EXPECT_EQ(QueryText(*db,
                      "SELECT name || ',' || total_value || ',' || "
                      "coalesce(depot_number, 'null') FROM depots"),
            "Alt,0.0,null");
  // Added, not rebuilt: the statement keeps its first words and gains the columns.
  EXPECT_THAT(QueryText(*db, "SELECT sql FROM sqlite_master WHERE name = 'depots'"),
              HasSubstr("CREATE TABLE `depots` (`id`"));
  // SQLite adds a new column's definition to the stored CREATE statement, so the column can be
  // found in that text.
  EXPECT_THAT(QueryText(*db, "SELECT sql FROM sqlite_master WHERE name = 'depots'"),
              HasSubstr("`total_value` real DEFAULT 0"));
}

// Both tables have differences that cannot be mended by adding a column, so they must be made anew
// and their rows copied. The test follows what could get lost on the way: values, a column the
// schema does not know, indexes, and the counter for ids.
TEST_F(OlderSchema, DifferingColumnsAndMissingKeysRebuildWithTheRows) {
  // Another default for color, a NOT NULL icon, no foreign key.
  MustExec(*old,
           "CREATE TABLE categories (id integer PRIMARY KEY AUTOINCREMENT, user_id integer "
           "NOT NULL, name text NOT NULL, description text, color text DEFAULT '#000000', "
           "icon text NOT NULL DEFAULT \"💰\", created_at datetime, updated_at datetime, "
           "legacy text)");
  // Only the foreign keys are missing.
  MustExec(*old,
           "CREATE TABLE `transactions` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` "
           "integer NOT NULL,`bank_account_id` integer,`category_id` integer,`amount` real "
           "NOT NULL,`description` text NOT NULL,`type` text NOT NULL,`date` datetime NOT "
           "NULL,`is_recurring` numeric DEFAULT false,`recurrence_rule_id` "
           "integer,`created_at` datetime,`updated_at` datetime)");
  // An index of another program and one of ours, both on a table that is rebuilt.
  MustExec(*old, "CREATE INDEX legacy_by_name ON categories(legacy, name)");
  // This index already has the schema's exact text, so the upgrade must end with it present once,
  // not twice.
  MustExec(*old, kLookupIndexes[3]);
  MustExec(*old,
           "INSERT INTO categories (user_id, name, color, icon, legacy) "
           "VALUES (1, 'Miete', '#111111', '🏠', 'x'), (1, 'Weg', '#222222', '🗑', 'y')");
  // The deleted row had id 2, so sqlite_sequence stands at 2 while the largest id left is 1. A
  // rebuild that copied just the rows would lose that, which the insert at the end of the test
  // finds out.
  MustExec(*old, "DELETE FROM categories WHERE name = 'Weg'");
  MustExec(*old,
           "INSERT INTO transactions (user_id, category_id, amount, description, type, "
           "date) VALUES (1, 1, 800, 'Miete März', 'expense', '2025-03-01 00:00:00+00:00')");
  old.reset();

  auto db = migrate();
  ASSERT_TRUE(db);
  std::string categories =
      QueryText(*db, "SELECT sql FROM sqlite_master WHERE name = 'categories'");
  EXPECT_THAT(categories, HasSubstr("`color` text DEFAULT \"#6B7280\""));
  // The old column read NOT NULL before its DEFAULT. Finding "text DEFAULT" directly, with a comma
  // after the value, shows that the constraint is gone.
  EXPECT_THAT(categories, HasSubstr("`icon` text DEFAULT \"💰\","));
  EXPECT_THAT(categories, HasSubstr("CONSTRAINT `fk_users_categories`"));
  EXPECT_THAT(QueryText(*db, "SELECT sql FROM sqlite_master WHERE name = 'transactions'"),
              HasSubstr("CONSTRAINT `fk_recurrence_rules_transactions`"));
  // The row keeps its own color and icon instead of taking the new defaults. The column legacy and
  // its value x survive although the schema does not list them.
  EXPECT_EQ(QueryText(*db, "SELECT group_concat(name || color || icon || legacy) FROM categories"),
            "Miete#111111🏠x");
  // The transactions table was rebuilt for its missing foreign keys alone, and its row must come
  // through with the amount as a real, 800.0.
  EXPECT_EQ(QueryText(*db, "SELECT description || amount FROM transactions"), "Miete März800.0");
  // The rebuild keeps every index; the missing ones of the schema are added.
  EXPECT_THAT(indexStatements(*db), HasSubstr("CREATE INDEX legacy_by_name ON categories(legacy, "
                                              "name)"));
  for (const char* index : kLookupIndexes) EXPECT_THAT(indexStatements(*db), HasSubstr(index));
  // Four of the eight lookup indexes are on transactions: by user and date, by recurrence rule, by
  // account and date, and by category. A fifth would mean that the one made beforehand was
  // duplicated.
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM pragma_index_list('transactions')"), "4");
  // No temporary table is left, and the deleted id 2 is not given again.
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM sqlite_master WHERE name LIKE '%temp%'"), "0");
  // The counter carried over from the old table stands at 2, so this row gets 3. A counter reset
  // to the largest id left would give 2.
  MustExec(*db, "INSERT INTO categories (user_id, name) VALUES (1, 'Neu')");
  EXPECT_EQ(QueryText(*db, "SELECT id FROM categories WHERE name = 'Neu'"), "3");

  // Once rebuilt, a further start changes nothing.
  std::string before = schemaState(*db);
  // The extra column and the index legacy_by_name are still there. This run shows that such
  // leftovers do not count as a difference, which would otherwise cause a rebuild at each start.
  ASSERT_TRUE(Migrate(*db).has_value());
  EXPECT_EQ(schemaState(*db), before);
}

// Here the file is laxer than the schema: name may be NULL. Tightening it could fail on rows that
// hold NULL, so the table is left as it is. The opposite case, a NOT NULL the schema does not
// want, does lead to a rebuild, as with icon above.
TEST_F(OlderSchema, NullableColumnWantedNotNullStays) {
  const char* users =
      "CREATE TABLE `users` (`id` integer PRIMARY KEY AUTOINCREMENT,`name` "
      "text,`email` text NOT NULL,`password_hash` text NOT NULL,`created_at` "
      "datetime,`updated_at` datetime)";
  MustExec(*old, users);
  old.reset();
  auto db = migrate();
  ASSERT_TRUE(db);
  // The whole statement is compared, so neither a rebuild nor an added column would go unnoticed.
  // The new e-mail index is an object of its own and does not alter this text.
  EXPECT_EQ(QueryText(*db, "SELECT sql FROM sqlite_master WHERE name = 'users'"), users);
}

// The table already matches the schema, so the upgrade must look at indexes separately and not
// skip them when the table is in order.
TEST_F(OlderSchema, MissingIndexIsCreated) {
  MustExec(*old, std::string_view(kUsersSql));
  old.reset();
  auto db = migrate();
  ASSERT_TRUE(db);
  EXPECT_EQ(QueryText(*db, "SELECT sql FROM sqlite_master WHERE name = 'idx_users_email'"),
            "CREATE UNIQUE INDEX `idx_users_email` ON `users`(`email`)");
}

// A file with the six tables and only the e-mail index, as written before the
// lookup indexes: the next start adds them and leaves every table statement.
TEST_F(OlderSchema, FileWithoutLookupIndexesGetsThem) {
  writeTablesWithOneTransaction();
  // With the e-mail index in place, the lookup indexes are what the six tables still lack.
  MustExec(*old, "CREATE UNIQUE INDEX `idx_users_email` ON `users`(`email`)");
  // The snapshot also holds sqlite_sequence, which SQLite made for the AUTOINCREMENT columns. The
  // later query does not exclude it either, so both sides contain it.
  const std::string tables = QueryText(
      *old, "SELECT group_concat(sql, ';') FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
  old.reset();

  auto db = migrate();
  ASSERT_TRUE(db);
  for (const char* index : kLookupIndexes) EXPECT_THAT(indexStatements(*db), HasSubstr(index));
  // The six keep their statements; the added tables come after them.
  EXPECT_EQ(
      QueryText(*db,
                "SELECT group_concat(sql, ';') FROM sqlite_master WHERE type = 'table' "
                "AND name NOT IN ('transfers', 'imported_transactions', "
                "'bank_account_balances', 'dashboard_sums', 'sessions', 'two_factor', "
                "'recovery_codes', 'category_rules', 'budgets', 'login_failures', "
                "'change_counters') AND name NOT GLOB 'transactions_*' "
                "ORDER BY rowid"),
      tables);
  // A user's transactions are now read through the index, not by a scan of the table.
  std::string plan;
  // The fourth column of EXPLAIN QUERY PLAN is the readable description of a step; the first three
  // are numbers.
  ASSERT_TRUE(QueryOnce(*db, "EXPLAIN QUERY PLAN SELECT amount FROM transactions WHERE user_id = ?",
                        {3}, [&](const Row& row) { plan += row.Text(3); }));
  // COVERING means that SQLite answers from the index without reading the table. That works
  // because the index holds amount as well as user_id, so taking amount out of it would fail this
  // check.
  EXPECT_THAT(plan, HasSubstr("COVERING INDEX idx_transactions_user_id_date"));
}

// Marks of imported rows written before they kept their import key get the
// key columns, empty, and stay.
TEST_F(OlderSchema, ImportMarksWithoutKeysGetTheKeyColumns) {
  // This older table has neither the five key columns nor a foreign key.
  MustExec(*old,
           "CREATE TABLE `imported_transactions` (`transaction_id` integer PRIMARY KEY,`user_id` "
           "integer NOT NULL)");
  // The insert without column names fits because the table has exactly two columns: transaction 7
  // and user 1. No such transaction exists, and the mark must still be kept.
  MustExec(*old, "INSERT INTO imported_transactions VALUES (7, 1)");
  old.reset();
  auto db = migrate();
  ASSERT_TRUE(db);
  EXPECT_EQ(
      QueryText(*db,
                "SELECT group_concat(name, ',') FROM pragma_table_info('imported_transactions')"),
      "transaction_id,user_id,bank_account_id,date,amount,type,description_sha256");
  // The hash has to be NULL, which coalesce shows as 'none'; an empty text would give "7|1|".
  // RowsWithoutAKeyAreFoundByEitherText starts from such a mark without a key.
  EXPECT_EQ(QueryText(*db,
                      "SELECT transaction_id || '|' || user_id || '|' || "
                      "coalesce(description_sha256, 'none') FROM imported_transactions"),
            "7|1|none");
}

// A file from before the index carried the dashboard's columns.
TEST_F(OlderSchema, IndexOfFewerColumnsIsMadeAgainWithTheSchemasColumns) {
  writeTablesWithOneTransaction();
  // The name is the schema's but two columns stand in place of eight. A check by name alone would
  // take this index as present, so its definition has to be compared too.
  MustExec(*old,
           "CREATE INDEX `idx_transactions_user_id_date` ON `transactions`(`user_id`,`date`)");
  MustExec(*old, "CREATE INDEX `idx_own` ON `transactions`(`description`)");
  old.reset();

  auto db = migrate();
  ASSERT_TRUE(db);
  const std::string indexes = indexStatements(*db);
  EXPECT_THAT(indexes, HasSubstr(kLookupIndexes[3]));
  // The closing bracket directly after `date` occurs in the old index; the new one has a comma
  // there and goes on. So the pattern finds the old statement without matching its replacement.
  EXPECT_THAT(indexes, Not(HasSubstr("`transactions`(`user_id`,`date`)")));
  EXPECT_THAT(indexes, HasSubstr("CREATE INDEX `idx_own`"));  // not the schema's: left alone
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM transactions WHERE user_id = 3"), "1");
  // SQLite's integrity_check also compares the entries of the indexes with the rows of their
  // tables. It would report the new index if the transaction stored before the upgrade were
  // missing from it.
  EXPECT_EQ(QueryText(*db, "PRAGMA integrity_check"), "ok");
}

// The table lacks broker, which the schema wants NOT NULL and without a default, so there is no
// value the stored row could be given. The start must then fail with an error that names NOT NULL,
// not fill in something of its own.
TEST_F(OlderSchema, NotNullColumnWithoutDefaultCannotBeAddedToRows) {
  MustExec(*old,
           "CREATE TABLE `depots` (`id` integer PRIMARY KEY AUTOINCREMENT,`user_id` integer "
           "NOT NULL,`name` text NOT NULL)");
  MustExec(*old, "INSERT INTO depots (user_id, name) VALUES (1, 'D')");
  old.reset();
  // Connect is called directly because migrate() would report the expected failure as a failed
  // test.
  auto db = Connect(ConfigFor(path));
  ASSERT_FALSE(db.has_value());
  EXPECT_THAT(db.error().message, HasSubstr("NOT NULL"));
}

}  // namespace
}  // namespace talerwerk::db
