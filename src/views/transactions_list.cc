/*
 * Writes what surrounds the rows of the transactions list: the filter form, the sums with the
 * export link, the page links and the bulk bar. One TransactionFilter ties them together: the form
 * sends it as GET parameters, and the links carry it on as a query string. The bulk form and the
 * row checkboxes stand apart in the page and are joined by the form id "bulk-form" alone, so that
 * id must stay the same in BulkBar and SelectBox.
 */
#include "views/transactions_list.h"

#include <fmt/format.h>

#include "views/dialog.h"

namespace talerwerk::views {
namespace {

constexpr Markup kSmallField =
    "mt-1 block w-full rounded-md border border-gray-300 px-3 py-2 text-sm shadow-sm "
    "focus:border-blue-500 focus:outline-none focus:ring-1 focus:ring-blue-500";

// Starts with a space because it follows the closing quote of an option's value directly.
void selected(Html& out, bool yes) {
  if (yes) out << " selected";
}

// The filter's text belongs in `value`, the one argument written through Attr; the Markup
// arguments go into the tag as they are.
void textField(Html& out, Markup id, Markup label, Markup type, Markup name, std::string_view value,
               Markup attributes) {
  out << "<div>\n";
  FieldLabel(out, id, label);
  out << "<input type=\"" << type << "\" id=\"" << id << "\" name=\"" << name << "\" value=\"";
  out.Attr(value) << "\" " << attributes << " class=\"" << kSmallField << "\">\n</div>\n";
}

// An unset day gives "", which leaves the date input empty.
std::string dayValue(const std::optional<CalendarDay>& d) {
  return d ? FormatDay(*d) : "";
}

// Works for a record type with an ID; `text` writes the option's label to the same `out`, so it
// has to run between the option's opening and closing tags. The values are "" for no restriction,
// "none" for rows without a reference, else the record's ID. When the chosen ID is not among
// `rows`, no option is marked and the browser shows the first one, "Alle".
template <class R, class Label>
void referenceSelect(Html& out, Markup id, Markup label, Markup name, Markup none_text,
                     const ReferenceFilter& chosen, const std::vector<R>& rows, Label text) {
  using K = ReferenceFilter::Kind;
  out << "<div>\n";
  FieldLabel(out, id, label);
  out << "<select id=\"" << id << "\" name=\"" << name << "\" class=\"" << kSmallField
      << "\">\n<option value=\"\"";
  selected(out, chosen.kind == K::Any);
  out << ">Alle</option>\n<option value=\"none\"";
  selected(out, chosen.kind == K::None);
  out << ">" << none_text << "</option>\n";
  for (const R& row : rows) {
    out << "<option value=\"";
    out.Uint(row.ID) << "\"";
    // The kind is tested first, so an id left in the filter under another kind selects nothing.
    selected(out, chosen.kind == K::Id && chosen.id == row.ID);
    out << ">";
    text(row);
    out << "</option>\n";
  }
  out << "</select>\n</div>\n";
}

void kindSelect(Html& out, KindFilter kind) {
  out << "<div>\n";
  FieldLabel(out, "filter-type", "Typ");
  out << "<select id=\"filter-type\" name=\"type\" class=\"" << kSmallField
      << "\">\n<option value=\"\"";
  selected(out, kind == KindFilter::Any);
  out << ">Alle</option>\n<option value=\"income\"";
  selected(out, kind == KindFilter::Income);
  out << ">Einnahme</option>\n<option value=\"expense\"";
  selected(out, kind == KindFilter::Expense);
  out << ">Ausgabe</option>\n<option value=\"transfer\"";
  selected(out, kind == KindFilter::Transfer);
  out << ">Umbuchung</option>\n</select>\n</div>\n";
}

// Changes the page in a copy, so the caller's filter still names the current page for the other
// link. Passing true to FilterQuery keeps the page in the query; an empty query leaves the plain
// address without a "?".
void pageLink(Html& out, const TransactionFilter& filter, int64_t page, Markup rel, Markup text) {
  TransactionFilter target = filter;
  target.page = page;
  const std::string query = FilterQuery(target, true);
  out << "<a href=\"/transactions";
  if (!query.empty()) {
    out << "?";
    out.Attr(query);
  }
  out << "\" rel=\"" << rel << "\" class=\"text-blue-600 hover:text-blue-800\">" << text << "</a>";
}

}  // namespace

void CategoryText(Html& out, const Category& category) {
  out.Text(category.Name) << " ";
  out.Text(category.Icon);
}

// Groups digits from the right: a dot goes before digit i when the digits still to come are a
// multiple of three. "1234567" gets dots at i = 1 (6 left) and i = 4 (3 left); for "123" the test
// i > 0 prevents a leading dot. The minus is split off first so that it does not count as a digit.
std::string FormatCount(int64_t count) {
  const std::string digits = fmt::format("{}", count < 0 ? -count : count);
  std::string out = count < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// The form has no page field, so sending it drops the page number and a new filter starts without
// one. "Zurücksetzen" is a plain link to the address without parameters.
void FilterForm(Html& out, const TransactionFilter& filter, const std::vector<Category>& categories,
                const std::vector<BankAccount>& bank_accounts) {
  out << "<form id=\"filter-form\" method=\"GET\" action=\"/transactions\" role=\"search\" "
         "class=\"mb-6 rounded-lg bg-white p-4 shadow\">\n"
         "<div class=\"grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-3\">\n";
  textField(out, "filter-q", "Suche", "search", "q", filter.q, "maxlength=\"500\"");
  textField(out, "filter-from", "Von", "date", "from", dayValue(filter.from), "");
  textField(out, "filter-to", "Bis", "date", "to", dayValue(filter.to), "");
  referenceSelect(out, "filter-category", "Kategorie", "category", "Ohne Kategorie",
                  filter.category, categories, [&](const Category& c) { CategoryText(out, c); });
  referenceSelect(out, "filter-account", "Konto", "account", "Ohne Konto", filter.account,
                  bank_accounts, [&](const BankAccount& a) { out.Text(a.Name); });
  kindSelect(out, filter.kind);
  // The limits are filled in from their text, not from a number, so no formatting happens here.
  // Type "text" accepts a decimal comma, and inputmode still brings up the number keys on a phone.
  textField(out, "filter-min", "Betrag von", "text", "min", filter.min_text,
            "inputmode=\"decimal\" placeholder=\"0,00\"");
  textField(out, "filter-max", "Betrag bis", "text", "max", filter.max_text,
            "inputmode=\"decimal\" placeholder=\"0,00\"");
  out << "</div>\n<div class=\"mt-4 flex items-center gap-4\">\n"
         "<button type=\"submit\" class=\"rounded-lg bg-blue-600 px-4 py-2 font-medium "
         "text-white hover:bg-blue-700\">Filtern</button>\n"
         "<a href=\"/transactions\" class=\"text-sm text-gray-700 underline "
         "hover:text-gray-900\">Zurücksetzen</a>\n</div>\n</form>\n";
}

void SummaryLine(Html& out, const ListSummary& summary, std::string_view filter_query) {
  out << "<div class=\"mb-4 flex flex-col gap-2 text-sm text-gray-700 sm:flex-row "
         "sm:items-center sm:justify-between\">\n<p id=\"filter-summary\"><strong "
         "id=\"filter-count\">";
  out.Text(FormatCount(summary.count));
  out << (summary.count == 1 ? Markup(" Transaktion") : Markup(" Transaktionen"))
      << "</strong> · <span id=\"filter-totals\">Einnahmen ";
  out.Money(summary.income) << " · Ausgaben ";
  out.Money(summary.expenses) << " · Netto ";
  // Expenses are expected as a positive sum: 1000 in and 250 out give 750.
  out.Money(summary.income - summary.expenses) << "</span></p>\n";
  out << "<a id=\"filter-export\" href=\"/settings/export/transactions.csv";
  if (!filter_query.empty()) {
    out << "?";
    out.Attr(filter_query);
  }
  out << "\" class=\"text-blue-600 hover:text-blue-800\">Als CSV exportieren</a>\n</div>\n";
}

void PageLine(Html& out, const TransactionFilter& filter, int64_t count, bool page_has_rows) {
  if (!page_has_rows) return;
  // Rounds up: with 50 rows a page, 101 rows give 150 / 50 = 3 pages and 100 rows give 149 / 50 =
  // 2.
  const int64_t pages = (count + kRowsPerPage - 1) / kRowsPerPage;
  out << "<nav id=\"page-line\" aria-label=\"Seiten\" class=\"mt-4 flex items-center "
         "justify-between text-sm text-gray-700\">\n<span>";
  // The span around the link is written even when there is none, so that justify-between still has
  // three items and "Seite" stays in the middle.
  if (filter.page > 1) pageLink(out, filter, filter.page - 1, "prev", "← Neuere");
  out << "</span>\n<span>Seite ";
  out.Int(filter.page) << " von ";
  // A page beyond the counted ones must not read "Seite 4 von 3"; the larger number is shown, and
  // the next link stays away because 4 < 3 fails.
  out.Int(std::max(pages, filter.page)) << "</span>\n<span>";
  if (filter.page < pages) pageLink(out, filter, filter.page + 1, "next", "Ältere →");
  out << "</span>\n</nav>\n";
}

// The pressed button decides the change: its value is sent as `action`, "categorize" or "delete".
// The category select is sent with both, and its empty value stands for "Ohne Kategorie".
void BulkBar(Html& out, const std::vector<Category>& categories, std::string_view back) {
  out << "<form id=\"bulk-form\" method=\"POST\" action=\"/transactions/bulk\" class=\"mb-4 "
         "flex flex-wrap items-center gap-3 text-sm\">\n<input type=\"hidden\" name=\"back\" "
         "value=\"";
  out.Attr(back) << "\">\n<span class=\"font-medium text-gray-700\">Ausgewählte:</span>\n"
                    "<label for=\"bulk-category\" class=\"sr-only\">Kategorie</label>\n"
                    "<select id=\"bulk-category\" name=\"category_id\" class=\"rounded-md "
                    "border border-gray-300 px-3 py-2\">\n"
                    "<option value=\"\">Ohne Kategorie</option>\n";
  for (const Category& c : categories) {
    out << "<option value=\"";
    out.Uint(c.ID) << "\">";
    CategoryText(out, c);
    out << "</option>\n";
  }
  out << "</select>\n<button type=\"submit\" name=\"action\" value=\"categorize\" "
         "class=\"rounded-lg bg-blue-600 px-3 py-2 font-medium text-white "
         "hover:bg-blue-700\">Kategorie zuweisen</button>\n"
         "<button type=\"submit\" name=\"action\" value=\"delete\" id=\"bulk-delete\" "
         "class=\"rounded-lg bg-red-600 px-3 py-2 font-medium text-white "
         "hover:bg-red-700\">Löschen</button>\n</form>\n";
}

// Ticked boxes send "ids" once each, unticked ones send nothing. The page's script finds the boxes
// by the class select-transaction.
void SelectBox(Html& out, uint64_t transaction_id) {
  out << "<input type=\"checkbox\" form=\"bulk-form\" name=\"ids\" class=\"select-transaction\" "
         "value=\"";
  out.Uint(transaction_id) << "\" aria-label=\"Auswählen\">";
}

}  // namespace talerwerk::views
