/*
 * Renders a year's report twice: as an HTML page with charts and tables, and as a JSON document.
 * The page path runs from ReportsPage through the header, the chart cards and the two tables, all
 * writing into one Html object. Many helpers write only the opening part of an element, so the
 * caller has to add the content and the closing tags in the right order. The chart canvases stay
 * empty here; the markup carries just the year and the script addresses.
 */
#include "views/reports_page.h"

#include <fmt/format.h>

#include <initializer_list>

#include "views/asset_paths.h"
#include "views/card_table.h"
#include "views/form_card.h"
#include "views/json_writer.h"
#include "views/layout.h"

namespace talerwerk::views {
namespace {

// Indexed by position in the report's months, starting at 0 for Januar.
constexpr Markup kMonthNames[] = {"Januar",    "Februar", "März",     "April",
                                  "Mai",       "Juni",    "Juli",     "August",
                                  "September", "Oktober", "November", "Dezember"};

// The tables become stacks of cards on a phone (views/card_table.h): the
// first cell names the row, every other cell shows its column name before
// the figure.
constexpr Markup kHeadCell =
    "<th scope=\"col\" class=\"px-6 py-3 text-left text-xs font-medium text-gray-600 uppercase "
    "tracking-wider\">";
// Green on white in the darker shade, so small figures reach 4.5:1.
constexpr Markup kGreen = "text-green-700";
constexpr Markup kRed = "text-red-600";

// Leaves the cell open: the caller writes the name and then "</td>". LabelledCellStart is used the
// same way below.
void nameCell(Html& out, Markup look) {
  out << "<td class=\"" << kCardCell << " text-sm " << look << "\">";
}

// Opens a scrolling div, the table and its body, all of which the caller must close after the last
// row. The order of the columns has to match the order in which the rows write their cells.
void tableStart(Html& out, Markup id, std::initializer_list<Markup> columns) {
  out << "<div class=\"overflow-x-auto\">\n<table id=\"" << id << "\" class=\"" << kCardTable
      << "\">\n<thead class=\"" << kCardHead << "\"><tr>";
  for (Markup column : columns) out << kHeadCell << column << "</th>";
  out << "</tr></thead>\n<tbody class=\"" << kCardBody << "\">\n";
}

// Starts with the quote that ends the href and stops before the closing bracket, so it fits only
// directly after the year in a link's address.
constexpr Markup kYearLink =
    "\" class=\"inline-flex items-center px-3 py-2 rounded-md border border-gray-300 bg-white "
    "text-sm font-medium text-gray-700 hover:bg-gray-50\"";

// The neighbouring years are plain arithmetic with no bounds: for 2026 the links lead to 2025 and
// 2027, whether or not those years hold any data.
void header(Html& out, int64_t year) {
  out << "<div class=\"mb-8 flex flex-wrap items-end justify-between gap-4\">\n<div>\n"
         "<h1 class=\"text-3xl font-bold text-gray-900\">Berichte</h1>\n"
         "<p class=\"mt-2 text-gray-600\">Einnahmen und Ausgaben im Jahr ";
  out.Int(year);
  out << "</p>\n</div>\n<nav class=\"flex items-center gap-2\" aria-label=\"Jahr\">\n"
         "<a id=\"prev-year\" href=\"/reports?year=";
  out.Int(year - 1);
  out << kYearLink << ">&larr; ";
  out.Int(year - 1);
  out << "</a>\n<span id=\"report-year\" class=\"px-3 py-2 text-lg font-semibold "
         "text-gray-900\">";
  out.Int(year);
  out << "</span>\n<a id=\"next-year\" href=\"/reports?year=";
  out.Int(year + 1);
  out << kYearLink << ">";
  out.Int(year + 1);
  out << " &rarr;</a>\n</nav>\n</div>\n";
}

void chartCards(Html& out, int64_t year) {
  out << "<div id=\"report-charts\" data-year=\"";
  out.Int(year);
  out << "\" class=\"grid grid-cols-1 lg:grid-cols-2 gap-6 mb-8\">\n"
         "<div class=\"bg-white shadow rounded-lg p-6\">\n"
         "<h3 class=\"text-lg font-medium text-gray-900 mb-4\">Einnahmen und Ausgaben pro "
         "Monat</h3>\n<div class=\"relative h-64\"><canvas id=\"reportMonthsChart\"></canvas>"
         "</div>\n</div>\n"
         "<div class=\"bg-white shadow rounded-lg p-6\">\n"
         "<h3 class=\"text-lg font-medium text-gray-900 mb-4\">Ausgaben nach Kategorie</h3>\n"
         "<div class=\"relative h-64\"><canvas id=\"reportCategoriesChart\"></canvas></div>\n"
         "</div>\n</div>\n";
}

// Writes the last three cells of a row and also its "</tr>", so the caller opens the row and
// writes the name cell before calling it.
void moneyRow(Html& out, Markup row_class, double income, double expenses) {
  LabelledCellStart(out, "Einnahmen", kGreen, row_class);
  out.Money(income);
  out << "</td>";
  LabelledCellStart(out, "Ausgaben", kRed, row_class);
  out.Money(expenses);
  const double net = income - expenses;
  out << "</td>";
  // A net of exactly zero counts as green. Income of 1200 and expenses of 1500 give -300 in red.
  LabelledCellStart(out, "Netto", net >= 0 ? kGreen : kRed, row_class);
  out.Money(net);
  out << "</td></tr>\n";
}

void monthsTable(Html& out, const YearReport& report) {
  out << "<div class=\"bg-white shadow rounded-lg mb-8\">\n<div class=\"px-6 py-4 border-b "
         "border-gray-200\"><h3 class=\"text-lg font-medium text-gray-900\">Monate</h3></div>\n";
  tableStart(out, "months-table", {"Monat", "Einnahmen", "Ausgaben", "Netto"});
  // The bound of 12 keeps the index inside kMonthNames if the report holds more months. A shorter
  // report simply gives fewer rows. The name comes from the position, not from the entry's own
  // month text.
  for (size_t i = 0; i < report.months.size() && i < 12; ++i) {
    out << "<tr class=\"" << kCardRowStack << "\">";
    nameCell(out, "whitespace-nowrap font-medium text-gray-900");
    out << kMonthNames[i] << "</td>";
    moneyRow(out, "", report.months[i].income, report.months[i].expenses);
  }
  out << "<tr class=\"" << kCardRowStack << " bg-gray-50\">";
  nameCell(out, "whitespace-nowrap font-bold text-gray-900");
  out << "Summe</td>";
  // The totals are taken from the report, not added up from the rows above.
  moneyRow(out, "font-bold", report.income, report.expenses);
  out << "</tbody>\n</table>\n</div>\n</div>\n";
}

void categoriesTable(Html& out, const YearReport& report) {
  out << "<div class=\"bg-white shadow rounded-lg mb-8\">\n<div class=\"px-6 py-4 border-b "
         "border-gray-200\"><h3 class=\"text-lg font-medium text-gray-900\">Ausgaben nach "
         "Kategorie</h3></div>\n";
  // Without categories a sentence replaces the table. This branch closes only the card's div, as
  // no table has been opened yet.
  if (report.categories.empty()) {
    out << "<p class=\"px-6 py-4 text-sm text-gray-600\">Keine Ausgaben in diesem Jahr.</p>\n"
           "</div>\n";
    return;
  }
  tableStart(out, "categories-table", {"Kategorie", "Ausgaben", "Anteil", "Anzahl"});
  for (const ReportCategory& c : report.categories) {
    out << "<tr class=\"" << kCardRowStack << "\">";
    nameCell(out, "break-words font-medium text-gray-900");
    out.Text(c.name);
    out << "</td>";
    LabelledCellStart(out, "Ausgaben", kRed);
    out.Money(c.total);
    out << "</td>";
    LabelledCellStart(out, "Anteil", "text-gray-900");
    // The share is already a percentage: 75 is shown as "75,0 %", whereas 0.75 would come out as a
    // fraction of one percent.
    out.Text(FormatShare(c.share));
    out << "</td>";
    LabelledCellStart(out, "Anzahl", "text-gray-600");
    out.Int(c.count);
    out << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n</div>\n</div>\n";
}

}  // namespace

std::string FormatShare(double percent) {
  std::string text = fmt::format("{:.1f}", percent);
  // A tiny negative value such as -0.04 rounds to "-0.0"; the sign is dropped so that it reads as
  // plain zero.
  if (text == "-0.0") text = "0.0";
  // The check for a dot matters for infinity and NaN, which are formatted without one.
  if (auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
  return text + " %";
}

std::string ReportsPage(const ReportsPageData& data) {
  return RenderPage("Berichte - Talerwerk", [&](Html& out) {
    Navigation(out, data.user_name, "/reports");
    out << "<main class=\"max-w-7xl mx-auto py-6 sm:px-6 lg:px-8\">\n<div class=\"px-4 py-6 "
           "sm:px-0\">\n";
    // The header and the chart container take the same year from the report, so the heading and
    // data-year agree.
    header(out, data.report.year);
    chartCards(out, data.report.year);
    monthsTable(out, data.report);
    categoriesTable(out, data.report);
    // The charts' scripts load Chart.js once the page is parsed, as the
    // dashboard's do.
    out << "</div>\n<script async src=\"/static/js/charts-common.js\"></script>\n"
           "<script async src=\"/static/js/reports-charts.js\" data-chart-library=\"";
    // The library's address travels as a data attribute on the script tag, which keeps it out of
    // the script file.
    out.Attr(kChartScriptPath);
    out << "\"></script>\n</main>\n";
  });
}

// Keys are written in alphabetical order at both levels, which puts the year last. The shares and
// the year's totals, which the page shows, are not part of this document. An empty category list
// becomes an empty array.
std::string ReportsJson(const YearReport& report) {
  JsonWriter json;
  json.BeginObject();
  json.Key("categories").BeginArray();
  for (const ReportCategory& c : report.categories) {
    json.BeginObject();
    json.Key("category_id").Uint(c.category_id);
    json.Key("count").Int(c.count);
    json.Key("name").String(c.name);
    json.Key("total").Number(c.total);
    json.EndObject();
  }
  json.EndArray();
  json.Key("months").BeginArray();
  // All months are written here, without the limit of 12 that the table has.
  for (const ReportMonth& m : report.months) {
    json.BeginObject();
    json.Key("expenses").Number(m.expenses);
    json.Key("income").Number(m.income);
    json.Key("month").String(m.month);
    json.EndObject();
  }
  json.EndArray();
  json.Key("year").Int(report.year);
  json.EndObject();
  return json.Take();
}

}  // namespace talerwerk::views
