#pragma once
// One budget as the categories cards and the dashboard card show it: "X von
// Y", a bar, and what is left or how far it is above.

#include "models/budget.h"
#include "views/html.h"

namespace talerwerk::views {

void BudgetLine(Html& out, const BudgetStatus& budget);

}  // namespace talerwerk::views
