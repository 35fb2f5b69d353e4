#pragma once
// The parts of the transactions list around its rows: the filter form, the
// count and sums of the filtered set, the page line with its links and the
// bar that changes the selected rows.

#include <cstdint>
#include <string>
#include <vector>

#include "models/records.h"
#include "models/transaction_filter.h"
#include "views/html.h"

namespace talerwerk::views {

struct ListSummary {
  int64_t count = 0;
  double income = 0;
  double expenses = 0;
};

// The filter form (GET /transactions) filled in with `filter`; the
// references it names are the user's (the handler dropped any other).
void FilterForm(Html& out, const TransactionFilter& filter, const std::vector<Category>& categories,
                const std::vector<BankAccount>& bank_accounts);
// "N Transaktionen" and "Einnahmen X · Ausgaben Y · Netto Z", then the link
// to the export of the same filter.
void SummaryLine(Html& out, const ListSummary& summary, std::string_view filter_query);
// "Seite P von Q" with "← Neuere" and "Ältere →" where those pages exist;
// nothing when the page has no rows.
void PageLine(Html& out, const TransactionFilter& filter, int64_t count, bool page_has_rows);
// The form that the row checkboxes belong to: a category select with
// "Kategorie zuweisen", and "Löschen"; `back` is the filter and page to
// return to.
void BulkBar(Html& out, const std::vector<Category>& categories, std::string_view back);
// The checkbox cell of one row.
void SelectBox(Html& out, uint64_t transaction_id);

// A category as lists and selects name it: its name, then its icon (so that
// typing a letter picks an option).
void CategoryText(Html& out, const Category& category);

// "1.234.567": a count in German form.
std::string FormatCount(int64_t count);

}  // namespace talerwerk::views
