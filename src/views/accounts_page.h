#pragma once
// The accounts page: bank accounts and depots side by side, two dialogs to add
// one of each.

#include <string_view>
#include <vector>

#include "models/records.h"
#include "views/html.h"

namespace talerwerk::views {

// The page's content inside the frame (navigation bar first).
void Accounts(Html& out, std::string_view user_name, const std::vector<BankAccount>& accounts,
              const std::vector<Depot>& depots);

// The whole document.
std::string RenderAccountsPage(std::string_view user_name, const std::vector<BankAccount>& accounts,
                               const std::vector<Depot>& depots);

}  // namespace talerwerk::views
