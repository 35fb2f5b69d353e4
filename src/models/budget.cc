#include "models/budget.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace talerwerk {
namespace {

// Products of two cent figures may pass 2^63.
__extension__ using Wide = __int128;

int64_t cents(double amount) {
  return std::llround(amount * 100);
}

// The share as a fraction num/den, compared exactly; a budget of 0 with
// something spent ranks above every finite share.
struct Share {
  int64_t num, den;  // den 0 stands for "above every finite share"
};

Share shareOf(const BudgetStatus& b) {
  const int64_t budget = cents(b.Budget), spent = cents(b.Spent);
  if (budget <= 0) return spent > 0 ? Share{1, 0} : Share{0, 1};
  return {spent, budget};
}

bool higherShare(const Share& a, const Share& b) {
  if (a.den == 0 || b.den == 0) return a.den == 0 && b.den != 0;
  return static_cast<Wide>(a.num) * b.den > static_cast<Wide>(b.num) * a.den;
}

}  // namespace

std::pair<Time, Time> LocalMonthOf(const Time& at) {
  const CivilTime now = at.InLocal().Civil();
  const CivilTime first{.year = now.year, .month = now.month, .day = 1};
  CivilTime next = first;
  next.month += 1;  // normalised: month 13 is January of the next year
  return {Time::FromLocalCivil(first), Time::FromLocalCivil(next)};
}

bool BudgetStatus::Over() const {
  return cents(Spent) > cents(Budget);
}

int64_t BudgetStatus::Percent() const {
  const int64_t budget = cents(Budget), spent = cents(Spent);
  if (budget <= 0) return spent > 0 ? 100 : 0;
  if (spent <= 0) return 0;
  return static_cast<int64_t>(static_cast<Wide>(spent) * 100 / budget);
}

void OrderByShareSpent(std::vector<BudgetStatus>& budgets) {
  std::ranges::stable_sort(budgets, [](const BudgetStatus& a, const BudgetStatus& b) {
    const Share sa = shareOf(a), sb = shareOf(b);
    if (higherShare(sa, sb)) return true;
    if (higherShare(sb, sa)) return false;
    return a.Name < b.Name;
  });
}

}  // namespace talerwerk
