#pragma once
// The two downloads of the settings page: the transactions as CSV for a
// spreadsheet in German settings, and every record of the user as JSON.

#include <string>
#include <unordered_map>
#include <vector>

#include "models/records.h"
#include "models/sorting_records.h"
#include "views/transfer_row.h"

namespace talerwerk::views {

// UTF-8 with a byte order mark, ";" between fields, CRLF after every line.
// `rows` newest first, with their category and bank account loaded;
// `transfers` newest first, each placed among the rows by its date (after
// the rows of the same instant).
std::string TransactionsCsv(const std::vector<Transaction>& rows,
                            const std::vector<TransferRow>& transfers = {});

// One CSV field: quoted (inner quotes doubled) when it holds ";", a quote, a
// CR or a LF, else as it is.
std::string CsvField(std::string_view text);

// The amount as the CSV shows it: the stored amount for "income", negated
// for every other type; two decimals with a comma, no grouping ("-12,50").
std::string CsvAmount(const Transaction& t);
// A figure as the CSV writes it: two decimals with a comma, no grouping.
std::string CsvMoney(double shown);

struct ExportData {
  User user;
  std::vector<Category> categories;
  std::vector<CategoryRule> category_rules;
  std::vector<Budget> budgets;
  std::vector<BankAccount> bank_accounts;
  std::vector<Depot> depots;
  std::vector<RecurrenceRule> recurrence_rules;
  std::vector<Transaction> transactions;
  std::vector<Transfer> transfers;
  // Account id → current balance, written after each account's `balance`.
  std::unordered_map<uint64_t, double> current_balances;
};

// {"user":…,"categories":[…],"category_rules":[…],"budgets":[…],
// "bank_accounts":[…],"depots":[…],
// "recurrence_rules":[…],"transactions":[…],"transfers":[…]}, records in
// their JSON form, each bank account with its `current_balance`.
std::string ExportJson(const ExportData& data);

}  // namespace talerwerk::views
