#pragma once
// The user's categorisation rules and what sorts a transaction that arrives
// without a category: the rules, and for imports the earlier choices too.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "models/category_matcher.h"
#include "models/sorting_records.h"
#include "models/time.h"

namespace talerwerk::db {

// Every rule of the user, oldest first.
Result<std::vector<CategoryRule>> ListCategoryRules(ReadTxn& tx, uint64_t user_id);

// A rule of one of the user's categories; the caller has checked that the
// category and the account (if any) are the user's.
Result<uint64_t> InsertCategoryRule(WriteTxn& tx, uint64_t user_id, CategoryRule rule);

// The user's rule with this id; a missing or another user's rule is NotFound.
Result<void> DeleteCategoryRule(WriteTxn& tx, uint64_t user_id, uint64_t id);

// What a transaction without a category is given, loaded once for a whole
// import or form post. With `learn`, the user's categorised transactions
// teach the descriptions no rule matches.
class CategorySorter {
 public:
  std::optional<uint64_t> CategoryFor(std::string_view description,
                                      std::optional<uint64_t> bank_account_id) const;

 private:
  friend Result<CategorySorter> LoadCategorySorter(ReadTxn& tx, uint64_t user_id, bool learn);
  CategorySorter(CategoryMatcher rules, std::optional<CategoryLearning> learning)
      : rules_(std::move(rules)), learning_(std::move(learning)) {}
  CategoryMatcher rules_;
  std::optional<CategoryLearning> learning_;
};

Result<CategorySorter> LoadCategorySorter(ReadTxn& tx, uint64_t user_id, bool learn);

// Gives every transaction of the user without a category the category its
// rules choose (no learning); answers how many were given one. Part of the
// caller's Write, so it happens whole or not at all.
Result<int64_t> ApplyCategoryRules(WriteTxn& tx, uint64_t user_id);

}  // namespace talerwerk::db
