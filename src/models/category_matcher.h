#pragma once
// Which category a transaction that arrives without one is given: the user's
// rules first, else the category that earlier choices for the same text agree
// on. Pure logic, so an import of many entries pays one pass over each list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/time.h"

namespace talerwerk {

// Lower case for A-Z and Ä, Ö, Ü only: the same fold wherever a text is
// searched, whatever the locale or the database engine.
std::string FoldSearchCase(std::string_view text);

// The form descriptions are compared in when learning: folded as above,
// digits and punctuation removed, runs of blanks made one blank, no blank at
// either end ("REWE Markt 1234, Berlin" and "Rewe markt 99 Berlin" agree).
std::string NormalizedDescription(std::string_view text);

struct RulePattern {
  uint64_t RuleID = 0;
  uint64_t CategoryID = 0;
  std::optional<uint64_t> BankAccountID{};  // only transactions of this account, when set
  std::string Pattern{};                    // as stored (trimmed)
  Time CreatedAt{};
};

class CategoryMatcher {
 public:
  explicit CategoryMatcher(std::vector<RulePattern> rules);

  // The category of the winning rule: of all rules whose pattern the
  // description contains (without regard to case) and whose account, if
  // any, is the transaction's, the longest pattern, then the oldest rule.
  std::optional<uint64_t> Match(std::string_view description,
                                std::optional<uint64_t> bank_account_id) const;

  bool Empty() const { return rules_.empty(); }

 private:
  struct Folded {
    std::string pattern;
    uint64_t category_id;
    std::optional<uint64_t> bank_account_id;
  };
  std::vector<Folded> rules_;  // in the order they win
};

// Earlier categorised transactions by normalised description: a category
// that more than half of them carry, and at least two, is what a new entry
// with that description learns.
class CategoryLearning {
 public:
  void Add(std::string_view description, uint64_t category_id);
  std::optional<uint64_t> Suggest(std::string_view description) const;

 private:
  struct Votes {
    int64_t total = 0;
    std::unordered_map<uint64_t, int64_t> by_category;
  };
  std::unordered_map<std::string, Votes> votes_;
};

}  // namespace talerwerk
