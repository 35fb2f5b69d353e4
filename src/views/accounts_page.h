#pragma once
// The accounts page: bank accounts and depots side by side, two dialogs to add
// one of each.

#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"
#include "views/message_box.h"

namespace talerwerk::views {

struct AccountsPageData {
  std::string user_name;
  std::vector<BankAccount> accounts;
  std::vector<Depot> depots;
  MessageQuery messages;
};

// The whole document.
std::string AccountsPage(const AccountsPageData& data);

// The German text of a stored account type ("checking" is "Girokonto", the
// dialog's own words); any other stored text comes back as stored.
std::string_view AccountTypeText(std::string_view stored);

}  // namespace talerwerk::views
