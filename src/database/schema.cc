#include "database/schema.h"

#include <fmt/format.h>

#include <array>

#include "models/record_fields.h"

namespace talerwerk::db {
namespace {

// A record's columns as its descriptor lists them, `id` first.
template <class R>
constexpr auto columnsOf() {
  constexpr auto& fields = RecordFields<R>::fields;
  std::array<ColumnDef, fields.size() + 1> columns{};
  columns[0] = {"id", kIdDefinition};
  for (size_t i = 0; i < fields.size(); ++i) {
    columns[i + 1] = {fields[i].column, fields[i].definition};
  }
  return columns;
}

constexpr auto kUsers = columnsOf<User>();
constexpr std::array<IndexDef, 1> kUsersIndexes{{
    {"idx_users_email", "CREATE UNIQUE INDEX `idx_users_email` ON `users`(`email`)"},
}};

constexpr auto kCategories = columnsOf<Category>();
constexpr std::array<ForeignKeyDef, 1> kCategoriesKeys{{
    {"fk_users_categories", "user_id", "users"},
}};
constexpr std::array<IndexDef, 1> kCategoriesIndexes{{
    {"idx_categories_user_id", "CREATE INDEX `idx_categories_user_id` ON `categories`(`user_id`)"},
}};

constexpr auto kBankAccounts = columnsOf<BankAccount>();
constexpr std::array<ForeignKeyDef, 1> kBankAccountsKeys{{
    {"fk_users_bank_accounts", "user_id", "users"},
}};
constexpr std::array<IndexDef, 1> kBankAccountsIndexes{{
    {"idx_bank_accounts_user_id",
     "CREATE INDEX `idx_bank_accounts_user_id` ON `bank_accounts`(`user_id`)"},
}};

constexpr auto kRecurrenceRules = columnsOf<RecurrenceRule>();
constexpr std::array<ForeignKeyDef, 3> kRecurrenceRulesKeys{{
    {"fk_users_recurrence_rules", "user_id", "users"},
    {"fk_recurrence_rules_category", "category_id", "categories"},
    {"fk_recurrence_rules_bank_account", "bank_account_id", "bank_accounts"},
}};
constexpr std::array<IndexDef, 1> kRecurrenceRulesIndexes{{
    {"idx_recurrence_rules_user_id",
     "CREATE INDEX `idx_recurrence_rules_user_id` ON `recurrence_rules`(`user_id`)"},
}};

constexpr auto kTransactions = columnsOf<Transaction>();
constexpr std::array<ForeignKeyDef, 4> kTransactionsKeys{{
    {"fk_users_transactions", "user_id", "users"},
    {"fk_categories_transactions", "category_id", "categories"},
    {"fk_bank_accounts_transactions", "bank_account_id", "bank_accounts"},
    {"fk_recurrence_rules_transactions", "recurrence_rule_id", "recurrence_rules"},
}};
// (user_id, date): a user's rows in the list's order (date, created_at, id;
// the id named, so that SQLite sees that order before the riding columns),
// for the lists newest first, their pages deep down and the dashboard's
// windows alike. Type, amount and the references ride along so that the
// dashboard's sums and a filter's count and sums read the index alone, a few
// pages of it, instead of one table page per row.
// (bank_account_id, date): an account's bookings since its balance was typed,
// for the current balances, with every column the counting rule reads, so
// that the read stays inside the index; and the list of one account.
// (category_id, user_id, date): the list of one category. The two begin with
// the reference, not the user, so that a statement on the user's rows alone
// keeps to the date index and its order.
constexpr std::array<IndexDef, 4> kTransactionsIndexes{{
    {"idx_transactions_user_id_date",
     "CREATE INDEX `idx_transactions_user_id_date` ON "
     "`transactions`(`user_id`,`date`,`created_at`,`id`,`type`,`amount`,`category_id`,"
     "`bank_account_id`)"},
    {"idx_transactions_recurrence_rule_id",
     "CREATE INDEX `idx_transactions_recurrence_rule_id` ON `transactions`(`recurrence_rule_id`)"},
    {"idx_transactions_bank_account_id_date",
     "CREATE INDEX `idx_transactions_bank_account_id_date` ON "
     "`transactions`(`bank_account_id`,`date`,`user_id`,`type`,`amount`,`created_at`,"
     "`is_recurring`,`recurrence_rule_id`)"},
    {"idx_transactions_category_id",
     "CREATE INDEX `idx_transactions_category_id` ON "
     "`transactions`(`category_id`,`user_id`,`date`,`created_at`,`id`,`type`,`amount`)"},
}};

constexpr auto kDepots = columnsOf<Depot>();
constexpr std::array<ForeignKeyDef, 1> kDepotsKeys{{
    {"fk_users_depots", "user_id", "users"},
}};
constexpr std::array<IndexDef, 1> kDepotsIndexes{{
    {"idx_depots_user_id", "CREATE INDEX `idx_depots_user_id` ON `depots`(`user_id`)"},
}};

// Tables beyond the original six, which keep their statements.

// Money moved between two of a user's bank accounts.
constexpr auto kTransfers = columnsOf<Transfer>();
constexpr std::array<ForeignKeyDef, 3> kTransfersKeys{{
    {"fk_users_transfers", "user_id", "users"},
    {"fk_transfers_from_account", "from_account_id", "bank_accounts"},
    {"fk_transfers_to_account", "to_account_id", "bank_accounts"},
}};
// The list by date, and each account's side for its balance.
constexpr std::array<IndexDef, 3> kTransfersIndexes{{
    {"idx_transfers_user_id_date",
     "CREATE INDEX `idx_transfers_user_id_date` ON `transfers`(`user_id`,`date`)"},
    {"idx_transfers_from_account_id_date",
     "CREATE INDEX `idx_transfers_from_account_id_date` ON "
     "`transfers`(`from_account_id`,`date`,`user_id`)"},
    {"idx_transfers_to_account_id_date",
     "CREATE INDEX `idx_transfers_to_account_id_date` ON "
     "`transfers`(`to_account_id`,`date`,`user_id`)"},
}};

// The transactions an import booked: on the day a balance was typed, they
// count by their date, not by when they were written. Each keeps the import
// key it was booked under, as the file gave it (account, day, amount,
// direction and the SHA-256 of the uncut text), so the next import of the
// same file finds it however it was edited since. The key columns are empty
// for rows marked before keys were kept; they take NULL so that migration can
// add them to such a table.
constexpr std::array<ColumnDef, 7> kImportedTransactions{{
    {"transaction_id", "integer PRIMARY KEY"},
    {"user_id", "integer NOT NULL"},
    {"bank_account_id", "integer"},
    {"date", "datetime"},
    {"amount", "real"},
    {"type", "text"},
    {"description_sha256", "text"},
}};
constexpr std::array<ForeignKeyDef, 3> kImportedTransactionsKeys{{
    {"fk_users_imported_transactions", "user_id", "users"},
    {"fk_imported_transactions_transaction", "transaction_id", "transactions"},
    {"fk_imported_transactions_bank_account", "bank_account_id", "bank_accounts"},
}};
constexpr std::array<IndexDef, 2> kImportedTransactionsIndexes{{
    {"idx_imported_transactions_user_id",
     "CREATE INDEX `idx_imported_transactions_user_id` ON `imported_transactions`(`user_id`)"},
    {"idx_imported_transactions_bank_account_id",
     "CREATE INDEX `idx_imported_transactions_bank_account_id` ON "
     "`imported_transactions`(`bank_account_id`)"},
}};

// Per bank account, the part of its current balance that no longer changes
// with the clock: the counted bookings dated before `through` (a day), for
// the balance typed at `anchor` (the account's updated_at as stored). Amounts
// in whole cents are added as cents, so the part and the rest add up to the
// very figure of one pass; others (written by other programs) in `rest`. A
// change to a booking dated before `through` removes the row (the triggers
// below), as does a new anchor (the row no longer matches it); the next read
// makes it again.
constexpr std::array<ColumnDef, 6> kBankAccountBalances{{
    {"bank_account_id", "integer PRIMARY KEY"},
    {"user_id", "integer NOT NULL"},
    {"anchor", "text NOT NULL"},
    {"through", "text NOT NULL"},
    {"cents", "integer NOT NULL"},
    {"rest", "real NOT NULL"},
}};
constexpr std::array<ForeignKeyDef, 2> kBankAccountBalancesKeys{{
    {"fk_users_bank_account_balances", "user_id", "users"},
    {"fk_bank_account_balances_bank_account", "bank_account_id", "bank_accounts"},
}};
constexpr std::array<IndexDef, 1> kBankAccountBalancesIndexes{{
    {"idx_bank_account_balances_user_id",
     "CREATE INDEX `idx_bank_account_balances_user_id` ON `bank_account_balances`(`user_id`)"},
}};
// Every way a booking can enter, leave or change: any statement of any
// program, so no write path can forget it.
constexpr std::array<TriggerDef, 6> kBankAccountBalancesTriggers{{
    {"trg_transactions_insert_balance",
     "CREATE TRIGGER `trg_transactions_insert_balance` AFTER INSERT ON `transactions` BEGIN "
     "DELETE FROM `bank_account_balances` WHERE `bank_account_id` = NEW.`bank_account_id` AND "
     "NOT NEW.`date` >= `through`; END"},
    {"trg_transactions_delete_balance",
     "CREATE TRIGGER `trg_transactions_delete_balance` AFTER DELETE ON `transactions` BEGIN "
     "DELETE FROM `bank_account_balances` WHERE `bank_account_id` = OLD.`bank_account_id` AND "
     "NOT OLD.`date` >= `through`; END"},
    {"trg_transactions_update_balance",
     "CREATE TRIGGER `trg_transactions_update_balance` AFTER UPDATE ON `transactions` BEGIN "
     "DELETE FROM `bank_account_balances` WHERE (`bank_account_id` = OLD.`bank_account_id` AND "
     "NOT OLD.`date` >= `through`) OR (`bank_account_id` = NEW.`bank_account_id` AND NOT "
     "NEW.`date` >= `through`); END"},
    {"trg_transfers_insert_balance",
     "CREATE TRIGGER `trg_transfers_insert_balance` AFTER INSERT ON `transfers` BEGIN "
     "DELETE FROM `bank_account_balances` WHERE `bank_account_id` IN (NEW.`from_account_id`, "
     "NEW.`to_account_id`) AND NOT NEW.`date` >= `through`; END"},
    {"trg_transfers_delete_balance",
     "CREATE TRIGGER `trg_transfers_delete_balance` AFTER DELETE ON `transfers` BEGIN "
     "DELETE FROM `bank_account_balances` WHERE `bank_account_id` IN (OLD.`from_account_id`, "
     "OLD.`to_account_id`) AND NOT OLD.`date` >= `through`; END"},
    {"trg_transfers_update_balance",
     "CREATE TRIGGER `trg_transfers_update_balance` AFTER UPDATE ON `transfers` BEGIN "
     "DELETE FROM `bank_account_balances` WHERE (`bank_account_id` IN (OLD.`from_account_id`, "
     "OLD.`to_account_id`) AND NOT OLD.`date` >= `through`) OR (`bank_account_id` IN "
     "(NEW.`from_account_id`, NEW.`to_account_id`) AND NOT NEW.`date` >= `through`); END"},
}};

// Per user, the dashboard's sums of its windows over the transactions dated
// up to `through` (the end of the day before yesterday), each as the state
// of SQLite's sum after those rows in the (user_id, date, ...) index's
// order, which `scan_order` names: the dashboard reads only the rows dated
// since and goes on from these states, bit for bit. `kind` is "income" or
// "expense" for the rows of the window from `window_from` to `window_to`,
// "balance" for every row up to `window_to`. A change to a booking dated up
// to `through` removes the user's rows (the triggers below); the next
// dashboard makes them again.
constexpr std::array<ColumnDef, 7> kDashboardSums{{
    {"user_id", "integer NOT NULL"},
    {"through", "text NOT NULL"},
    {"scan_order", "text NOT NULL"},
    {"kind", "text NOT NULL"},
    {"window_from", "text NOT NULL"},
    {"window_to", "text NOT NULL"},
    {"state", "text NOT NULL"},
}};
constexpr std::array<ForeignKeyDef, 1> kDashboardSumsKeys{{
    {"fk_users_dashboard_sums", "user_id", "users"},
}};
constexpr std::array<IndexDef, 1> kDashboardSumsIndexes{{
    {"idx_dashboard_sums_user_id",
     "CREATE INDEX `idx_dashboard_sums_user_id` ON `dashboard_sums`(`user_id`)"},
}};
// "+" takes the column's affinity away, so that the date compares with
// `through` as it does with the dashboard's bounds: a date stored as a
// number lies before every text, and removes the rows too. The update
// trigger fires for the columns that decide a row's sums or its place in
// the index's order.
constexpr std::array<TriggerDef, 3> kDashboardSumsTriggers{{
    {"trg_transactions_insert_dashboard",
     "CREATE TRIGGER `trg_transactions_insert_dashboard` AFTER INSERT ON `transactions` BEGIN "
     "DELETE FROM `dashboard_sums` WHERE `user_id` = NEW.`user_id` AND "
     "NEW.`date` <= +`through`; END"},
    {"trg_transactions_delete_dashboard",
     "CREATE TRIGGER `trg_transactions_delete_dashboard` AFTER DELETE ON `transactions` BEGIN "
     "DELETE FROM `dashboard_sums` WHERE `user_id` = OLD.`user_id` AND "
     "OLD.`date` <= +`through`; END"},
    {"trg_transactions_update_dashboard",
     "CREATE TRIGGER `trg_transactions_update_dashboard` AFTER UPDATE OF `user_id`, `date`, "
     "`created_at`, `id`, `type`, `amount` ON `transactions` BEGIN "
     "DELETE FROM `dashboard_sums` WHERE (`user_id` = OLD.`user_id` AND "
     "OLD.`date` <= +`through`) OR (`user_id` = NEW.`user_id` AND NEW.`date` <= +`through`); "
     "END"},
}};

// A signed-in browser: only the SHA-256 of its random id is kept, so a copy
// of the file signs nobody in. The unique index is the per-request lookup.
constexpr std::array<ColumnDef, 7> kSessions{{
    {"id", "integer PRIMARY KEY AUTOINCREMENT"},
    {"user_id", "integer NOT NULL"},
    {"token_hash", "text NOT NULL"},
    {"user_agent", "text"},
    {"client_address", "text"},
    {"created_at", "datetime"},
    {"last_used_at", "datetime"},
}};
constexpr std::array<ForeignKeyDef, 1> kSessionsKeys{{
    {"fk_users_sessions", "user_id", "users"},
}};
constexpr std::array<IndexDef, 2> kSessionsIndexes{{
    {"idx_sessions_token_hash",
     "CREATE UNIQUE INDEX `idx_sessions_token_hash` ON `sessions`(`token_hash`)"},
    {"idx_sessions_user_id", "CREATE INDEX `idx_sessions_user_id` ON `sessions`(`user_id`)"},
}};

// The user's authenticator secret (sealed with a key derived from
// session.secret), the one being set up, and the last time step used, so a
// code is accepted once.
constexpr std::array<ColumnDef, 8> kTwoFactor{{
    {"id", "integer PRIMARY KEY AUTOINCREMENT"},
    {"user_id", "integer NOT NULL"},
    {"secret", "text"},
    {"pending_secret", "text"},
    {"enabled", "numeric DEFAULT false"},
    {"last_used_step", "integer DEFAULT 0"},
    {"created_at", "datetime"},
    {"updated_at", "datetime"},
}};
constexpr std::array<ForeignKeyDef, 1> kTwoFactorKeys{{
    {"fk_users_two_factor", "user_id", "users"},
}};
constexpr std::array<IndexDef, 1> kTwoFactorIndexes{{
    {"idx_two_factor_user_id",
     "CREATE UNIQUE INDEX `idx_two_factor_user_id` ON `two_factor`(`user_id`)"},
}};

// One-time recovery codes, kept only as their SHA-256.
constexpr std::array<ColumnDef, 5> kRecoveryCodes{{
    {"id", "integer PRIMARY KEY AUTOINCREMENT"},
    {"user_id", "integer NOT NULL"},
    {"code_hash", "text NOT NULL"},
    {"used_at", "datetime"},
    {"created_at", "datetime"},
}};
constexpr std::array<ForeignKeyDef, 1> kRecoveryCodesKeys{{
    {"fk_users_recovery_codes", "user_id", "users"},
}};
constexpr std::array<IndexDef, 1> kRecoveryCodesIndexes{{
    {"idx_recovery_codes_user_id",
     "CREATE INDEX `idx_recovery_codes_user_id` ON `recovery_codes`(`user_id`)"},
}};

// Rules that sort a transaction arriving without a category into one: a
// text the description contains, optionally only for one account.
constexpr auto kCategoryRules = columnsOf<CategoryRule>();
constexpr std::array<ForeignKeyDef, 3> kCategoryRulesKeys{{
    {"fk_users_category_rules", "user_id", "users"},
    {"fk_category_rules_category", "category_id", "categories"},
    {"fk_category_rules_bank_account", "bank_account_id", "bank_accounts"},
}};
constexpr std::array<IndexDef, 1> kCategoryRulesIndexes{{
    {"idx_category_rules_user_id",
     "CREATE INDEX `idx_category_rules_user_id` ON `category_rules`(`user_id`)"},
}};

// A category's monthly budget: at most one row per category.
constexpr auto kBudgets = columnsOf<Budget>();
constexpr std::array<ForeignKeyDef, 2> kBudgetsKeys{{
    {"fk_users_budgets", "user_id", "users"},
    {"fk_budgets_category", "category_id", "categories"},
}};
constexpr std::array<IndexDef, 2> kBudgetsIndexes{{
    {"idx_budgets_category_id",
     "CREATE UNIQUE INDEX `idx_budgets_category_id` ON `budgets`(`category_id`)"},
    {"idx_budgets_user_id", "CREATE INDEX `idx_budgets_user_id` ON `budgets`(`user_id`)"},
}};

// Failed sign-ins, one row per failure and counter key (address, client or
// known device), in whole Unix seconds: the sign-in throttle of every server
// process counts the same rows. Rows older than the throttle's window go at
// each new failure.
constexpr std::array<ColumnDef, 3> kLoginFailures{{
    {"id", "integer PRIMARY KEY AUTOINCREMENT"},
    {"counter_key", "text NOT NULL"},
    {"failed_at", "integer NOT NULL"},
}};
constexpr std::array<IndexDef, 2> kLoginFailuresIndexes{{
    {"idx_login_failures_counter_key_failed_at",
     "CREATE INDEX `idx_login_failures_counter_key_failed_at` ON "
     "`login_failures`(`counter_key`,`failed_at`)"},
    {"idx_login_failures_failed_at",
     "CREATE INDEX `idx_login_failures_failed_at` ON `login_failures`(`failed_at`)"},
}};

// Counters that move with every change of what they name (the session
// records, one user's rows): a process keeps what it computed from the
// database only while the counter it read first is unchanged, so several
// processes on one database never serve each other's stale results.
constexpr std::array<ColumnDef, 3> kChangeCounters{{
    {"id", "integer PRIMARY KEY AUTOINCREMENT"},
    {"name", "text NOT NULL"},
    {"generation", "integer NOT NULL DEFAULT 0"},
}};
constexpr std::array<IndexDef, 1> kChangeCountersIndexes{{
    {"idx_change_counters_name",
     "CREATE UNIQUE INDEX `idx_change_counters_name` ON `change_counters`(`name`)"},
}};

constexpr std::array<TableDef, 17> kSchema{{
    {RecordFields<User>::table, kUsers, {}, kUsersIndexes},
    {RecordFields<Category>::table, kCategories, kCategoriesKeys, kCategoriesIndexes},
    {RecordFields<BankAccount>::table, kBankAccounts, kBankAccountsKeys, kBankAccountsIndexes},
    {RecordFields<RecurrenceRule>::table, kRecurrenceRules, kRecurrenceRulesKeys,
     kRecurrenceRulesIndexes},
    {RecordFields<Transaction>::table, kTransactions, kTransactionsKeys, kTransactionsIndexes},
    {RecordFields<Depot>::table, kDepots, kDepotsKeys, kDepotsIndexes},
    {RecordFields<Transfer>::table, kTransfers, kTransfersKeys, kTransfersIndexes},
    {"imported_transactions", kImportedTransactions, kImportedTransactionsKeys,
     kImportedTransactionsIndexes},
    {"bank_account_balances", kBankAccountBalances, kBankAccountBalancesKeys,
     kBankAccountBalancesIndexes, kBankAccountBalancesTriggers},
    {"dashboard_sums", kDashboardSums, kDashboardSumsKeys, kDashboardSumsIndexes,
     kDashboardSumsTriggers},
    {"sessions", kSessions, kSessionsKeys, kSessionsIndexes},
    {"two_factor", kTwoFactor, kTwoFactorKeys, kTwoFactorIndexes},
    {"recovery_codes", kRecoveryCodes, kRecoveryCodesKeys, kRecoveryCodesIndexes},
    {RecordFields<CategoryRule>::table, kCategoryRules, kCategoryRulesKeys, kCategoryRulesIndexes},
    {RecordFields<Budget>::table, kBudgets, kBudgetsKeys, kBudgetsIndexes},
    {"login_failures", kLoginFailures, {}, kLoginFailuresIndexes},
    {"change_counters", kChangeCounters, {}, kChangeCountersIndexes},
}};

}  // namespace

std::span<const TableDef> Schema() {
  return kSchema;
}

std::string_view TransactionsUserDateIndex() {
  return kTransactionsIndexes[0].statement;
}

std::string CreateTableStatement(const TableDef& table, std::string_view name,
                                 std::span<const std::string> extra_columns) {
  // Items joined by a bare comma: other tools compare this text.
  std::string items;
  for (const ColumnDef& c : table.columns) {
    items += fmt::format("{}`{}` {}", items.empty() ? "" : ",", c.name, c.definition);
  }
  for (const std::string& extra : extra_columns) items += "," + extra;
  for (const ForeignKeyDef& fk : table.foreign_keys) {
    items += fmt::format(",CONSTRAINT `{}` FOREIGN KEY (`{}`) REFERENCES `{}`(`id`)", fk.name,
                         fk.column, fk.references);
  }
  return fmt::format("CREATE TABLE `{}` ({})", name, items);
}

}  // namespace talerwerk::db
