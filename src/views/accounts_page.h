#pragma once
// The accounts page: bank accounts and depots side by side, two dialogs to add
// one of each.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/records.h"
#include "views/message_box.h"

namespace talerwerk::views {

struct AccountsPageData {
  std::string user_name;
  std::vector<BankAccount> accounts;
  // Account id → the balance the bookings moved it to since it was typed;
  // an account not in it shows its typed balance.
  std::unordered_map<uint64_t, double> current_balances = {};
  std::vector<Depot> depots;
  MessageQuery messages;
};

// The whole document.
std::string AccountsPage(const AccountsPageData& data);

// The German text of a stored account type ("checking" is "Girokonto", the
// dialog's own words); any other stored text comes back as stored.
std::string_view AccountTypeText(std::string_view stored);

}  // namespace talerwerk::views
