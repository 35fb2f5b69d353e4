/*
 * Pins the arithmetic of a budget's status, meaning the whole-number percentage, the overspent
 * flag and the amount left, and then the order in which a list of such statuses is shown. Both
 * tests build BudgetStatus values directly, so no storage is involved.
 */
#include "models/budget.h"

#include <gtest/gtest.h>

namespace talerwerk {
namespace {

TEST(Budget, PercentOverAndRemaining) {
  struct Case {
    double budget, spent;
    int64_t percent;
    bool over;
  };
  // Percentages are cut, not rounded: 99.99 of 100 gives 99, and 12.34 of 56.78, about 21.7 %,
  // gives 21. The row with 0.29 of 1 guards against cutting too early, because 0.29 * 100 is
  // slightly below 29 in binary floating point and must still give 29. A budget of 0 has no share
  // to divide by: nothing spent is 0 %, any spending is 100 % and over.
  const Case cases[] = {
      {100, 0, 0, false},      {100, 29, 29, false},  {1, 0.29, 29, false},
      {100, 99.99, 99, false}, {100, 100, 100, false}, {100, 150, 150, true},
      {0, 0, 0, false},        {0, 0.01, 100, true},   {56.78, 12.34, 21, false},
  };
  for (const auto& c : cases) {
    const BudgetStatus b{.Budget = c.budget, .Spent = c.spent};
    EXPECT_EQ(b.Percent(), c.percent) << c.budget << " " << c.spent;
    EXPECT_EQ(b.Over(), c.over) << c.budget << " " << c.spent;
  }
  // What remains goes negative once overspent; it is not held at 0.
  EXPECT_DOUBLE_EQ((BudgetStatus{.Budget = 100, .Spent = 150}).Remaining(), -50);
}

TEST(Budget, OrderedByShareThenName) {
  std::vector<BudgetStatus> list = {
      {.Name = "Kino", .Budget = 100, .Spent = 10},
      {.Name = "Auto", .Budget = 100, .Spent = 10},
      {.Name = "Null", .Budget = 0, .Spent = 0},
      {.Name = "Urlaub", .Budget = 0, .Spent = 1},  // above any finite share
      {.Name = "Essen", .Budget = 300, .Spent = 301},
      {.Name = "Bücher", .Budget = 30, .Spent = 3},  // 10 %, like Auto and Kino
  };
  // Sorts in place, largest share first. Essen at 301 of 300 is just over 100 %, the three rows at
  // 10 % fall back to their names, and Null with nothing spent of nothing comes last.
  OrderByShareSpent(list);
  std::vector<std::string> names;
  for (const auto& b : list) names.push_back(b.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Urlaub", "Essen", "Auto", "Bücher", "Kino", "Null"}));
}

}  // namespace
}  // namespace talerwerk
