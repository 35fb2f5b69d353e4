#pragma once
// The transactions page: the latest transactions and the recurrence rules on
// two tabs, the two dialogs whose forms create them, and the script that
// opens the dialogs, switches the tabs, deletes transactions and pauses or
// resumes rules.

#include <string>
#include <vector>

#include "models/records.h"
#include "views/message_box.h"
#include "views/transfer_row.h"

namespace talerwerk::views {

struct TransactionsPageData {
  std::string user_name;
  // Each transaction with its Category and BankAccount loaded, each rule with
  // its Category.
  std::vector<Transaction> transactions;
  // Newest first, shown among the transactions by date.
  std::vector<TransferRow> transfers = {};
  std::vector<RecurrenceRule> rules;
  std::vector<Category> categories;
  std::vector<BankAccount> bank_accounts;
  // "YYYY-MM-DD", the default of both dialogs' date fields.
  std::string today;
  // recurrence.booking: each rule shows its next booking date instead of the
  // chained next date.
  bool booking = false;
  MessageQuery messages;
};

// The whole document.
std::string TransactionsPage(const TransactionsPageData& data);

}  // namespace talerwerk::views
