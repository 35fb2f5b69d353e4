#pragma once
// The transactions page: a page of the filtered transactions and transfers
// (with the filter form, the count and sums, the page links and the bar
// that changes the selected rows) and the recurrence rules on two tabs, the two dialogs whose forms
// create them, and the script that opens the dialogs, switches the tabs, deletes transactions and
// pauses or resumes rules.

#include <string>
#include <variant>
#include <vector>

#include "models/records.h"
#include "models/transaction_filter.h"
#include "views/message_box.h"
#include "views/transactions_list.h"
#include "views/transfer_row.h"

namespace talerwerk::views {

// One row of the list: a transaction or a transfer.
using ListItem = std::variant<TransactionView, TransferRow>;

struct TransactionsPageData {
  std::string user_name;
  // The page of the filtered list in its order, each transaction with its
  // category and bank account; each rule with its category and bank account.
  std::vector<ListItem> rows;
  TransactionFilter filter = {};
  ListSummary summary = {};
  std::vector<RecurrenceRuleView> rules;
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
