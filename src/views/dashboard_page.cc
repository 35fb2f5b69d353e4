/*
 * Turns one DashboardData into the HTML of the dashboard. DashboardPage hands RenderPage a
 * callback that runs dashboardBody, which writes the navigation, the greeting and the asset cards,
 * and then either the welcome card or the charts, lists and monthly table. The section functions
 * append to the same Html and share no other state, so their call order is the order on the page,
 * and each must close the elements it opens. Fixed text goes out as Markup with <<, record values
 * through Text, Money and their relatives. For the charts only empty canvases are written; the
 * scripts at the end of the body fill them in the browser.
 */
#include "views/dashboard_page.h"

#include "views/asset_paths.h"
#include "views/budget_line.h"
#include "views/card_table.h"
#include "views/layout.h"

namespace talerwerk::views {
namespace {

// Opens a single element and leaves it open; whoever writes it must also write the closing div.
constexpr Markup kCard = "<div class=\"bg-white overflow-hidden shadow rounded-lg\">\n";
// Stops inside the heading: the caller goes on with the title, closes the h3 and the header div,
// and closes the card's own div after its content.
constexpr Markup kListCardHead =
    "<div class=\"bg-white shadow rounded-lg mb-8\">\n"
    "<div class=\"px-6 py-4 border-b border-gray-200\"><h3 class=\"text-lg font-medium "
    "text-gray-900\">";

// "Willkommen zurück" only once there is something to come back to.
void header(Html& out, const DashboardData& data) {
  // Only transactions count for the greeting. A user with an account but no transactions reads
  // "Willkommen, " and still gets the full page, because firstVisit asks for more than this.
  out << "<div class=\"mb-8\">\n<h1 class=\"text-3xl font-bold text-gray-900\">Dashboard</h1>\n"
         "<p class=\"mt-2 text-gray-600\">"
      << (data.RecentTransactions.empty() ? Markup("Willkommen, ") : Markup("Willkommen zurück, "));
  out.Text(data.UserName);
  out << "!</p>\n</div>\n";
}

// A first visit: nothing to chart yet, so the page says where to begin.
bool firstVisit(const DashboardData& data) {
  // All three lists must be empty; a single account or depot is enough for the full page. Budgets
  // and monthly figures are not asked.
  return data.AssetOverview.BankAccounts.empty() && data.AssetOverview.Depots.empty() &&
         data.RecentTransactions.empty();
}

// Stands in for everything below the asset cards on a first visit, so its two links are the way on
// from there.
void welcomeCard(Html& out) {
  out << "<div id=\"welcome\" class=\"bg-white shadow rounded-lg p-6 mb-8\">\n"
         "<h2 class=\"text-xl font-semibold text-gray-900\">Willkommen bei Talerwerk!</h2>\n"
         "<p class=\"mt-2 text-gray-600\">Lege zuerst ein Konto an oder importiere einen "
         "Kontoauszug; danach zeigt dir das Dashboard deine Einnahmen, Ausgaben und dein "
         "Vermögen.</p>\n"
         "<div class=\"mt-4 flex flex-wrap gap-4\">\n"
         "<a href=\"/accounts\" class=\"inline-flex items-center px-4 py-2 rounded-md shadow-sm "
         "text-sm font-medium text-white bg-blue-600 hover:bg-blue-700\">Konto anlegen</a>\n"
         "<a href=\"/transactions\" class=\"inline-flex items-center px-4 py-2 rounded-md "
         "border border-gray-300 text-sm font-medium text-gray-700 hover:bg-gray-50\">"
         "Kontoauszug importieren</a>\n"
         "</div>\n</div>\n";
}

// Also shown on a first visit. The totals arrive already summed in AssetOverview; only the number
// of depots is worked out here.
void assetCards(Html& out, const AssetOverview& assets) {
  out << "<div class=\"grid grid-cols-1 md:grid-cols-2 gap-6 mb-8\">\n"
      << kCard
      << "<div class=\"p-6\">\n<h3 class=\"text-lg font-medium text-gray-900\">Depots</h3>\n"
         "<p class=\"mt-2 text-3xl font-bold text-blue-600\">";
  out.Money(assets.TotalDepotValue);
  out << "</p>\n<p class=\"mt-1 text-sm text-gray-600\">";
  out.Uint(assets.Depots.size());
  // Zero takes the plural as well: "0 Depots", "1 Depot", "2 Depots".
  out << (assets.Depots.size() == 1 ? Markup(" Depot") : Markup(" Depots"))
      << "</p>\n</div>\n</div>\n"
      << kCard
      << "<div class=\"p-6\">\n<h3 class=\"text-lg font-medium "
         "text-gray-900\">Gesamtvermögen</h3>\n"
         "<p class=\"mt-2 text-3xl font-bold text-purple-600\">";
  out.Money(assets.TotalAssets);
  out << "</p>\n<p class=\"mt-1 text-sm text-gray-600\">Bank + Depot</p>\n</div>\n</div>\n"
         "</div>\n";
}

// Takes no data, as the browser fetches the figures itself. Chart.js fits a responsive chart to
// the element around its canvas, so each canvas sits alone in a relatively positioned box of fixed
// height (h-64 or h-80).
void chartCards(Html& out) {
  out << "<div class=\"grid grid-cols-1 lg:grid-cols-2 gap-6 mb-8\">\n"
         "<div class=\"bg-white shadow rounded-lg p-6\">\n"
         "<h3 class=\"text-lg font-medium text-gray-900 mb-4\">Monatliche Entwicklung</h3>\n"
         "<div id=\"monthly-chart\" class=\"relative h-64\"><canvas id=\"monthlyChart\"></canvas>"
         "</div>\n</div>\n"
         "<div class=\"bg-white shadow rounded-lg p-6\">\n"
         "<h3 class=\"text-lg font-medium text-gray-900 mb-4\">Einnahmen vs Ausgaben</h3>\n"
         "<div class=\"relative h-64\"><canvas id=\"incomeExpenseChart\"></canvas></div>\n"
         "</div>\n</div>\n"
         "<div class=\"bg-white shadow rounded-lg p-6 mb-8\">\n"
         "<h3 class=\"text-lg font-medium text-gray-900 mb-4\">30-Tage Trend</h3>\n"
         "<div class=\"relative h-80\"><canvas id=\"trendChart\"></canvas></div>\n"
         "</div>\n";
}

void depotList(Html& out, const std::vector<DepotSummary>& depots) {
  // Without this a user with no depots would see a card with a heading and nothing under it.
  if (depots.empty()) return;
  out << kListCardHead << "Depots</h3></div>\n<div class=\"divide-y divide-gray-200\">\n";
  for (const DepotSummary& d : depots) {
    // A flex item does not shrink below its content by default; min-w-0 allows it, so that a long
    // name wraps instead of pushing the amount out of the card.
    out << "<div class=\"px-6 py-4 flex justify-between items-center gap-4\">\n<div "
           "class=\"min-w-0 break-words\">"
           "<p class=\"text-sm font-medium text-gray-900\">";
    out.Text(d.Name);
    out << "</p><p class=\"text-sm text-gray-600\">";
    out.Text(d.Broker);
    out << "</p></div>\n<p class=\"text-sm font-medium text-gray-900\">";
    out.Money(d.TotalValue);
    out << "</p>\n</div>\n";
  }
  out << "</div>\n</div>\n";
}

// This month's spending of every category with a budget; no card without one.
void budgetsCard(Html& out, const std::vector<BudgetStatus>& budgets) {
  if (budgets.empty()) return;
  out << kListCardHead
      << "Budgets diesen Monat</h3></div>\n<div class=\"divide-y divide-gray-200\">\n";
  for (const BudgetStatus& b : budgets) {
    out << "<div class=\"px-6 py-4\">\n<p class=\"text-sm font-medium text-gray-900 "
           "break-words\">";
    out.Text(b.Name) << "</p>\n";
    // Only the name and the frame of the entry are written here; the spending line comes from
    // BudgetLine.
    BudgetLine(out, b);
    out << "</div>\n";
  }
  out << "</div>\n</div>\n";
}

// Unlike the lists it has no early return: with no months the heading and the column titles still
// appear over an empty body. Rows keep the order of `months`.
void monthlyTable(Html& out, const std::vector<MonthlyStats>& months) {
  out << kListCardHead
      << "Einnahmen und Ausgaben Übersicht</h3></div>\n<div class=\"overflow-x-auto\">\n"
         "<table class=\""
      << kCardTable << "\">\n<thead class=\"" << kCardHead << "\"><tr>";
  // These five titles must stay in step with the five cells of each row below, where the last four
  // repeat their title as the cell's label.
  for (Markup column : {Markup("Monat"), Markup("Einnahmen"), Markup("Ausgaben"), Markup("Netto"),
                        Markup("Saldo")}) {
    out << "<th scope=\"col\" class=\"px-6 py-3 text-left text-xs font-medium text-gray-600 "
           "uppercase "
           "tracking-wider\">"
        << column << "</th>";
  }
  out << "</tr></thead>\n<tbody class=\"" << kCardBody << "\">\n";
  // Green keeps text-green-600, the class this table is known by; text-green-700
  // beside it is the darker shade that reads on white (it comes later in the
  // stylesheet, so it wins).
  for (const MonthlyStats& m : months) {
    out << "<tr class=\"" << kCardRowStack << "\"><td class=\"" << kCardCell
        << " whitespace-nowrap text-sm font-medium text-gray-900\">";
    out.Text(m.Month);
    out << "</td>";
    // LabelledCellStart leaves the cell open; the value and the closing td follow here.
    LabelledCellStart(out, "Einnahmen", "text-green-600 text-green-700");
    out.SignedMoney(Sign::Plus, m.Income);
    out << "</td>";
    LabelledCellStart(out, "Ausgaben", "text-red-600");
    out.SignedMoney(Sign::Minus, m.Expenses);
    // The net change is green with "+" from zero up, red with "-" below.
    out << "</td>";
    LabelledCellStart(
        out, "Netto",
        m.NetChange >= 0 ? Markup("text-green-600 text-green-700") : Markup("text-red-600"));
    // NetChange carries its own sign, so Sign::Plus is passed for a gain and a loss alike; only
    // the colour is chosen by hand.
    out.SignedMoney(Sign::Plus, m.NetChange);
    out << "</td>";
    LabelledCellStart(out, "Saldo", "text-gray-900");
    out.Money(m.Balance);
    out << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n</div>\n</div>\n";
}

// Shows every transaction it is given, in the given order; a limit has to be applied before the
// data gets here.
void recentTransactions(Html& out, const std::vector<TransactionView>& transactions) {
  if (transactions.empty()) return;
  out << kListCardHead
      << "Aktuelle Transaktionen</h3></div>\n"
         "<div class=\"divide-y divide-gray-200\">\n";
  for (const TransactionView& view : transactions) {
    const Transaction& t = view.row;
    out << "<div class=\"px-6 py-4 flex justify-between items-center gap-4\">\n<div "
           "class=\"min-w-0 break-words\">"
           "<p class=\"text-sm font-medium text-gray-900\">";
    out.Text(t.Description);
    out << "</p><p class=\"text-sm text-gray-600\">";
    out.Text(FormatDayMonthYear(t.Date));
    // Each separator is written together with its part, so a transaction without a category reads
    // "date • account", and one with neither just the date.
    if (view.category) {
      out << " • ";
      out.Text(view.category->Name);
    }
    if (view.account) {
      out << " • ";
      out.Text(view.account->Name);
    }
    // Every type other than "income" is shown as money going out, red and with Sign::Minus.
    // CsvAmount in the export draws the same line, so page and file agree on an unknown type.
    const bool income = t.Type == "income";
    // The class attribute is still open here; either branch adds the colour and closes both the
    // quote and the tag.
    out << "</p></div>\n<div class=\"text-right\"><p class=\"text-sm font-medium "
        << (income ? Markup("text-green-700\">") : Markup("text-red-600\">"));
    out.SignedMoney(income ? Sign::Plus : Sign::Minus, t.Amount);
    out << "</p><p class=\"text-xs text-gray-600\">";
    out.Text(TransactionTypeText(t.Type));
    out << "</p></div>\n</div>\n";
  }
  out << "</div>\n<div class=\"px-6 py-3 bg-gray-50 text-right\"><a href=\"/transactions\" "
         "class=\"text-sm font-medium text-indigo-600 hover:text-indigo-500\">"
         "Alle Transaktionen anzeigen →</a></div>\n</div>\n";
}

}  // namespace

// Opens main and an inner div that stay open across the sections, so both ways out of this
// function have to close them.
void dashboardBody(Html& out, const DashboardData& data) {
  Navigation(out, data.UserName, "/");
  out << "<main class=\"max-w-7xl mx-auto py-6 sm:px-6 lg:px-8\">\n<div class=\"px-4 py-6 "
         "sm:px-0\">\n";
  header(out, data);
  assetCards(out, data.AssetOverview);
  // The early return writes its own closing tags and leaves the chart scripts out, as there are no
  // canvases for them to draw on.
  if (firstVisit(data)) {
    welcomeCard(out);
    out << "</div>\n</main>\n";
    return;
  }
  chartCards(out);
  depotList(out, data.AssetOverview.Depots);
  budgetsCard(out, data.Budgets);
  monthlyTable(out, data.MonthlyStats);
  recentTransactions(out, data.RecentTransactions);
  // The charts' scripts, which load Chart.js (from its npm package, served by
  // us) once the page is parsed; either may run first.
  out << "</div>\n<script async src=\"/static/js/charts-common.js\"></script>\n"
         "<script async src=\"/static/js/dashboard-charts.js\" data-chart-library=\"";
  // The library's path is handed over as a data attribute, since a static script file cannot see
  // the C++ constant.
  out.Attr(kChartScriptPath);
  out << "\"></script>\n</main>\n";
}

// The two words are literals and live forever, but an unknown type is returned as a view of the
// caller's own text and must not outlive it.
std::string_view TransactionTypeText(std::string_view type) {
  if (type == "income") return "Einnahme";
  if (type == "expense") return "Ausgabe";
  return type;
}

std::string DashboardPage(const DashboardData& data) {
  // The callback holds `data` by reference, which is enough because the finished text is returned
  // from this same call.
  return RenderPage("Talerwerk", [&](Html& out) { dashboardBody(out, data); });
}

}  // namespace talerwerk::views
