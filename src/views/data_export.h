#pragma once
// The two downloads of the settings page: the transactions as CSV for a
// spreadsheet in German settings, and every record of the user as JSON.

#include <string>
#include <vector>

#include "models/records.h"

namespace talerwerk::views {

// UTF-8 with a byte order mark, ";" between fields, CRLF after every line.
// `rows` in the order wanted, with their category and bank account loaded.
std::string TransactionsCsv(const std::vector<Transaction>& rows);
// The lines of `rows` alone, appended to a document TransactionsCsv began.
void AppendCsvRows(std::string& out, const std::vector<Transaction>& rows);

// One CSV field: quoted (inner quotes doubled) when it holds ";", a quote, a
// CR or a LF, else as it is.
std::string CsvField(std::string_view text);

// The amount as the CSV shows it: the stored amount for "income", negated
// for every other type; two decimals with a comma, no grouping ("-12,50").
std::string CsvAmount(const Transaction& t);

struct ExportData {
  User user;
  std::vector<Category> categories;
  std::vector<BankAccount> bank_accounts;
  std::vector<Depot> depots;
  std::vector<RecurrenceRule> recurrence_rules;
  std::vector<Transaction> transactions;
};

// {"user":…,"categories":[…],"bank_accounts":[…],"depots":[…],
// "recurrence_rules":[…],"transactions":[…]}, records in their JSON form.
std::string ExportJson(const ExportData& data);

}  // namespace talerwerk::views
