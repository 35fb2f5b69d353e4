#pragma once
// A category's monthly budget against what it spent this month: the figures
// the categories cards, the dashboard card and its data document all show.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "models/time.h"

namespace talerwerk {

struct BudgetStatus {
  uint64_t CategoryID = 0;
  std::string Name{};
  std::string Color{};
  double Budget = 0;
  double Spent = 0;  // this calendar month's expenses of the category

  double Remaining() const { return Budget - Spent; }
  // Spent above the budget; with a budget of 0, anything spent is.
  bool Over() const;
  // The whole percentage spent, rounded down (on cents, so 0,29 of 1,00 is
  // 29 and not 28.999…); a budget of 0 gives 0 while nothing is spent and
  // 100 after. Not capped: 150 means half again.
  int64_t Percent() const;
};

// The local calendar month that `at` lies in: its first instant and that of
// the next month, in the server's zone. Budgets and the categories' figures
// count this month.
std::pair<Time, Time> LocalMonthOf(const Time& at);

// Highest share spent first, then by name (bytewise), as the dashboard lists them.
void OrderByShareSpent(std::vector<BudgetStatus>& budgets);

}  // namespace talerwerk
