#pragma once
// The categories page: the user's categories as cards with their figures,
// and the dialog that adds one or changes one.

#include <cstdint>
#include <string>
#include <vector>

#include "models/records.h"
#include "views/message_box.h"

namespace talerwerk::views {

struct CategoryCard {
  Category category;
  int64_t transaction_count = 0;
  double month_expenses = 0;  // this calendar month's
};

struct CategoriesPageData {
  std::string user_name;
  std::vector<CategoryCard> categories;  // in the order shown
  MessageQuery messages;
};

// The whole document.
std::string CategoriesPage(const CategoriesPageData& data);

}  // namespace talerwerk::views
