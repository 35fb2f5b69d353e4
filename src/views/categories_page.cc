/*
 * Writes the categories page: one card per category with its figures, rules and forms, and a
 * single dialog shared by adding and editing. categoriesBody sets the order, and card calls
 * ruleList and ruleForm for its lower half. An edit button carries its category's values as JSON,
 * whose keys have to match the field names in categoryDialog. Stored colours pass through
 * swatchColor on both ways out, into the card's style and into that JSON.
 */
#include "views/categories_page.h"

#include <fmt/format.h>

#include "models/amount.h"
#include "views/budget_line.h"
#include "views/dialog.h"
#include "views/dialog_script.h"
#include "views/json_writer.h"
#include "views/layout.h"
#include "views/message_box.h"
#include "views/row_actions.h"

namespace talerwerk::views {
namespace {

// Stands in for a stored colour that swatchColor refuses. The dialog's colour field starts with
// the same value written out again, so change both together.
constexpr std::string_view kGrey = "#6B7280";

// Only "#" and six hexadecimal digits go into the style attribute: a stored
// text of any other form could carry more than a colour.
std::string_view swatchColor(std::string_view stored) {
  // The length is tested first, so the first character is read only when there is one. "#fff" is
  // four characters long and gives grey, "#6b7280" goes on to the digit check.
  if (stored.size() != 7 || stored[0] != '#') return kGrey;
  for (char c : stored.substr(1)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return kGrey;
  }
  // A view of the argument itself, so the stored string has to outlive the result.
  return stored;
}

// The id in the onclick has to equal the one categoryDialog gives its dialog.
void header(Html& out) {
  out << "<div class=\"mb-8 flex flex-col gap-4 sm:flex-row sm:items-center "
         "sm:justify-between\">\n<div>\n"
         "<h1 class=\"text-3xl font-bold text-gray-900\">Kategorien</h1>\n"
         "<p class=\"mt-2 text-gray-600\">Ordne deine Einnahmen und Ausgaben</p>\n</div>\n"
         "<div>\n<button type=\"button\" onclick=\"openCreateDialog('categoryModal')\" "
         "class=\"inline-flex items-center px-4 py-2 rounded-md shadow-sm text-sm font-medium "
         "text-white bg-blue-600 hover:bg-blue-700\">"
         "<svg class=\"w-5 h-5 mr-2\" fill=\"none\" stroke=\"currentColor\" viewBox=\"0 0 24 "
         "24\"><path stroke-linecap=\"round\" stroke-linejoin=\"round\" stroke-width=\"2\" "
         "d=\"M12 4v16m8-8H4\"/></svg>Kategorie hinzufügen</button>\n</div>\n</div>\n";
}

void emptyCard(Html& out) {
  out << "<div class=\"bg-white rounded-lg shadow p-6 text-center\">\n"
         "<svg class=\"mx-auto h-12 w-12 text-gray-400\" fill=\"none\" stroke=\"currentColor\" "
         "viewBox=\"0 0 24 24\"><path stroke-linecap=\"round\" stroke-linejoin=\"round\" "
         "stroke-width=\"2\" d=\"M7 7h.01M7 3h5a1.99 1.99 0 011.414.586l7 7a2 2 0 010 2.828l-7 "
         "7a2 2 0 01-2.828 0l-7-7A1.994 1.994 0 013 12V7a4 4 0 014-4z\"/></svg>\n"
         "<h3 class=\"mt-2 text-sm font-medium text-gray-900\">Keine Kategorien</h3>\n"
         "<p class=\"mt-1 text-sm text-gray-500\">Lege deine erste Kategorie an, um Ausgaben "
         "zuzuordnen.</p>\n</div>\n";
}

// A missing budget becomes an empty text, not a zero, so the optional amount field starts out
// blank.
std::string budgetValue(const std::optional<BudgetStatus>& budget) {
  return budget ? WriteAmountForEdit(budget->Budget) : std::string();
}

// Collects what the edit dialog is filled with. Each key is the name of a field in categoryDialog,
// so renaming one there means renaming it here. The colour is checked first because a colour input
// accepts only the "#rrggbb" form; any other stored text reaches the dialog as grey.
std::string dialogValues(const CategoryCard& card) {
  const Category& c = card.category;
  return JsonWriter()
      .BeginObject()
      .Key("name")
      .String(c.Name)
      .Key("description")
      .String(c.Description)
      .Key("color")
      .String(swatchColor(c.Color))
      .Key("icon")
      .String(c.Icon)
      .Key("monthly_budget")
      .String(budgetValue(card.budget))
      .EndObject()
      .Take();
}

void ruleList(Html& out, const CategoryCard& card) {
  // Without rules the whole list is left out, so no empty list with a label is announced.
  if (card.rules.empty()) return;
  out << "<ul class=\"mt-3 space-y-1\" aria-label=\"Zuordnungsregeln\">\n";
  for (const CategoryRuleItem& rule : card.rules) {
    out << "<li class=\"flex items-center justify-between gap-2 text-sm text-gray-700\">"
           "<span class=\"min-w-0 break-words\">enthält „";
    out.Text(rule.pattern) << "“";
    // An empty account name means the rule holds for every account, so the bracket is dropped.
    if (!rule.account_name.empty()) {
      out << " <span class=\"text-gray-500\">(";
      out.Text(rule.account_name) << ")</span>";
    }
    out << "</span>";
    // The address holds the rule's id alone: rule 7 is deleted at /categories/rules/7, whichever
    // card it stands on. The aria-label is needed because the visible text is just a cross.
    DeleteButton(out, "flex-none text-red-600 hover:text-red-800 text-sm", "✕",
                 fmt::format("/categories/rules/{}", rule.id),
                 "Möchtest du diese Regel wirklich löschen?", "aria-label=\"Regel löschen\"",
                 "/categories?success=rule_deleted");
    out << "</li>\n";
  }
  out << "</ul>\n";
}

// The small form under each card that adds a rule; its ids carry the
// category's, so that every label names its own field.
void ruleForm(Html& out, const CategoryCard& card, const std::vector<RuleAccountChoice>& accounts) {
  // For category 12 the form posts to /categories/12/rules and its inputs are rule-pattern-12 and
  // rule-account-12.
  const uint64_t id = card.category.ID;
  out << "<form method=\"POST\" action=\"/categories/";
  out.Uint(id) << "/rules\" class=\"mt-3 space-y-2 border-t border-gray-200 pt-3\">\n"
                  "<div>\n<label for=\"rule-pattern-";
  out.Uint(id) << "\" class=\"" << kLabelClass << "\">Text enthält</label>\n"
               << "<input type=\"text\" id=\"rule-pattern-";
  // The browser refuses an empty pattern and stops typing at 100 characters.
  out.Uint(id) << "\" name=\"pattern\" required maxlength=\"100\" class=\"" << kFieldClass
               << "\">\n</div>\n<div>\n<label for=\"rule-account-";
  out.Uint(id) << "\" class=\"" << kLabelClass << "\">Nur Konto</label>\n"
               << "<select id=\"rule-account-";
  // The first option is preselected and posts an empty bank_account_id, which stands for all
  // accounts.
  out.Uint(id) << "\" name=\"bank_account_id\" class=\"" << kFieldClass
               << "\">\n<option value=\"\">Alle Konten</option>\n";
  for (const RuleAccountChoice& a : accounts) {
    out << "<option value=\"";
    out.Uint(a.id) << "\">";
    out.Text(a.name) << "</option>\n";
  }
  out << "</select>\n</div>\n"
         "<button type=\"submit\" class=\"rounded-md bg-gray-200 px-3 py-1 text-sm text-gray-800 "
         "hover:bg-gray-300\">Regel hinzufügen</button>\n</form>\n";
}

void card(Html& out, const CategoryCard& card, const std::vector<RuleAccountChoice>& accounts) {
  const Category& c = card.category;
  out << "<div class=\"bg-white rounded-lg shadow p-6\">\n"
         "<div class=\"flex items-start gap-4\">\n"
         "<span class=\"inline-block h-10 w-10 flex-none rounded-full\" style=\"background-color: ";
  // The one stored value that lands inside a style attribute, hence the colour check before Attr.
  out.Attr(swatchColor(c.Color)) << "\" aria-hidden=\"true\"></span>\n"
                                    "<div class=\"min-w-0 flex-1\">\n"
                                    "<h3 class=\"text-lg font-medium text-gray-900 break-words\">";
  out.Text(c.Icon) << " ";
  out.Text(c.Name) << "</h3>\n";
  if (!c.Description.empty()) {
    out << "<p class=\"text-sm text-gray-600 break-words\">";
    out.Text(c.Description) << "</p>\n";
  }
  out << "<p class=\"mt-2 text-sm text-gray-500\">";
  // Only exactly one takes the singular; zero reads "0 Transaktionen".
  out.Int(card.transaction_count)
      << (card.transaction_count == 1 ? Markup(" Transaktion") : Markup(" Transaktionen"))
      << "</p>\n<p class=\"text-sm text-gray-500\">Ausgaben diesen Monat: "
         "<span class=\"font-medium text-gray-900\">";
  out.Money(card.month_expenses) << "</span></p>\n";
  // A category without a budget gets no bar at all, not one at zero.
  if (card.budget) BudgetLine(out, *card.budget);
  out << "</div>\n</div>\n";
  ruleList(out, card);
  ruleForm(out, card, accounts);
  out << "<div class=\"mt-4 flex justify-end space-x-2\">\n";
  // The base of both actions: category 5 is changed at /categories/5/update and deleted at
  // /categories/5.
  const std::string url = fmt::format("/categories/{}", c.ID);
  // The braces hold the dialog's id, the address its form is to post to, its title while editing,
  // and the values to fill in.
  EditButton(out, "text-blue-600 hover:text-blue-800 text-sm font-medium", "Bearbeiten",
             {"categoryModal", url + "/update", "Kategorie bearbeiten", dialogValues(card)});
  out << "\n";
  // The empty argument is the place for extra attributes; the visible word already names this
  // button, unlike the cross in ruleList.
  DeleteButton(out, "text-red-600 hover:text-red-800 text-sm font-medium", "Löschen", url,
               "Möchtest du diese Kategorie wirklich löschen? Transaktionen behalten ihre Daten, "
               "verlieren aber die Kategorie.",
               "", "/categories?success=category_deleted");
  out << "\n</div>\n</div>\n";
}

// All fields have to stand between DialogStart and DialogEnd, which takes the text of the submit
// button. The texts and the /categories address written here are those for adding; the edit
// buttons bring their own.
void categoryDialog(Html& out) {
  DialogStart(out, "categoryModal", "rounded-lg bg-white p-6 shadow-xl", "Kategorie hinzufügen");
  out << "<form method=\"POST\" action=\"/categories\" class=\"space-y-4\">\n";
  InputField(out, "category-name", "Name", "text", "name",
             "required placeholder=\"z.B. Lebensmittel\"");
  InputField(out, "category-description", "Beschreibung (optional)", "text", "description", "");
  out << "<div class=\"grid grid-cols-2 gap-4\">\n";
  // The colour field is as tall as the text fields beside it.
  out << "<div>\n";
  FieldLabel(out, "category-color", "Farbe");
  out << "<input type=\"color\" id=\"category-color\" name=\"color\" value=\"#6B7280\" class=\""
      << kFieldClass << " h-10\">\n</div>\n";
  InputField(out, "category-icon", "Symbol", "text", "icon", "value=\"💰\"");
  out << "</div>\n";
  // Not required, in line with budgetValue, which hands over an empty text for a category without
  // a budget.
  AmountField(out, "category-monthly-budget", "Monatsbudget (optional)", "monthly_budget",
              Required::No);
  DialogEnd(out, "categoryModal", "Hinzufügen");
}

void categoriesBody(Html& out, const CategoriesPageData& data) {
  Navigation(out, data.user_name, "/categories");
  out << "<main class=\"max-w-7xl mx-auto py-6 sm:px-6 lg:px-8\">\n<div class=\"px-4 py-6 "
         "sm:px-0\">\n";
  MessageBox(out, PickMessage(kCategoriesMessages, data.messages));
  header(out);
  // The empty card does not replace the grid: the grid's div is still written, just without
  // content.
  if (data.categories.empty()) emptyCard(out);
  out << "<div class=\"grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-3\">\n";
  for (const CategoryCard& c : data.categories) card(out, c, data.accounts);
  out << "</div>\n";
  // Rules belong to categories, so without a category there is nothing to apply and the button is
  // left out.
  if (!data.categories.empty()) {
    out << "<form method=\"POST\" action=\"/categories/apply-rules\" class=\"mt-6\">"
           "<button type=\"submit\" class=\"inline-flex items-center px-4 py-2 rounded-md "
           "shadow-sm text-sm font-medium text-white bg-blue-600 hover:bg-blue-700\">"
           "Regeln anwenden</button></form>\n";
  }
  out << "</div>\n";
  // Written once, outside the grid, since every card's edit button opens this same dialog by its
  // id.
  categoryDialog(out);
  // The scripts stand after the cards and the dialog, so those elements are already in the
  // document when they run.
  out << kDialogScript << kRowActionsScript << "</main>\n";
}

}  // namespace

std::string CategoriesPage(const CategoriesPageData& data) {
  return RenderPage("Kategorien - Talerwerk", [&](Html& out) { categoriesBody(out, data); });
}

}  // namespace talerwerk::views
