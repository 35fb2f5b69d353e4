/*
 * Builds the transactions page: a tab with the filtered list, a tab with the recurrence rules,
 * four dialogs and the script behind them. TransactionsPage runs transactionsBody inside
 * RenderPage, and the parts append to one Html in page order. A row's edit button carries the
 * record's values as JSON under form field names, the dialog's id and the update address; the
 * dialogs further down define those ids and names, so a renamed field or dialog must change on
 * both sides. The script finds tabs, panels and buttons by the ids and classes written here.
 */
#include "views/transactions_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <type_traits>
#include <variant>

#include "models/amount.h"
#include "models/record_fields.h"
#include "views/card_table.h"
#include "views/dialog.h"
#include "views/dialog_script.h"
#include "views/json_writer.h"
#include "views/layout.h"
#include "views/message_box.h"
#include "views/recurrence_text.h"
#include "views/row_actions.h"

namespace talerwerk::views {
namespace {

// Leaves the cell open: the caller adds the heading's text and the closing tag.
constexpr Markup kHeadCell =
    "<th scope=\"col\" class=\"px-6 py-3 text-left text-xs font-medium text-gray-500 uppercase "
    "tracking-wider\">";
constexpr Markup kHeadCellRight =
    "<th scope=\"col\" class=\"px-6 py-3 text-right text-xs font-medium text-gray-500 uppercase "
    "tracking-wider\">";
// On a phone the row is a card (views/card_table.h): the description comes
// first on a line of its own, then the other cells side by side, the amount
// and the actions at the right end of their line.
void cell(Html& out, Markup look) {
  // Only opens the cell; the caller writes the content and closes it. `look` comes after the
  // shared card classes and adds what differs by column.
  out << "<td class=\"" << kCardCell << " " << look << "\">";
}
// The description wraps at every width, so that a long bank text never
// pushes the amount and the actions out of view; the account name may wrap
// too (names of 40 characters), the other cells keep to one line.
constexpr Markup kWide =
    "order-first basis-full break-words text-sm font-medium text-gray-900 sm:order-none "
    "sm:basis-auto sm:min-w-40 sm:font-normal";
constexpr Markup kMuted = "whitespace-nowrap text-sm text-gray-600";
constexpr Markup kAmount = "ml-auto whitespace-nowrap text-right text-sm font-medium";
constexpr Markup kRight = "whitespace-nowrap text-right text-sm font-medium";
// An icon-only button: the emoji is its face, the label its name (and the
// tooltip), so it is named even where no emoji font draws the glyph.
void iconButton(Html& out, Markup look, Markup data_name, unsigned long long id, Markup label,
                Markup icon) {
  // `data_name` is the attribute's name and `id` its value: "data-rule-id" and 7 give
  // data-rule-id="7", which the click handler reads back to build its address. The label is
  // written twice because aria-label serves screen readers and title the tooltip.
  out << "<button type=\"button\" class=\"" << look << " rounded px-1 text-base\" " << data_name
      << "=\"";
  out.Uint(id) << "\" aria-label=\"" << label << "\" title=\"" << label << "\">" << icon
               << "</button>";
}
// Shape and size only; the callers append the colours, with a leading space.
constexpr Markup kBadge = "inline-flex items-center px-2.5 py-0.5 rounded-full text-xs font-medium";

// The colour and the sign come from the type ("income" exactly is money in,
// every other type money out); the sign is combined with the stored one, so
// a negative expense shows "+" in red.
void amount(Html& out, std::string_view type, double value) {
  if (type == "income") {
    out << "<span class=\"text-green-700\">";
    out.SignedMoney(Sign::Plus, value);
  } else {
    out << "<span class=\"text-red-600\">";
    out.SignedMoney(Sign::Minus, value);
  }
  out << "</span>";
}

// One column's value as the edit dialog's field takes it: amounts as typed
// in the form, dates as yyyy-mm-dd (an empty end date as ""), numbers as
// numbers (a missing one null). A reference is one of the choices only when
// its row was loaded (the user's own); anything else is null, "Ohne …".
template <class T>
void dialogValue(JsonWriter& json, const T& value, bool loaded) {
  // The branch is chosen at compile time by the member's exact type, so std::optional<uint64_t> (a
  // reference) and std::optional<int64_t> (a plain number) are treated differently although both
  // hold integers. `loaded` matters for the reference branch only; the other branches ignore it.
  if constexpr (std::is_same_v<T, std::string>) {
    json.String(value);
  } else if constexpr (std::is_same_v<T, double>) {
    json.String(WriteAmountForEdit(value));
  } else if constexpr (std::is_same_v<T, Time>) {
    json.String(FormatIsoDate(value));
  } else if constexpr (std::is_same_v<T, std::optional<Time>>) {
    json.String(value ? FormatIsoDate(*value) : "");
  } else if constexpr (std::is_same_v<T, std::optional<uint64_t>>) {
    // Both conditions are needed: a record with category 12 whose row was not loaded would
    // otherwise name an option that the dialog's select does not have.
    if (value && loaded) {
      json.Uint(*value);
    } else {
      json.Null();
    }
  } else if constexpr (std::is_same_v<T, std::optional<int64_t>>) {
    if (value) {
      json.Int(*value);
    } else {
      json.Null();
    }
  } else {
    // Takes the types not named above, such as a bool, which becomes 0 or 1. A new member type
    // that cannot be cast to int64_t fails to compile here and needs a branch of its own.
    json.Int(static_cast<int64_t>(value));
  }
}

// The edit dialog's values of a record by form field name, from the columns
// its descriptor gives a field; `loaded(column)` says whether the row a
// reference column points to was loaded.
template <class R, class Loaded>
std::string dialogValues(const R& record, const Loaded& loaded) {
  // Builds one JSON object by walking the record's field descriptors, so a column that gets a form
  // name there appears in the dialog's values without a change here.
  JsonWriter json;
  json.BeginObject();
  for (const auto& field : RecordFields<R>::fields) {
    // An empty form name marks a column that no dialog field shows; it stays out of the page.
    if (field.form.empty()) continue;
    json.Key(field.form);
    // `member` is a pointer to member held in a variant. std::visit compiles the lambda for every
    // alternative, so dialogValue must accept each of these types even if this record does not use
    // it.
    std::visit([&](auto member) { dialogValue(json, record.*member, loaded(field.column)); },
               field.member);
  }
  return json.EndObject().Take();
}

// Transactions and rules load the same two references.
template <class View>
std::string referencingValues(const View& view) {
  // Every column but "category_id" gets the account's answer. That is enough because dialogValue
  // looks at the answer for optional references only; a third reference column would need its own
  // case here.
  return dialogValues(view.row, [&](std::string_view column) {
    return column == "category_id" ? view.category.has_value() : view.account.has_value();
  });
}

// The list's rows (transactions and transfers) carry their looks in the
// stylesheet (assets/app.css, `tx-row` and its columns) instead of on every
// cell: 50 rows a page stay small.
constexpr Markup kListCell = "<td>";
// Opens the badge; the caller writes the text and closes the span.
constexpr Markup kCategoryBadge = "<span class=\"tx-badge\">";

// Writes seven cells in the order of the headings in transactionsPanel: box, date, description,
// category, account, amount, actions. A column added or moved there must change here and in
// TransferListRow as well, or the values stand under the wrong heading.
void transactionRow(Html& out, const TransactionView& view) {
  const Transaction& t = view.row;
  out << "<tr class=\"tx-row\">\n" << kListCell;
  SelectBox(out, t.ID);
  out << "</td>\n" << kListCell;
  out.Text(FormatDayMonthYear(t.Date)) << "</td>\n" << kListCell;
  out.Text(t.Description);
  if (t.IsRecurring) {
    out << " <span class=\"ml-2 " << kBadge << " bg-green-100 text-green-800\">🔄 Regelmäßig</span>";
  }
  out << "</td>\n" << kListCell;
  // The category and the account are optional in the view; a missing one is spelled out instead of
  // leaving the cell blank.
  if (view.category) {
    out << kCategoryBadge;
    CategoryText(out, *view.category);
    out << "</span>";
  } else {
    out << "Ohne Kategorie";
  }
  out << "</td>\n" << kListCell;
  if (view.account) {
    out.Text(view.account->Name);
  } else {
    out << "Ohne Konto";
  }
  out << "</td>\n" << kListCell;
  amount(out, t.Type, t.Amount);
  out << "</td>\n" << kListCell;
  const std::string id = fmt::format("{}", t.ID);
  out << "<span class=\"inline-flex gap-3\">";
  // The address and the JSON are temporary strings that EditButtonData refers to by string_view.
  // They live until the end of this statement, so the data must not be stored in a variable first
  // and passed on later.
  EditButton(out, "edit-transaction tx-edit", "✏️",
             {"transactionModal", "/transactions/" + id + "/update", "Transaktion bearbeiten",
              referencingValues(view)},
             "aria-label=\"Bearbeiten\" title=\"Bearbeiten\"", {"data-transaction-id", id});
  // Written by hand instead of through DeleteButton: the handler in kScript works from the address
  // the browser shows at the click, so the filter and page are kept and the message code is added
  // to them.
  out << "<button type=\"button\" class=\"delete-transaction tx-delete\" data-transaction-id=\"";
  out.Uint(t.ID) << "\" aria-label=\"Löschen\" title=\"Löschen\">🗑️</button>";
  out << "</span></td>\n</tr>\n";
}

// The edit dialog's values of a transfer, by form field name.
std::string transferValues(const Transfer& t) {
  // The keys are the field names of transferDialog and have to follow them. Both account IDs are
  // plain numbers in a transfer, not optional ones, so they are written without the check for a
  // loaded row that dialogValue makes.
  return JsonWriter()
      .BeginObject()
      .Key("from_account_id")
      .Uint(t.FromAccountID)
      .Key("to_account_id")
      .Uint(t.ToAccountID)
      .Key("amount")
      .String(WriteAmountForEdit(t.Amount))
      .Key("date")
      .String(FormatIsoDate(t.Date))
      .Key("description")
      .String(t.Description)
      .EndObject()
      .Take();
}

}  // namespace

// Keeps to the seven columns of transactionRow so that both kinds of row fit one table: the first
// cell stays empty, the category column holds a fixed badge, and the account column names the
// transfer's accounts. The amount has neither sign nor income or expense colour, because the money
// only moves between accounts.
void TransferListRow(Html& out, const TransferRow& row) {
  const Transfer& t = row.transfer;
  // No selection box: the bulk changes are for transactions only.
  out << "<tr class=\"tx-row\">\n" << kListCell << "</td>\n" << kListCell;
  out.Text(FormatDayMonthYear(t.Date)) << "</td>\n" << kListCell << "🔁 ";
  // A transfer may have no description, as its dialog does not require one; the general word then
  // fills the cell.
  if (t.Description.empty()) {
    out << "Umbuchung";
  } else {
    out.Text(t.Description);
  }
  out << "</td>\n" << kListCell << kCategoryBadge << "Umbuchung</span></td>\n" << kListCell;
  out.Text(TransferAccountsText(row)) << "</td>\n" << kListCell;
  out << "<span class=\"text-gray-600\">";
  out.Money(t.Amount) << "</span></td>\n" << kListCell;
  const std::string id = fmt::format("{}", t.ID);
  out << "<span class=\"inline-flex gap-3\">";
  EditButton(
      out, "edit-transfer tx-edit", "✏️",
      {"transferModal", "/transfers/" + id + "/update", "Umbuchung bearbeiten", transferValues(t)},
      "aria-label=\"Bearbeiten\" title=\"Bearbeiten\"", {"data-transfer-id", id});
  // For ID 5 the script calls DELETE on /transfers/5 and then loads the address given here. That
  // address carries the message code but no filter, so the list comes back unfiltered on its first
  // page.
  DeleteButton(out, "delete-transfer tx-delete", "🗑️", "/transfers/" + id,
               "Möchtest du diese Umbuchung wirklich löschen?",
               "aria-label=\"Löschen\" title=\"Löschen\"", "/transactions?success=transfer_deleted",
               {"data-transfer-id", id});
  out << "</span></td>\n</tr>\n";
}

namespace {

// Writes the six cells that rulesPanel has headings for. The category has no column of its own and
// stands in small type below the description; without one, that line is left out.
void ruleRow(Html& out, const RecurrenceRuleView& view, bool booking) {
  const RecurrenceRule& rule = view.row;
  out << "<tr class=\"" << kCardRowFlow << "\">\n";
  cell(out, kWide);
  out << "<div class=\"font-medium\">";
  out.Text(rule.Description) << "</div>";
  if (view.category) {
    out << "<div class=\"text-xs text-gray-600\">";
    CategoryText(out, *view.category);
    out << "</div>";
  }
  out << "</td>\n";
  cell(out, kMuted);
  out.Text(getIntervalText(rule.Interval, rule.IntervalCount)) << "</td>\n";
  cell(out, kMuted);
  // `booking` is one setting for the whole page, not a property of the rule: it decides which of
  // the two date texts fills the "Nächste Ausführung" column in all rows.
  out.Text(booking ? getNextBookingDate(rule) : getNextExecutionDate(rule)) << "</td>\n";
  cell(out, kAmount);
  amount(out, rule.Type, rule.Amount);
  out << "</td>\n";
  cell(out, kRight);
  if (rule.IsActive) {
    out << "<span class=\"" << kBadge << " bg-green-100 text-green-800\">Aktiv</span>";
  } else {
    out << "<span class=\"" << kBadge << " bg-red-100 text-red-800\">Pausiert</span>";
  }
  const std::string id = fmt::format("{}", rule.ID);
  out << "</td>\n";
  cell(out, kRight);
  out << "<span class=\"inline-flex gap-3\">";
  // Label and icon name what a click will do, not the present state: an active rule has the badge
  // "Aktiv" and a button "Pausieren". The class toggle-recurrence connects it to the handler in
  // kScript, which posts to the rule's toggle address.
  iconButton(out, "toggle-recurrence text-blue-600 hover:text-blue-900", "data-rule-id", rule.ID,
             rule.IsActive ? Markup("Pausieren") : Markup("Fortsetzen"),
             rule.IsActive ? Markup("⏸️") : Markup("▶️"));
  // The form's address keeps the rules tab's fragment, which the browser
  // carries over to the redirect after the save.
  EditButton(out, "edit-recurrence rounded px-1 text-base text-blue-600 hover:text-blue-900",
             "✏️",
             {"recurringModal", "/transactions/recurring/" + id + "/update#regelmaessig",
              "Regelmäßige Transaktion bearbeiten", referencingValues(view)},
             "aria-label=\"Bearbeiten\" title=\"Bearbeiten\"", {"data-rule-id", id});
  // The fragment in the reload address makes showTabOfAddress open the rules tab again; without it
  // the page would come back on the list.
  DeleteButton(out, "delete-recurrence rounded px-1 text-base text-red-600 hover:text-red-900",
               "🗑️", "/transactions/recurring/" + id,
               "Möchtest du diese Regel wirklich löschen? Bereits gebuchte Transaktionen bleiben "
               "erhalten.",
               "aria-label=\"Löschen\" title=\"Löschen\"",
               "/transactions?success=recurring_deleted#regelmaessig", {"data-rule-id", id});
  out << "</span></td>\n</tr>\n";
}

// `columns` has to match the number of headings, or the text does not span the table: the default
// 6 fits the rules, the list passes "7".
void emptyRow(Html& out, Markup text, Markup columns = "6") {
  out << "<tr class=\"block sm:table-row\"><td colspan=\"" << columns
      << "\" class=\"block px-6 py-4 text-center "
         "text-sm text-gray-600 sm:table-cell\">"
      << text << "</td></tr>\n";
}

// Calls showModal and not openCreateDialog: no edit button opens the import dialog, so there is no
// earlier filling to undo.
constexpr Markup kImportButton =
    "<button type=\"button\" onclick=\"showModal('importModal')\" class=\"rounded-lg "
    "bg-gray-700 px-4 py-2 font-medium text-white hover:bg-gray-800\">📥 Importieren</button>\n";

// The ids given to openCreateDialog must be those that transactionDialog, recurringDialog and
// transferDialog pass to DialogStart.
void heading(Html& out) {
  out << "<div class=\"flex flex-col gap-4 sm:flex-row sm:items-center sm:justify-between "
         "mb-6\">\n<div>\n<h1 class=\"text-3xl font-bold text-gray-900\">Transaktionen</h1>\n"
         "<p class=\"mt-1 text-sm text-gray-600\">Verwalte deine Einnahmen und Ausgaben</p>\n"
         "</div>\n<div class=\"flex flex-wrap gap-3\">\n"
         "<button type=\"button\" onclick=\"openCreateDialog('transactionModal')\" "
         "class=\"rounded-lg "
         "bg-blue-600 px-4 py-2 font-medium text-white hover:bg-blue-700\">📝 Neue "
         "Transaktion</button>\n"
         "<button type=\"button\" onclick=\"openCreateDialog('recurringModal')\" "
         "class=\"rounded-lg "
         "bg-green-700 px-4 py-2 font-medium text-white hover:bg-green-800\">🔄 Regelmäßige "
         "Transaktion</button>\n"
      << kImportButton
      << "<button type=\"button\" onclick=\"openCreateDialog('transferModal')\" "
         "class=\"rounded-lg bg-gray-700 px-4 py-2 font-medium text-white hover:bg-gray-800\">"
         "🔁 Umbuchung</button>\n"
      << "</div>\n</div>\n";
}

// The script switches the four look classes; the others stay on both tabs.
void tabBar(Html& out) {
  // showTab('recurring') derives both ids from the one name: the button "tab-recurring" and the
  // panel "recurring-content". A new tab has to follow this pattern. The first tab is written as
  // the active one, which fits rulesPanel starting with the class "hidden".
  out << "<div class=\"border-b border-gray-200 mb-6\">\n"
         "<nav class=\"-mb-px flex flex-wrap gap-x-6 sm:gap-x-8\" aria-label=\"Tabs\">\n"
         "<button type=\"button\" id=\"tab-transactions\" onclick=\"showTab('transactions')\" "
         "class=\"tab-button border-blue-500 text-blue-600 whitespace-nowrap border-b-2 px-1 "
         "py-2 text-sm font-medium\">Alle Transaktionen</button>\n"
         "<button type=\"button\" id=\"tab-recurring\" onclick=\"showTab('recurring')\" "
         "class=\"tab-button border-transparent text-gray-500 whitespace-nowrap border-b-2 px-1 "
         "py-2 text-sm font-medium\">Regelmäßige Transaktionen</button>\n"
         "</nav>\n</div>\n";
}

// Opens four divs, the table, its head and the heading row, and leaves them all open. The caller
// then writes the headings, calls bodyStart, writes the rows and ends with kPanelEnd; in another
// order the table is not well formed. `id_and_class` is written into the outer div as whole
// attributes.
void panelStart(Html& out, Markup id_and_class, Markup title) {
  out << "<div " << id_and_class << ">\n<div class=\"bg-white shadow rounded-lg\">\n"
      << "<div class=\"px-4 py-5 sm:p-6\">\n"
      << "<h3 class=\"text-lg leading-6 font-medium text-gray-900 mb-4\">" << title << "</h3>\n"
      << "<div class=\"overflow-x-auto\">\n<table class=\"" << kCardTable << "\">\n"
      << "<thead class=\"" << kCardHead << "\">\n<tr>\n";
}

// Ends the heading row that panelStart began, so no heading can follow this call.
void bodyStart(Html& out) {
  out << "</tr>\n</thead>\n<tbody class=\"" << kCardBody << "\">\n";
}
// Closes the body and table and then the four divs of panelStart; a div added there needs its end
// here.
constexpr Markup kPanelEnd = "</tbody>\n</table>\n</div>\n</div>\n</div>\n</div>\n";

// A list narrowed by a filter, or a page past the first, tells that nothing
// matched; the bare first page of a user without rows says so.
bool filtered(const TransactionFilter& f) {
  return f != TransactionFilter{};
}

void transactionsPanel(Html& out, const TransactionsPageData& data) {
  // This outer div is the tab's panel. It encloses the filter form, the bulk bar, the table and
  // the page line, so that showTab hides them together; that is why panelStart gets no id here,
  // unlike in rulesPanel.
  out << "<div id=\"transactions-content\" class=\"tab-content\">\n";
  FilterForm(out, data.filter, data.categories, data.bank_accounts);
  // The export covers the whole filtered set, so its query is built without the page (false). The
  // bulk bar's way back needs the page too (true), so that the user returns to the rows just
  // worked on.
  SummaryLine(out, data.summary, FilterQuery(data.filter, false));
  BulkBar(out, data.categories, FilterQuery(data.filter, true));
  panelStart(out, "class=\"\"", "Letzte Transaktionen");
  out << kHeadCell
      << "<input type=\"checkbox\" id=\"select-all\" class=\"h-4 w-4\" aria-label=\"Alle "
         "auswählen\"></th>\n"
      << kHeadCell << "Datum</th>\n"
      << kHeadCell << "Beschreibung</th>\n"
      << kHeadCell << "Kategorie</th>\n"
      << kHeadCell << "Konto</th>\n"
      << kHeadCellRight << "Betrag</th>\n"
      << kHeadCellRight << "Aktionen</th>\n";
  bodyStart(out);
  // In the list's order: transactions and transfers by date, newest first.
  for (const ListItem& item : data.rows) {
    // A list item is either a transaction or a transfer. get_if gives null for the other kind, and
    // std::get then takes it as a transfer; a third kind would throw there and needs its own
    // branch.
    if (const auto* t = std::get_if<TransactionView>(&item)) {
      transactionRow(out, *t);
    } else {
      TransferListRow(out, std::get<TransferRow>(item));
    }
  }
  if (data.rows.empty()) {
    emptyRow(out,
             filtered(data.filter) ? Markup("Keine Transaktionen gefunden.")
                                   : Markup("Noch keine Transaktionen vorhanden"),
             "7");
  }
  out << kPanelEnd;
  // The count is that of the whole filtered set, not of the rows on this page; it gives the number
  // of pages. An empty page gets no page line at all.
  PageLine(out, data.filter, data.summary.count, !data.rows.empty());
  out << "</div>\n";
}

// The outer div of panelStart is itself the tab's panel here, so it takes the id and class that
// showTab looks for, and kPanelEnd closes everything. It starts hidden; the script shows it on a
// click or when the address has the rules fragment.
void rulesPanel(Html& out, const std::vector<RecurrenceRuleView>& rules, bool booking) {
  panelStart(out, "id=\"recurring-content\" class=\"tab-content hidden\"",
             "Regelmäßige Transaktionen");
  out << kHeadCell << "Beschreibung</th>\n"
      << kHeadCell << "Intervall</th>\n"
      << kHeadCell << "Nächste Ausführung</th>\n"
      << kHeadCellRight << "Betrag</th>\n"
      << kHeadCellRight << "Status</th>\n"
      << kHeadCellRight << "Aktionen</th>\n";
  bodyStart(out);
  for (const RecurrenceRuleView& rule : rules) ruleRow(out, rule, booking);
  if (rules.empty()) emptyRow(out, "Noch keine regelmäßigen Transaktionen vorhanden");
  out << kPanelEnd;
}

// Offers exactly the two types of a transaction, with the expense chosen at first. The value
// "income" is the word that amount() compares with when it picks colour and sign.
void typeSelect(Html& out, Markup id) {
  out << "<div>\n";
  FieldLabel(out, id, "Typ");
  out << "<select id=\"" << id << "\" name=\"type\" required class=\"" << kFieldClass << "\">\n"
      << "<option value=\"income\">Einnahme 💰</option>\n"
         "<option value=\"expense\" selected>Ausgabe 💸</option>\n</select>\n</div>\n";
}

// The field names are the same in both dialogs that use this, but the ids are passed in: both
// dialogs are in one document, where an id may occur once and a label finds its field by it.
void descriptionAndAmount(Html& out, Markup description_id, Markup amount_id,
                          Markup description_attributes) {
  InputField(out, description_id, "Beschreibung", "text", "description", description_attributes);
  AmountField(out, amount_id, "Betrag", "amount", Required::Yes);
}

// `value` must be yyyy-mm-dd or empty: a date input takes no other form and would show nothing.
void dateField(Html& out, Markup id, Markup name, Markup text, bool required,
               std::string_view value) {
  out << "<div>\n";
  FieldLabel(out, id, text);
  out << "<input type=\"date\" id=\"" << id << "\" name=\"" << name << "\"";
  if (required) out << " required";
  out << " value=\"";
  out.Attr(value) << "\" class=\"" << kFieldClass << "\">\n</div>\n";
}

// The accounts in the order the selects offer them: by name, bytewise.
std::vector<const BankAccount*> byName(const std::vector<BankAccount>& bank_accounts) {
  // The pointers refer to elements of the vector passed in, so the result may be used only while
  // that vector exists unchanged; do not pass a temporary and keep the result. The sort is stable,
  // so accounts with equal names keep their given order. Bytewise means that "Sparen" comes before
  // "giro", as capital letters have the smaller codes.
  std::vector<const BankAccount*> sorted;
  for (const BankAccount& a : bank_accounts) sorted.push_back(&a);
  std::ranges::stable_sort(sorted, {},
                           [](const BankAccount* a) -> std::string_view { return a->Name; });
  return sorted;
}

// "Name (Bank)" for every account, by name; the first is chosen at first
// (a new entry usually goes to the user's main account).
void accountOptions(Html& out, const std::vector<BankAccount>& bank_accounts) {
  // The mark overrides the option the caller wrote before this list ("Ohne Konto" or "Wählen...").
  // Without accounts nothing is marked, and the browser shows that first option with its empty
  // value.
  bool first = true;
  for (const BankAccount* a : byName(bank_accounts)) {
    out << "<option value=\"";
    out.Uint(a->ID) << "\"";
    if (first) out << " selected";
    out << ">";
    out.Text(a->Name) << " (";
    out.Text(a->Bank) << ")</option>\n";
    first = false;
  }
}

// The two selects start differently: the category on "Ohne Kategorie", since no option is marked,
// the account on the first one by name through accountOptions. Choosing "Ohne Konto" sends an
// empty bank_account_id.
void referenceSelects(Html& out, Markup category_id, Markup account_id,
                      const std::vector<Category>& categories,
                      const std::vector<BankAccount>& bank_accounts) {
  out << "<div>\n";
  FieldLabel(out, category_id, "Kategorie (optional)");
  out << "<select id=\"" << category_id << "\" name=\"category_id\" class=\"" << kFieldClass
      << "\">\n<option value=\"\">Ohne Kategorie</option>\n";
  for (const Category& c : categories) {
    out << "<option value=\"";
    out.Uint(c.ID) << "\">";
    CategoryText(out, c);
    out << "</option>\n";
  }
  out << "</select>\n</div>\n<div>\n";
  FieldLabel(out, account_id, "Bankkonto (optional)");
  out << "<select id=\"" << account_id << "\" name=\"bank_account_id\" class=\"" << kFieldClass
      << "\">\n<option value=\"\">Ohne Konto</option>\n";
  accountOptions(out, bank_accounts);
  out << "</select>\n</div>\n";
}

// Written in its state for a new entry: the address creates, the date is today, and the button
// says "Erstellen". For an edit, the row's button supplies the update address, the heading and the
// values. DialogStart and DialogEnd must be given the same id.
void transactionDialog(Html& out, const std::vector<Category>& categories,
                       const std::vector<BankAccount>& bank_accounts, std::string_view today) {
  DialogStart(out, "transactionModal", "rounded-lg bg-white p-6 shadow-xl", "Neue Transaktion");
  out << "<form method=\"POST\" action=\"/transactions\" class=\"space-y-4\">\n";
  descriptionAndAmount(out, "transaction-description", "transaction-amount",
                       "required placeholder=\"z.B. Supermarkt Einkauf\"");
  typeSelect(out, "transaction-type");
  dateField(out, "transaction-date", "date", "Datum", true, today);
  referenceSelects(out, "transaction-category", "transaction-bank-account", categories,
                   bank_accounts);
  DialogEnd(out, "transactionModal", "Erstellen");
}

// The counterpart of transactionDialog for rules, with its own ids but the same helpers, so a
// change in descriptionAndAmount, typeSelect or referenceSelects shows in both dialogs.
void recurringDialog(Html& out, const std::vector<Category>& categories,
                     const std::vector<BankAccount>& bank_accounts, std::string_view today) {
  DialogStart(out, "recurringModal", "rounded-lg bg-white p-6 shadow-xl",
              "Regelmäßige Transaktion");
  out << "<form method=\"POST\" action=\"/transactions/recurring\" class=\"space-y-4\">\n";
  descriptionAndAmount(out, "recurring-description", "recurring-amount",
                       "required placeholder=\"z.B. Miete\"");
  typeSelect(out, "recurring-type");
  dateField(out, "recurring-start-date", "start_date", "Startdatum", true, today);
  // Not required and empty at first: a rule may run without an end date, which dialogValue
  // likewise passes as "" when editing.
  dateField(out, "recurring-end-date", "end_date", "Enddatum (optional)", false, "");
  out << "<div class=\"grid grid-cols-2 gap-4\">\n<div>\n";
  FieldLabel(out, "interval-select", "Intervall");
  // No interval is chosen at first, and because the empty option does not satisfy "required", the
  // user has to pick one. Each change runs toggleIntervalOptions, which shows the day of the month
  // for "monthly", the weekday for "weekly" and neither for the others.
  out << "<select id=\"interval-select\" name=\"interval\" required "
         "onchange=\"toggleIntervalOptions()\" class=\""
      << kFieldClass
      << "\">\n<option value=\"\">Wählen...</option>\n"
         "<option value=\"daily\">Täglich</option>\n"
         "<option value=\"weekly\">Wöchentlich</option>\n"
         "<option value=\"monthly\">Monatlich</option>\n"
         "<option value=\"yearly\">Jährlich</option>\n</select>\n</div>\n<div>\n";
  FieldLabel(out, "recurring-interval-count", "Alle X");
  out << "<input type=\"number\" id=\"recurring-interval-count\" name=\"interval_count\" "
         "min=\"1\" value=\"1\" class=\""
      << kFieldClass << "\">\n</div>\n</div>\n";
  // Hidden by the class only: both fields are always sent with the form.
  out << "<div id=\"day-of-month-group\" class=\"hidden\">\n";
  FieldLabel(out, "recurring-day-of-month", "Tag im Monat");
  out << "<input type=\"number\" id=\"recurring-day-of-month\" name=\"day_of_month\" min=\"1\" "
         "max=\"31\" placeholder=\"z.B. 1 für jeden ersten\" class=\""
      << kFieldClass << "\">\n</div>\n<div id=\"day-of-week-group\" class=\"hidden\">\n";
  FieldLabel(out, "recurring-day-of-week", "Wochentag");
  // The values do not follow the order of the list: Monday to Saturday are 1 to 6, and Sunday,
  // although last, is 0. Numbering the options by position would turn Sunday into 7.
  out << "<select id=\"recurring-day-of-week\" name=\"day_of_week\" class=\"" << kFieldClass
      << "\">\n<option value=\"\">Aktueller Wochentag</option>\n"
         "<option value=\"1\">Montag</option>\n"
         "<option value=\"2\">Dienstag</option>\n"
         "<option value=\"3\">Mittwoch</option>\n"
         "<option value=\"4\">Donnerstag</option>\n"
         "<option value=\"5\">Freitag</option>\n"
         "<option value=\"6\">Samstag</option>\n"
         "<option value=\"0\">Sonntag</option>\n</select>\n</div>\n";
  referenceSelects(out, "recurring-category", "recurring-bank-account", categories, bank_accounts);
  DialogEnd(out, "recurringModal", "Erstellen");
}

// A bank statement file and the account whose transactions it holds.
void importDialog(Html& out, const std::vector<BankAccount>& bank_accounts) {
  DialogStart(out, "importModal", "rounded-lg bg-white p-6 shadow-xl", "Kontoauszug importieren");
  // The enctype is needed for the upload: with a form's default encoding the browser sends the
  // file's name only, not its content.
  out << "<form method=\"POST\" action=\"/transactions/import\" enctype=\"multipart/form-data\" "
         "class=\"space-y-4\">\n<div>\n";
  FieldLabel(out, "import-file", "CAMT (XML), MT940 oder CSV");
  // `accept` narrows what the file picker offers at first; the user can still choose a file of
  // another type.
  out << "<input type=\"file\" id=\"import-file\" name=\"file\" required "
         "accept=\".xml,.csv,.txt,.sta,.mt940,application/xml,text/xml,text/csv\" class=\""
      << kFieldClass << "\">\n</div>\n<div>\n";
  FieldLabel(out, "import-bank-account", "Bankkonto");
  out << "<select id=\"import-bank-account\" name=\"bank_account_id\" required class=\""
      << kFieldClass << "\">\n<option value=\"\">Wählen...</option>\n";
  accountOptions(out, bank_accounts);
  out << "</select>\n";
  // Without accounts the select has just its empty option, and "required" keeps the browser from
  // sending the form; the line says what to do first.
  if (bank_accounts.empty()) {
    out << "<p class=\"mt-1 text-sm text-gray-500\">Lege zuerst ein Bankkonto an.</p>\n";
  }
  out << "</div>\n";
  DialogEnd(out, "importModal", "Importieren");
}

// One account select of the transfer dialog, on the account `preselected`
// (an index into `accounts`) at first.
void transferAccountSelect(Html& out, Markup id, Markup name, Markup label,
                           const std::vector<const BankAccount*>& accounts, size_t preselected) {
  // An index past the end is allowed and marks nothing. With one account, index 1 leaves "Auf
  // Konto" on "Wählen...", whose empty value does not satisfy "required".
  out << "<div>\n";
  FieldLabel(out, id, label);
  out << "<select id=\"" << id << "\" name=\"" << name << "\" required class=\"" << kFieldClass
      << "\">\n<option value=\"\">Wählen...</option>\n";
  for (size_t i = 0; i < accounts.size(); ++i) {
    out << "<option value=\"";
    out.Uint(accounts[i]->ID) << "\"";
    if (i == preselected) out << " selected";
    out << ">";
    out.Text(accounts[i]->Name) << " (";
    out.Text(accounts[i]->Bank) << ")</option>\n";
  }
  out << "</select>\n</div>\n";
}

// "Von Konto" starts on the first account by name, "Auf Konto" on the second.
void transferDialog(Html& out, const std::vector<BankAccount>& bank_accounts,
                    std::string_view today) {
  // Sorted once and handed to both selects, so that the indexes 0 and 1 mean two different
  // accounts and the dialog does not start with the same one on both sides.
  const std::vector<const BankAccount*> by_name = byName(bank_accounts);
  DialogStart(out, "transferModal", "rounded-lg bg-white p-6 shadow-xl", "Umbuchung");
  out << "<form method=\"POST\" action=\"/transfers\" class=\"space-y-4\">\n";
  transferAccountSelect(out, "transfer-from-account", "from_account_id", "Von Konto", by_name, 0);
  transferAccountSelect(out, "transfer-to-account", "to_account_id", "Auf Konto", by_name, 1);
  // The dialog still opens with fewer than two accounts; this line explains why the selects cannot
  // both be filled.
  if (by_name.size() < 2) {
    out << "<p class=\"text-sm text-gray-600\">Für eine Umbuchung brauchst du zwei "
           "Bankkonten.</p>\n";
  }
  AmountField(out, "transfer-amount", "Betrag", "amount", Required::Yes);
  dateField(out, "transfer-date", "date", "Datum", true, today);
  InputField(out, "transfer-description", "Beschreibung", "text", "description",
             "placeholder=\"z.B. Sparrate\"");
  DialogEnd(out, "transferModal", "Umbuchen");
}

// Handlers are attached on DOMContentLoaded, so the rows must come from the server with the page.
// setUpBulkBar expects the elements "bulk-form" and "select-all" to exist; without them it would
// throw, and the delete and toggle handlers after it would not be attached. Deleting a transaction
// at "/transactions?q=miete" reloads "/transactions?q=miete&success=transaction_deleted": set()
// replaces an older code instead of adding a second, and the fragment is dropped so that the list
// tab opens. event.submitter tells which bulk button was pressed, so only the delete asks.
constexpr Markup kScript = R"JS(<script>
function showTab(tabName) {
  document.querySelectorAll('.tab-content').forEach(function (panel) {
    panel.classList.add('hidden');
  });
  document.querySelectorAll('.tab-button').forEach(function (tab) {
    tab.classList.remove('border-blue-500', 'text-blue-600');
    tab.classList.add('border-transparent', 'text-gray-500');
  });
  document.getElementById(tabName + '-content').classList.remove('hidden');
  var active = document.getElementById('tab-' + tabName);
  active.classList.add('border-blue-500', 'text-blue-600');
  active.classList.remove('border-transparent', 'text-gray-500');
}

// A rule action brings the page back with the rules tab open: the address
// is set first (without the old message code) and then reloaded, so the
// reload happens even when the address was already this one.
function reloadToRules() {
  history.replaceState(null, '', '/transactions#regelmaessig');
  location.reload();
}

function showTabOfAddress() {
  if (location.hash === '#regelmaessig') showTab('recurring');
}

function toggleIntervalOptions() {
  var interval = document.getElementById('interval-select').value;
  var dayOfMonth = document.getElementById('day-of-month-group');
  var dayOfWeek = document.getElementById('day-of-week-group');
  dayOfMonth.classList.add('hidden');
  dayOfWeek.classList.add('hidden');
  if (interval === 'monthly') dayOfMonth.classList.remove('hidden');
  if (interval === 'weekly') dayOfWeek.classList.remove('hidden');
}

window.addEventListener('hashchange', showTabOfAddress);

// The bulk bar: the delete asks first; the header box ticks every row box.
function setUpBulkBar() {
  var form = document.getElementById('bulk-form');
  form.addEventListener('submit', function (event) {
    var action = event.submitter ? event.submitter.value : '';
    if (action === 'delete' &&
        !confirm('Möchtest du die ausgewählten Transaktionen wirklich löschen?')) {
      event.preventDefault();
    }
  });
  var all = document.getElementById('select-all');
  all.addEventListener('change', function () {
    document.querySelectorAll('.select-transaction').forEach(function (box) {
      box.checked = all.checked;
    });
  });
}

document.addEventListener('DOMContentLoaded', function () {
  showTabOfAddress();
  setUpBulkBar();

  document.querySelectorAll('.delete-transaction').forEach(function (button) {
    button.addEventListener('click', function () {
      var id = button.getAttribute('data-transaction-id');
      if (!confirm('Möchtest du diese Transaktion wirklich löschen?')) return;
      fetch('/transactions/' + id, { method: 'DELETE' })
        .then(function (response) {
          if (response.ok) {
            // Back to the same filter and page, with the message added.
            var url = new URL(location.href);
            url.searchParams.set('success', 'transaction_deleted');
            history.replaceState(null, '', url.pathname + url.search);
            location.reload();
          } else {
            alert('Fehler beim Löschen der Transaktion');
          }
        })
        .catch(function () {
          alert('Fehler beim Löschen der Transaktion');
        });
    });
  });

  document.querySelectorAll('.toggle-recurrence').forEach(function (button) {
    button.addEventListener('click', function () {
      var id = button.getAttribute('data-rule-id');
      fetch('/transactions/recurring/' + id + '/toggle', { method: 'POST' })
        .then(function (response) {
          if (response.ok) {
            reloadToRules();
          } else {
            alert('Fehler beim Umschalten der Regel');
          }
        })
        .catch(function () {
          alert('Fehler beim Umschalten der Regel');
        });
    });
  });
});
</script>
)JS";

// The dialogs come after the two panels and outside them: inside a panel they would vanish with it
// when the other tab is shown, though their buttons in the heading serve both tabs.
void transactionsBody(Html& out, const TransactionsPageData& data) {
  Navigation(out, data.user_name, "/transactions");
  out << "\n<div class=\"max-w-7xl mx-auto py-6 sm:px-6 lg:px-8\">\n<div class=\"px-4 py-6 "
         "sm:px-0\">\n";
  MessageBox(out, PickMessage(kTransactionsMessages, data.messages));
  heading(out);
  tabBar(out);
  // Both panels are always written, and switching tabs only changes classes, without asking the
  // server again.
  transactionsPanel(out, data);
  rulesPanel(out, data.rules, data.booking);
  out << "</div>\n</div>\n";
  transactionDialog(out, data.categories, data.bank_accounts, data.today);
  recurringDialog(out, data.categories, data.bank_accounts, data.today);
  importDialog(out, data.bank_accounts);
  transferDialog(out, data.bank_accounts, data.today);
  // The order counts: kRowActionsScript needs the dialog script before it. The page's own script
  // comes last, after the markup it works on.
  out << kDialogScript << kRowActionsScript << kScript;
}

}  // namespace

// The callback holds `data` by reference and runs within this call, so the caller's data need only
// last until the string is returned.
std::string TransactionsPage(const TransactionsPageData& data) {
  return RenderPage("Transaktionen - Talerwerk", [&](Html& out) { transactionsBody(out, data); });
}

}  // namespace talerwerk::views
