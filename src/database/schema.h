#pragma once
// The wanted schema as data: the six tables of the original schema, then the
// tables added since (transfers, imported_transactions, sessions, two_factor,
// recovery_codes, category_rules, budgets, login_failures, change_counters), in
// dependency order (every table after the tables it
// references), their columns, foreign keys and indexes:
// the unique e-mail index, and the lookup indexes that let a user's rows be
// read without reading every other user's.
// Migrate creates from it and compares existing tables against it.

#include <span>
#include <string>
#include <string_view>

namespace talerwerk::db {

struct ColumnDef {
  std::string_view name;
  std::string_view definition;  // "text NOT NULL", "real DEFAULT 0", ...
};

struct ForeignKeyDef {
  std::string_view name;  // "fk_users_categories"
  std::string_view column;
  std::string_view references;  // a table; always its `id`
};

struct IndexDef {
  std::string_view name;
  std::string_view statement;
};

// A trigger, kept like an index: made when missing, made again when its
// stored statement differs.
struct TriggerDef {
  std::string_view name;
  std::string_view statement;
};

struct TableDef {
  std::string_view name;
  std::span<const ColumnDef> columns;
  std::span<const ForeignKeyDef> foreign_keys;
  std::span<const IndexDef> indexes;          // created right after the table when missing
  std::span<const TriggerDef> triggers = {};  // the same, after the indexes
};

// users, categories, bank_accounts, recurrence_rules, transactions, depots,
// transfers, imported_transactions, bank_account_balances, dashboard_sums,
// sessions, two_factor, recovery_codes, category_rules, budgets, login_failures,
// change_counters.
std::span<const TableDef> Schema();

// The statement of the transactions' (user_id, date, ...) index, whose order
// a read of a user's rows follows, and the dashboard's kept sums with it.
std::string_view TransactionsUserDateIndex();

// CREATE TABLE `name` (`col` def,...,CONSTRAINT `fk` FOREIGN KEY (`col`) REFERENCES `t`(`id`),...)
// under the given name (the table's own, or its "__temp" twin while
// rebuilding). `extra_columns` ("`col` def" each) follow the schema's columns.
std::string CreateTableStatement(const TableDef& table, std::string_view name,
                                 std::span<const std::string> extra_columns = {});

}  // namespace talerwerk::db
