/*
 * Renders the page of bank accounts and depots. AccountsPage hands RenderPage a callback, through
 * which accountsBody writes the parts in page order into one Html: navigation, message, header,
 * two columns of cards, two dialogs and the scripts. A card is written in two halves, cardStart
 * and cardEnd, with tags left open between them, so the two must be called as a pair. The ids
 * bankAccountModal and depotModal tie the header's buttons, the cards and the dialogs together and
 * have to agree in all three. Names and other stored texts shown on a card go through Text, while
 * fixed markup goes in with <<.
 */
#include "views/accounts_page.h"

#include <fmt/format.h>

#include "models/amount.h"
#include "models/iban.h"
#include "views/dialog.h"
#include "views/dialog_script.h"
#include "views/json_writer.h"
#include "views/layout.h"
#include "views/message_box.h"
#include "views/row_actions.h"

namespace talerwerk::views {
namespace {

// The dialog's choices: the stored word and the German text shown for it.
struct AccountTypeName {
  Markup stored;
  Markup shown;
};

// One table feeds both the dialog's options, in this order, and the text on the cards, so a type
// added here appears in both places.
constexpr AccountTypeName kAccountTypes[] = {
    {"checking", "Girokonto"},
    {"savings", "Sparkonto"},
    {"credit", "Kreditkonto"},
};

constexpr Markup kPlusIcon =
    "<svg class=\"w-5 h-5 mr-2\" fill=\"none\" stroke=\"currentColor\" viewBox=\"0 0 24 24\">"
    "<path stroke-linecap=\"round\" stroke-linejoin=\"round\" stroke-width=\"2\" d=\"M12 "
    "4v16m8-8H4\"/>"
    "</svg>";

constexpr Markup kEditClass = "text-blue-600 hover:text-blue-800 text-sm font-medium";
constexpr Markup kDeleteClass = "text-red-600 hover:text-red-800 text-sm font-medium";

// "Bearbeiten" opens the card's dialog filled in with `values`; "Löschen"
// asks `question` and deletes the row at `url`.
struct CardActions {
  Markup dialog;
  // The row's address without a slash at the end. For the bank account with ID 7 it is
  // "/accounts/bank/7": the delete button gets it as it is, the edit button with "/update" added.
  std::string url;
  Markup title;
  // A JSON object whose keys equal the name attributes of the dialog's fields, such as
  // "bank_name". Renaming a field means changing the key as well.
  std::string values;
  Markup question;
  Markup deleted;  // the address the page reloads at after a delete
};

void cardButtons(Html& out, const CardActions& actions) {
  out << "<div class=\"mt-4 flex justify-end space-x-2\">\n";
  EditButton(out, kEditClass, "Bearbeiten",
             {actions.dialog, actions.url + "/update", actions.title, actions.values});
  out << "\n";
  DeleteButton(out, kDeleteClass, "Löschen", actions.url, actions.question, "", actions.deleted);
  out << "\n</div>\n";
}

// Fixed text: cardEnd writes it on both kinds of card without consulting any state of the row.
constexpr Markup kActiveBadge =
    "<span class=\"inline-flex items-center px-2 py-0.5 rounded text-xs font-medium "
    "bg-green-100 text-green-800 mt-1\">Aktiv</span>";

// Both buttons name their dialog by id, and that id must be the one bankDialog or depotDialog
// passes to DialogStart.
void header(Html& out) {
  out << "<div class=\"mb-8\">\n"
         "<h1 class=\"text-3xl font-bold text-gray-900\">Konten &amp; Depots</h1>\n"
         "<p class=\"mt-2 text-gray-600\">Verwalte deine Bankkonten und Wertpapierdepots</p>\n"
         "</div>\n"
         "<div class=\"mb-8 flex flex-wrap gap-4\">\n"
         "<button onclick=\"openCreateDialog('bankAccountModal')\" class=\"inline-flex "
         "items-center px-4 "
         "py-2 rounded-md shadow-sm text-sm font-medium text-white bg-blue-600 "
         "hover:bg-blue-700\">"
      << kPlusIcon
      << "Bankkonto hinzufügen</button>\n"
         "<button onclick=\"openCreateDialog('depotModal')\" class=\"inline-flex items-center px-4 "
         "py-2 "
         "rounded-md shadow-sm text-sm font-medium text-white bg-green-700 "
         "hover:bg-green-800\">"
      << kPlusIcon << "Depot hinzufügen</button>\n</div>\n";
}

// Takes Markup throughout because the callers pass only literals. `icon_path` becomes the d
// attribute of an SVG path, in the coordinates of a 24 by 24 view box.
void emptyCard(Html& out, Markup icon_path, Markup heading, Markup text) {
  out << "<div class=\"bg-white rounded-lg shadow p-6 text-center\">\n"
         "<svg class=\"mx-auto h-12 w-12 text-gray-400\" fill=\"none\" stroke=\"currentColor\" "
         "viewBox=\"0 0 24 24\"><path stroke-linecap=\"round\" stroke-linejoin=\"round\" "
         "stroke-width=\"2\" d=\""
      << icon_path << "\"/></svg>\n<h3 class=\"mt-2 text-sm font-medium text-gray-900\">" << heading
      << "</h3>\n<p class=\"mt-1 text-sm text-gray-600\">" << text << "</p>\n</div>\n";
}

// Both kinds of card: name and a second line on the left, then the lines
// only one kind has, then the amount with its badge and the inert buttons.
void cardStart(Html& out, std::string_view name, std::string_view second_line) {
  // Opens three nested divs, the card, its row and the left block, and returns with all of them
  // open, so that the caller can add its own lines to the left block.
  out << "<div class=\"bg-white rounded-lg shadow p-6\">\n"
         "<div class=\"flex justify-between items-start gap-4\">\n<div class=\"min-w-0 "
         "break-words\">\n"
         "<h3 class=\"text-lg font-medium text-gray-900\">";
  out.Text(name);
  out << "</h3>\n<p class=\"text-sm text-gray-600\">";
  out.Text(second_line);
  out << "</p>\n";
}

// Closes the left block that cardStart left open, writes the right block with the amount, and then
// ends the row. The buttons come after that, below the row but still inside the card, whose div is
// closed last. A changed number of divs in either half needs the matching change in the other.
void cardEnd(Html& out, double amount, const CardActions& actions) {
  out << "</div>\n<div class=\"shrink-0 text-right\">\n<p class=\"text-xl font-bold text-gray-900 "
         "sm:text-2xl\">";
  out.Money(amount);
  out << "</p>\n" << kActiveBadge << "\n</div>\n</div>\n";
  cardButtons(out, actions);
  out << "</div>\n";
}

// `balance` is the current one: the card and the edit dialog show it, and
// saving the dialog types it in again (a new anchor).
void bankAccountCard(Html& out, const BankAccount& a, double balance) {
  cardStart(out, a.Name, a.Bank);
  out << "<p class=\"text-sm text-gray-600\">";
  out.Text(AccountTypeText(a.AccountType));
  out << "</p>\n";
  // Without an IBAN the card has no such line, but the values for the dialog still carry the
  // "iban" key, with an empty text.
  if (!a.IBAN.empty()) {
    // An IBAN is read in its groups of four; it never breaks inside one line.
    out << "<p class=\"text-xs text-gray-600 mt-1 whitespace-nowrap\">";
    out.Text(GroupedIban(a.IBAN));
    out << "</p>\n";
  }
  // The keys have to match the fields in bankDialog. The balance passed in is used twice, as the
  // amount on the card and, through WriteAmountForEdit, as the text for the dialog, so both start
  // from the same number.
  cardEnd(out, balance,
          {.dialog = "bankAccountModal",
           .url = fmt::format("/accounts/bank/{}", a.ID),
           .title = "Bankkonto bearbeiten",
           .values = JsonWriter()
                         .BeginObject()
                         .Key("name")
                         .String(a.Name)
                         .Key("bank_name")
                         .String(a.Bank)
                         .Key("account_type")
                         .String(a.AccountType)
                         .Key("iban")
                         .String(a.IBAN)
                         .Key("balance")
                         .String(WriteAmountForEdit(balance))
                         .EndObject()
                         .Take(),
           .question = "Möchtest du dieses Konto wirklich löschen? Umbuchungen bleiben beim "
                       "anderen Konto als Buchung erhalten.",
           .deleted = "/accounts?success=bank_deleted"});
}

// A depot has no separate current value as a bank account does: TotalValue is both shown on the
// card and offered for editing. Its JSON keys have to match the fields in depotDialog.
void depotCard(Html& out, const Depot& d) {
  cardStart(out, d.Name, d.Broker);
  if (!d.DepotNumber.empty()) {
    out << "<p class=\"text-xs text-gray-600 mt-1\">Depot: ";
    out.Text(d.DepotNumber);
    out << "</p>\n";
  }
  cardEnd(out, d.TotalValue,
          {.dialog = "depotModal",
           .url = fmt::format("/accounts/depot/{}", d.ID),
           .title = "Depot bearbeiten",
           .values = JsonWriter()
                         .BeginObject()
                         .Key("name")
                         .String(d.Name)
                         .Key("broker_name")
                         .String(d.Broker)
                         .Key("depot_number")
                         .String(d.DepotNumber)
                         .Key("total_value")
                         .String(WriteAmountForEdit(d.TotalValue))
                         .EndObject()
                         .Take(),
           .question = "Möchtest du dieses Depot wirklich löschen?",
           .deleted = "/accounts?success=depot_deleted"});
}

void columns(Html& out, const std::vector<BankAccount>& accounts,
             const std::unordered_map<uint64_t, double>& current_balances,
             const std::vector<Depot>& depots) {
  out << "<div class=\"grid grid-cols-1 lg:grid-cols-2 gap-8\">\n<div>\n"
         "<h2 class=\"text-xl font-semibold text-gray-900 mb-4\">Bankkonten</h2>\n"
         "<div class=\"space-y-4\">\n";
  // With no accounts the loop below writes nothing, so this card is then the column's only
  // content. The depots are handled the same way.
  if (accounts.empty()) {
    emptyCard(out,
              "M3 10h18M7 15h1m4 0h1m-7 4h12a3 3 0 003-3V8a3 3 0 00-3-3H6a3 3 0 00-3 3v8a3 3 0 "
              "003 3z",
              "Keine Bankkonten", "Füge dein erstes Bankkonto hinzu, um zu beginnen.");
  }
  for (const auto& a : accounts) {
    // The map is keyed by account ID. An account without an entry falls back to its stored Balance
    // instead of showing 0: with a Balance of 100 and an entry of 80 the card shows 80, and
    // without the entry it shows 100.
    const auto current = current_balances.find(a.ID);
    bankAccountCard(out, a, current == current_balances.end() ? a.Balance : current->second);
  }
  out << "</div>\n</div>\n<div>\n"
         "<h2 class=\"text-xl font-semibold text-gray-900 mb-4\">Depots</h2>\n"
         "<div class=\"space-y-4\">\n";
  if (depots.empty()) {
    emptyCard(out, "M7 12l3-3 3 3 4-4M8 21l4-4 4 4M3 4h18M4 4h16v12a1 1 0 01-1 1H5a1 1 0 01-1-1V4z",
              "Keine Depots", "Füge dein erstes Depot hinzu, um zu beginnen.");
  }
  for (const auto& d : depots) depotCard(out, d);
  out << "</div>\n</div>\n</div>\n";
}

constexpr Markup kBox = "rounded-lg bg-white p-6 shadow-xl";

// One dialog serves for adding and for editing. The title, form address and button text set here
// are those for adding; a card's edit button supplies its own title, address and values.
void bankDialog(Html& out) {
  DialogStart(out, "bankAccountModal", kBox, "Bankkonto hinzufügen");
  out << "<form method=\"POST\" action=\"/accounts/bank\" class=\"space-y-4\">\n";
  InputField(out, "bank-name", "Kontoname", "text", "name",
             "required placeholder=\"z.B. Hauptkonto\"");
  InputField(out, "bank-bank-name", "Bankname", "text", "bank_name",
             "required placeholder=\"z.B. Sparkasse\"");
  out << "<div>\n";
  FieldLabel(out, "bank-account-type", "Kontotyp");
  // The first option has an empty value, so together with `required` the browser does not submit
  // the form until a real type is chosen.
  out << "<select id=\"bank-account-type\" name=\"account_type\" required class=\"" << kFieldClass
      << "\">\n<option value=\"\">Wähle einen Typ</option>\n";
  for (const AccountTypeName& t : kAccountTypes) {
    out << "<option value=\"" << t.stored << "\">" << t.shown << "</option>\n";
  }
  out << "</select>\n</div>\n";
  InputField(out, "bank-iban", "IBAN (optional)", "text", "iban",
             "placeholder=\"DE89 3704 0044 0532 0130 00\"");
  AmountField(out, "bank-balance", "Aktueller Kontostand", "balance", Required::No);
  DialogEnd(out, "bankAccountModal", "Hinzufügen");
}

// Both dialogs stand in the same page, so the field ids carry the prefix "depot-" here and "bank-"
// in the other one to stay unique. The name attributes may repeat, as "name" does, because each
// belongs to its own form.
void depotDialog(Html& out) {
  DialogStart(out, "depotModal", kBox, "Depot hinzufügen");
  out << "<form method=\"POST\" action=\"/accounts/depot\" class=\"space-y-4\">\n";
  InputField(out, "depot-name", "Depotname", "text", "name",
             "required placeholder=\"z.B. Hauptdepot\"");
  InputField(out, "depot-broker-name", "Broker", "text", "broker_name",
             "required placeholder=\"z.B. Trade Republic\"");
  InputField(out, "depot-number", "Depotnummer (optional)", "text", "depot_number",
             "placeholder=\"123456789\"");
  AmountField(out, "depot-value", "Aktueller Gesamtwert", "total_value", Required::No);
  DialogEnd(out, "depotModal", "Hinzufügen", kSubmitGreen);
}

void accountsBody(Html& out, const AccountsPageData& data) {
  Navigation(out, data.user_name, "/accounts");
  out << "<main class=\"max-w-7xl mx-auto py-6 sm:px-6 lg:px-8\">\n<div class=\"px-4 py-6 "
         "sm:px-0\">\n";
  MessageBox(out, PickMessage(kAccountsMessages, data.messages));
  header(out);
  columns(out, data.accounts, data.current_balances, data.depots);
  out << "</div>\n";
  // Each dialog is written once for the whole page, even when there are no cards, since the
  // header's buttons need it too.
  bankDialog(out);
  depotDialog(out);
  // The scripts come last, so the buttons and dialogs above are already parsed when they run.
  out << kDialogScript << kRowActionsScript << "</main>\n";
}

}  // namespace

// An unknown type comes back unchanged: "checking" gives "Girokonto", while "cash" would give
// "cash". In that case the result is a view of the argument itself, so it must not outlive the
// text passed in.
std::string_view AccountTypeText(std::string_view stored) {
  for (const AccountTypeName& t : kAccountTypes) {
    if (t.stored.text == stored) return t.shown.text;
  }
  return stored;
}

std::string AccountsPage(const AccountsPageData& data) {
  // The callback holds `data` by reference and so has to run before this function returns.
  return RenderPage("Konten & Depots - Talerwerk", [&](Html& out) { accountsBody(out, data); });
}

}  // namespace talerwerk::views
