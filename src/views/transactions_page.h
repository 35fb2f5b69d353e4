#pragma once
// The transactions page: the latest transactions and the recurrence rules on
// two tabs, the two dialogs whose forms create them, and the script that
// opens the dialogs, switches the tabs, deletes transactions and pauses or
// resumes rules.

#include <string_view>
#include <vector>

#include "models/records.h"
#include "views/html.h"

namespace talerwerk::views {

// The page body, beginning with the navigation bar. Each transaction comes
// with its Category and BankAccount loaded, each rule with its Category.
// `today` ("YYYY-MM-DD") is the default of both dialogs' date fields.
// `booking` (recurrence.booking) shows each rule's next booking date instead
// of the chained next date.
void Transactions(Html& out, std::string_view user_name,
                  const std::vector<Transaction>& transactions,
                  const std::vector<RecurrenceRule>& rules, const std::vector<Category>& categories,
                  const std::vector<BankAccount>& bank_accounts, std::string_view today,
                  bool booking = false);

}  // namespace talerwerk::views
