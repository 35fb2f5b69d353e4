/*
 * Chooses categories for transactions from the user's rules. The rules are read in their fixed
 * order and turned into patterns for a CategoryMatcher, which then serves either a sorter that
 * answers for one description at a time or a single pass over the stored transactions without a
 * category. Only the sorter can also learn from transactions that already have one.
 */
#include "database/category_rules.h"

#include "database/records.h"

namespace talerwerk::db {
namespace {

std::vector<RulePattern> patternsOf(const std::vector<CategoryRule>& rules) {
  std::vector<RulePattern> patterns;
  patterns.reserve(rules.size());
  for (const CategoryRule& r : rules) {
    patterns.push_back({.RuleID = r.ID,
                        .CategoryID = r.CategoryID,
                        .BankAccountID = r.BankAccountID,
                        .Pattern = r.Pattern,
                        .CreatedAt = r.CreatedAt});
  }
  return patterns;
}

}  // namespace

Result<std::vector<CategoryRule>> ListCategoryRules(ReadTxn& tx, uint64_t user_id) {
  // NULLS FIRST: SQLite's order, which PostgreSQL keeps only when told.
  return ListOwned<CategoryRule>(tx, user_id, "ORDER BY `created_at` NULLS FIRST, `id`");
}

// `rule` is this function's own copy, and the id returned is read from it after the insert.
Result<uint64_t> InsertCategoryRule(WriteTxn& tx, uint64_t user_id, CategoryRule rule) {
  if (auto r = InsertOwned(tx, user_id, rule); !r) return std::unexpected(r.error());
  return rule.ID;
}

Result<void> DeleteCategoryRule(WriteTxn& tx, uint64_t user_id, uint64_t id) {
  auto n = DeleteOwned<CategoryRule>(tx, user_id, id);
  if (!n) return std::unexpected(n.error());
  // A delete that matches no row is no database error, so the count has to tell.
  if (*n == 0) return std::unexpected(NotFound());
  return {};
}

// A matching rule wins over anything learned; learning sees the description only, not the account.
std::optional<uint64_t> CategorySorter::CategoryFor(std::string_view description,
                                                    std::optional<uint64_t> bank_account_id) const {
  if (auto by_rule = rules_.Match(description, bank_account_id)) return by_rule;
  if (learning_) return learning_->Suggest(description);
  return std::nullopt;
}

Result<CategorySorter> LoadCategorySorter(ReadTxn& tx, uint64_t user_id, bool learn) {
  auto rules = ListCategoryRules(tx, user_id);
  if (!rules) return std::unexpected(rules.error());
  std::optional<CategoryLearning> learning;
  // Without `learn` the transactions are not read and the sorter answers from the rules alone.
  if (learn) {
    learning.emplace();
    // Only categories that are still the user's teach anything.
    auto r = tx.Query(
        "SELECT t.description, t.category_id FROM transactions t "
        "JOIN categories c ON c.id = t.category_id AND c.user_id = t.user_id "
        "WHERE t.user_id = ? AND t.category_id IS NOT NULL",
        {user_id}, [&](const Row& row) { learning->Add(row.TextView(0), row.Id(1)); });
    if (!r) return std::unexpected(r.error());
  }
  return CategorySorter(CategoryMatcher(patternsOf(*rules)), std::move(learning));
}

Result<int64_t> ApplyCategoryRules(WriteTxn& tx, uint64_t user_id) {
  // The lock is taken before the rules and transactions are read, so both reads happen while it is
  // held.
  if (auto locked = LockUser(tx, user_id); !locked) return std::unexpected(locked.error());
  auto rules = ListCategoryRules(tx, user_id);
  if (!rules) return std::unexpected(rules.error());
  const CategoryMatcher matcher(patternsOf(*rules));
  if (matcher.Empty()) return 0;
  // Matches are collected first and written after the query ends, because the updates change
  // category_id, the column the query filters on.
  std::vector<std::pair<uint64_t, uint64_t>> changes;  // transaction, category
  auto r = tx.Query(
      "SELECT id, description, bank_account_id FROM transactions "
      "WHERE user_id = ? AND category_id IS NULL",
      {user_id}, [&](const Row& row) {
        if (auto category = matcher.Match(row.TextView(1), row.OptId(2))) {
          changes.emplace_back(row.Id(0), *category);
        }
      });
  if (!r) return std::unexpected(r.error());
  for (const auto& [id, category] : changes) {
    auto n = tx.Exec(
        "UPDATE transactions SET category_id = ?, updated_at = ? WHERE id = ? AND user_id = ?",
        {category, Time::Now(), id, user_id});
    // Updates already made stay in the caller's transaction, which has to be rolled back to undo
    // them.
    if (!n) return std::unexpected(n.error());
  }
  return static_cast<int64_t>(changes.size());
}

}  // namespace talerwerk::db
