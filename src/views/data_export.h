#pragma once
// The two downloads of the settings page: the transactions as CSV for a
// spreadsheet in German settings, and every record of the user as JSON.

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/records.h"
#include "models/sorting_records.h"
#include "views/json_writer.h"
#include "views/transfer_row.h"

namespace talerwerk::views {

// UTF-8 with a byte order mark, ";" between fields, CRLF after every line.
// `rows` newest first, with their category and bank account loaded;
// `transfers` newest first, each placed among the rows by its date (after
// the rows of the same instant).
std::string TransactionsCsv(const std::vector<TransactionView>& rows,
                            const std::vector<TransferRow>& transfers = {});

// The same file written as the rows are read: Head first, then Row for each
// transaction newest first (given its category's and account's names), then
// End; the transfers go in between by their dates as above.
class TransactionsCsvStream {
 public:
  explicit TransactionsCsvStream(const std::vector<TransferRow>& transfers)
      : transfers_(transfers) {}
  void Head(std::string& out);
  void Row(std::string& out, const Transaction& t, std::string_view category,
           std::string_view account);
  void End(std::string& out);

 private:
  void transfersFrom(std::string& out, const Time* date);
  const std::vector<TransferRow>& transfers_;
  std::size_t next_ = 0;
};

// One CSV text field: quoted (inner quotes doubled) when it holds ";", a
// quote, a CR or a LF, else as it is. A text a spreadsheet would take for a
// formula (starting with =, +, -, @, a tab or a CR) gets a leading
// apostrophe first, so an imported "=HYPERLINK(…)" stays text. Amounts are
// no text fields: they stay plain numbers.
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

// The same document in pieces appended to `out` as the records are read:
// Begin, then for each list List and its records, then End.
class ExportJsonStream {
 public:
  void Begin(std::string& out, const User& user);
  void List(std::string& out, std::string_view key);
  void Record(std::string& out, const Category& r);
  void Record(std::string& out, const BankAccount& r, double current_balance);
  void Record(std::string& out, const Depot& r);
  void Record(std::string& out, const RecurrenceRule& r);
  void Record(std::string& out, const Transaction& r);
  void Record(std::string& out, const Transfer& r);
  void Record(std::string& out, const CategoryRule& r);
  void Record(std::string& out, const Budget& r);
  void End(std::string& out);

 private:
  void append(std::string& out, const std::function<void(JsonWriter&)>& write);
  bool in_list_ = false;
  bool first_ = true;
};

}  // namespace talerwerk::views
