#pragma once
// The categories page: the user's categories as cards with their figures,
// and the dialog that adds one or changes one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/budget.h"
#include "models/records.h"
#include "views/message_box.h"

namespace talerwerk::views {

// A categorisation rule as its card lists it.
struct CategoryRuleItem {
  uint64_t id = 0;
  std::string pattern;
  std::string account_name;  // empty: every account
};

struct CategoryCard {
  Category category;
  int64_t transaction_count = 0;
  double month_expenses = 0;  // this calendar month's
  std::vector<CategoryRuleItem> rules = {};
  std::optional<BudgetStatus> budget = {};
};

// A bank account a rule may be limited to.
struct RuleAccountChoice {
  uint64_t id = 0;
  std::string name;
};

struct CategoriesPageData {
  std::string user_name;
  std::vector<CategoryCard> categories;          // in the order shown
  std::vector<RuleAccountChoice> accounts = {};  // by name
  MessageQuery messages;
};

// The whole document.
std::string CategoriesPage(const CategoriesPageData& data);

}  // namespace talerwerk::views
