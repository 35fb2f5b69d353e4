/*
 * Writes one budget as a block of its own: the two amounts, a progress bar, and a sentence with
 * what is left or exceeded. Whether the budget is over decides both the bar's colour and the
 * sentence.
 */
#include "views/budget_line.h"

#include <algorithm>

namespace talerwerk::views {

void BudgetLine(Html& out, const BudgetStatus& budget) {
  const bool over = budget.Over();
  const int64_t percent = budget.Percent();
  out << "<div class=\"mt-2\">\n<p class=\"text-sm text-gray-700\">";
  out.Money(budget.Spent) << " von ";
  out.Money(budget.Budget)
      << "</p>\n"
         "<div class=\"mt-1 h-2 w-full overflow-hidden rounded-full bg-gray-200\" "
         "role=\"progressbar\" aria-valuemin=\"0\" aria-valuemax=\"100\" "
         "aria-valuenow=\"";
  out.Int(percent) << "\" aria-label=\"Budget ";
  out.Attr(budget.Name) << "\"><div class=\"h-2 rounded-full "
                        << (over ? Markup("bg-red-600") : Markup("bg-blue-600"))
                        << "\" style=\"width: ";
  // Capped for the width alone: 130 percent fills the track and does not run past it.
  out.Int(std::min<int64_t>(percent, 100)) << "%\"></div></div>\n";
  if (over) {
    out << "<p class=\"mt-1 text-sm font-medium text-red-700\">";
    // Negated to read as a positive amount: a remainder of -20 is shown as 20 above the budget.
    out.Money(-budget.Remaining()) << " über dem Budget</p>\n";
  } else {
    out << "<p class=\"mt-1 text-sm text-gray-600\">Noch ";
    out.Money(budget.Remaining()) << " übrig</p>\n";
  }
  out << "</div>\n";
}

}  // namespace talerwerk::views
