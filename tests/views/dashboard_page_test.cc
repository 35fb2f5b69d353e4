// The dashboard page's texts, signs and colours.
#include "views/dashboard_page.h"

#include <gtest/gtest.h>

namespace talerwerk::views {
namespace {

// Moves on by one character after each match, so overlapping matches count as well.
size_t count(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A user with an empty bank account and no transaction yet.
DashboardData newUser() {
  DashboardData d;
  d.UserName = "Anna";
  d.AssetOverview.BankAccounts.push_back(
      {.ID = 1, .Name = "Giro", .Bank = "Bank", .AccountType = "checking"});
  // Twelve months across the turn of the year: 4 to 12 become 2024-04 to 2024-12, then 13 to 15
  // become 2025-01 to 2025-03. Index 10 of the list is therefore 2025-02 and the last entry is
  // 2025-03, which later tests rely on.
  for (int m = 4; m <= 15; ++m) {
    MonthlyStats row;
    // The zero in front is needed below 10: 4 gives "04", while 10 stays as it is.
    row.Month = m <= 12 ? "2024-" + std::string(m < 10 ? "0" : "") + std::to_string(m)
                        : "2025-0" + std::to_string(m - 12);
    d.MonthlyStats.push_back(row);
  }
  return d;
}

// The text of the table row whose first cell is `month`.
std::string tableRow(const std::string& page, const std::string& month) {
  // The closing tag makes sure that a table cell is found and not the same month elsewhere in the
  // page.
  const size_t start = page.find(month + "</td>");
  // An empty row makes the caller's search for a cell fail, and the row printed with the failure
  // is then empty too.
  if (start == std::string::npos) return "";
  return page.substr(start, page.find("</tr>", start) - start);
}

// An account exists but no transaction: that is enough for charts and tables in place of the
// welcome card, yet the greeting is still the one without "zurück".
TEST(DashboardPage, NewUserSeesZerosAndNoListCards) {
  const std::string page = DashboardPage(newUser());
  EXPECT_TRUE(page.starts_with("<!doctype html>"));
  EXPECT_NE(page.find("<title>Talerwerk</title>"), std::string::npos);
  EXPECT_NE(page.find("Willkommen, Anna!"), std::string::npos);
  EXPECT_EQ(page.find("Willkommen zurück"), std::string::npos);
  EXPECT_EQ(page.find("Willkommen bei Talerwerk!"), std::string::npos);
  EXPECT_NE(page.find("text-blue-600\"><span class=\"whitespace-nowrap\">0,00 €</span></p>"),
            std::string::npos);
  EXPECT_NE(page.find(">0 Depots</p>"), std::string::npos);
  EXPECT_NE(page.find("Gesamtvermögen"), std::string::npos);
  EXPECT_NE(page.find("text-purple-600\"><span class=\"whitespace-nowrap\">0,00 €</span></p>"),
            std::string::npos);
  EXPECT_NE(page.find(">Bank + Depot</p>"), std::string::npos);
  // The list of depots would bring a second heading with the same text, so the count tells the two
  // apart.
  EXPECT_EQ(count(page, ">Depots</h3>"), 1u) << "only the asset card, no depot list";
  EXPECT_EQ(page.find("Aktuelle Transaktionen"), std::string::npos);
  EXPECT_EQ(page.find("Alle Transaktionen anzeigen"), std::string::npos);

  EXPECT_NE(page.find("Einnahmen und Ausgaben Übersicht"), std::string::npos);
  for (const char* column : {">Monat<", ">Einnahmen<", ">Ausgaben<", ">Netto<", ">Saldo<"}) {
    EXPECT_NE(page.find(column), std::string::npos) << column;
  }
  EXPECT_EQ(count(page, "<tr"), 13u);  // the head and twelve months
  const std::string row = tableRow(page, "2024-04");
  EXPECT_NE(
      row.find(
          "text-green-600 text-green-700\"><span class=\"whitespace-nowrap\">+0,00 €</span></td>"),
      std::string::npos)
      << row;
  // The sign comes from the column, not from the figure, so expenses of zero still read "-0,00 €".
  EXPECT_NE(row.find("text-red-600\"><span class=\"whitespace-nowrap\">-0,00 €</span></td>"),
            std::string::npos)
      << row;
  // A net change of exactly 0 counts as a gain: green with a plus, the same markup as the income
  // cell, hence two matches in the row.
  EXPECT_EQ(
      count(
          row,
          "text-green-600 text-green-700\"><span class=\"whitespace-nowrap\">+0,00 €</span></td>"),
      2u)
      << "income and a net change of 0";
  // The balance is the one amount in the row without an added sign or a colour for gain and loss.
  EXPECT_NE(row.find("text-gray-900\"><span class=\"whitespace-nowrap\">0,00 €</span></td>"),
            std::string::npos)
      << row;
  // The oldest month comes first, in the order of MonthlyStats.
  EXPECT_LT(page.find("2024-04</td>"), page.find("2025-03</td>"));
}

// Without an account, a depot and a transaction the page shows where to begin. The twelve months
// of zeros are still in the data, so it is not an empty MonthlyStats that brings up the card.
TEST(DashboardPage, FirstVisitShowsTheWelcomeCardInsteadOfChartsAndTables) {
  DashboardData d = newUser();
  d.AssetOverview.BankAccounts.clear();
  const std::string page = DashboardPage(d);
  EXPECT_NE(page.find("Willkommen, Anna!"), std::string::npos);
  EXPECT_NE(page.find("Willkommen bei Talerwerk!"), std::string::npos);
  EXPECT_NE(page.find("href=\"/accounts\" class=\"inline-flex"), std::string::npos);
  EXPECT_NE(page.find(">Konto anlegen</a>"), std::string::npos);
  EXPECT_NE(page.find("href=\"/transactions\" class=\"inline-flex"), std::string::npos);
  EXPECT_NE(page.find(">Kontoauszug importieren</a>"), std::string::npos);
  // The script has to go along with the canvases, as there is nothing left for it to draw.
  for (const char* gone : {"<canvas", "<table", "dashboard-charts.js", "Monatliche Entwicklung"}) {
    EXPECT_EQ(page.find(gone), std::string::npos) << gone;
  }
  // A depot alone, or a transaction alone, is no first visit any more.
  DashboardData depot = d;
  // Copied from d, which has no accounts, so the depot is the one difference.
  depot.AssetOverview.Depots.push_back({.ID = 1, .Name = "D", .Broker = "B"});
  EXPECT_EQ(DashboardPage(depot).find("Willkommen bei Talerwerk!"), std::string::npos);
  DashboardData booked = d;
  // A default-constructed transaction will do: what counts is that the list is not empty, not what
  // is in it.
  booked.RecentTransactions.emplace_back();
  const std::string back = DashboardPage(booked);
  EXPECT_EQ(back.find("Willkommen bei Talerwerk!"), std::string::npos);
  // A first transaction also changes the greeting to "Willkommen zurück".
  EXPECT_NE(back.find("Willkommen zurück, Anna!"), std::string::npos);
}

TEST(DashboardPage, ChartCanvasesAndScriptsInOrder) {
  const std::string page = DashboardPage(newUser());
  const size_t monthly = page.find("Monatliche Entwicklung");
  const size_t income_expense = page.find("Einnahmen vs Ausgaben");
  const size_t trend = page.find("30-Tage Trend");
  // Checking the last position is enough: if one of the other two headings were missing, its npos
  // would fail the comparison in which it has to be the smaller one.
  ASSERT_NE(trend, std::string::npos);
  EXPECT_LT(monthly, income_expense);
  EXPECT_LT(income_expense, trend);
  EXPECT_NE(page.find("<div id=\"monthly-chart\" class=\"relative h-64\"><canvas "
                      "id=\"monthlyChart\"></canvas></div>"),
            std::string::npos);
  EXPECT_NE(page.find("<canvas id=\"incomeExpenseChart\"></canvas>"), std::string::npos);
  EXPECT_NE(page.find("<canvas id=\"trendChart\"></canvas>"), std::string::npos);

  // The charts' script names Chart.js, which it loads itself.
  const size_t ours = page.find(
      "<script async src=\"/static/js/dashboard-charts.js\" "
      "data-chart-library=\"/static/vendor/chart.");
  ASSERT_NE(ours, std::string::npos);
  // The script comes behind the table but still inside the main content.
  EXPECT_LT(page.find("</table>"), ours);
  EXPECT_LT(ours, page.find("</main>"));
  // The four prefixes cover absolute and protocol-relative addresses, so neither a src nor an href
  // may lead to another host.
  for (const char* outside : {"src=\"http", "href=\"http", "src=\"//", "href=\"//"})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
}

TEST(DashboardPage, NegativeMonthShowsTheMinusInFrontInRed) {
  DashboardData d = newUser();
  // The last entry is 2025-03. References are taken so that the rows inside d change and not
  // copies of them.
  MonthlyStats& march = d.MonthlyStats.back();
  march.Income = 100;
  // Expenses are stored as a positive number and get their minus on the page: 112.5 is shown as
  // "-112,50 €".
  march.Expenses = 112.5;
  march.NetChange = -12.5;
  march.Balance = -12.5;
  // Index 10 is 2025-02, since the list starts at 2024-04.
  MonthlyStats& feb = d.MonthlyStats[10];
  feb.Income = 1234.5;
  feb.NetChange = 1234.5;
  feb.Balance = 1234.5;

  const std::string page = DashboardPage(d);
  const std::string row = tableRow(page, "2025-03");
  EXPECT_NE(row.find("text-green-600 text-green-700\"><span class=\"whitespace-nowrap\">+100,00 "
                     "€</span></td>"),
            std::string::npos)
      << row;
  EXPECT_NE(row.find("text-red-600\"><span class=\"whitespace-nowrap\">-112,50 €</span></td>"),
            std::string::npos)
      << row;
  // Net change and balance hold the same -12.5 here, so the colour is what tells their cells
  // apart: red for the net change, grey for the balance.
  EXPECT_NE(row.find("text-red-600\"><span class=\"whitespace-nowrap\">-12,50 €</span></td>"),
            std::string::npos)
      << row;
  EXPECT_NE(row.find("text-gray-900\"><span class=\"whitespace-nowrap\">-12,50 €</span></td>"),
            std::string::npos)
      << row;
  // A net change above zero gets a plus, and thousands are grouped with a dot.
  EXPECT_NE(tableRow(page, "2025-02").find("+1.234,50 €</span></td>"), std::string::npos);
}

TEST(DashboardPage, DepotsAndLatestTransactions) {
  DashboardData d = newUser();
  // Markup and a non-ASCII letter in one name: the brackets must be escaped and the Ö must come
  // through unchanged.
  d.UserName = "<b>Ö</b>";
  d.AssetOverview.Depots.push_back({1, "Depot & Co", "Trade Republic", 1234.5});
  // The totals are set by hand to agree with the single depot, because the page is given finished
  // figures.
  d.AssetOverview.TotalDepotValue = 1234.5;
  d.AssetOverview.TotalAssets = 1234.5;

  Transaction expense;
  expense.Description = "Einkauf <Markt>";
  expense.Type = "expense";
  expense.Amount = 20;
  expense.Date = Time::FromCivil({2025, 3, 5}, 0);
  Transaction income;
  income.Description = "Gehalt";
  income.Type = "income";
  income.Amount = 2500;
  // Late on the 31st in -05:00: the day shown is the one the date carries.
  income.Date = Time::FromCivil({2025, 1, 31, 23, 0, 0}, -5 * 3600);
  Category food;
  food.Name = "Essen";
  BankAccount giro, savings;
  giro.Name = "Giro";
  savings.Name = "Spar";
  // The income has no category, which must drop that part of its line along with the separator.
  d.RecentTransactions = {{expense, food, giro}, {income, {}, savings}};

  const std::string page = DashboardPage(d);
  EXPECT_NE(page.find("Willkommen zurück, &lt;b&gt;Ö&lt;/b&gt;!"), std::string::npos);
  EXPECT_EQ(page.find("<b>Ö</b>"), std::string::npos);
  // Exactly one depot takes the singular; 0 and 2 take "Depots".
  EXPECT_NE(page.find(">1 Depot</p>"), std::string::npos);
  // One heading on the asset card and one on the list of depots, which now appears.
  EXPECT_EQ(count(page, ">Depots</h3>"), 2u);
  EXPECT_NE(page.find("Depot &amp; Co</p><p class=\"text-sm text-gray-600\">Trade Republic</p>"),
            std::string::npos);
  // The amount in the list of depots ends in "</p>"; the grey balance cells of the monthly table
  // end in "</td>" and cannot match here.
  EXPECT_NE(page.find("text-gray-900\"><span class=\"whitespace-nowrap\">1.234,50 €</span></p>"),
            std::string::npos);

  EXPECT_NE(page.find("Aktuelle Transaktionen"), std::string::npos);
  EXPECT_NE(page.find("Einkauf &lt;Markt&gt;"), std::string::npos);
  EXPECT_NE(page.find(">05.03.2025 • Essen • Giro</p>"), std::string::npos);
  // The sign comes from the type: an expense stored as 20 is shown as "-20,00 €".
  EXPECT_NE(page.find("text-red-600\"><span class=\"whitespace-nowrap\">-20,00 €</span></p><p "
                      "class=\"text-xs text-gray-600\">Ausgabe</p>"),
            std::string::npos);
  // 23:00 at -05:00 is already 04:00 on 1 February in UTC, so converting the time before
  // formatting it would print 01.02.2025. With no category, the account follows the date directly.
  EXPECT_NE(page.find(">31.01.2025 • Spar</p>"), std::string::npos);
  EXPECT_NE(page.find("text-green-700\"><span class=\"whitespace-nowrap\">+2.500,00 €</span></p><p "
                      "class=\"text-xs text-gray-600\">Einnahme</p>"),
            std::string::npos);
  EXPECT_LT(page.find("Einkauf"), page.find("Gehalt"));
  EXPECT_NE(page.find("<a href=\"/transactions\""), std::string::npos);
  EXPECT_NE(page.find("Alle Transaktionen anzeigen →</a>"), std::string::npos);
}

TEST(DashboardPage, DepotCountAndTransactionTypesInGerman) {
  DashboardData d = newUser();
  d.AssetOverview.Depots = {{1, "A", "B", 1}, {2, "C", "D", 2}};
  Transaction transfer;
  transfer.Description = "Umbuchung";
  transfer.Type = "transfer";
  // A negative amount on a type that counts as money out: the minus of the type and the minus of
  // the amount cancel, which gives "+3,00 €". The colour follows the type alone and stays red.
  transfer.Amount = -3;
  d.RecentTransactions = {{transfer, {}, {}}};
  const std::string page = DashboardPage(d);
  EXPECT_NE(page.find(">2 Depots</p>"), std::string::npos);
  // Any type but "income" is money out, shown as stored; the signs combine.
  EXPECT_NE(page.find("text-red-600\"><span class=\"whitespace-nowrap\">+3,00 €</span></p><p "
                      "class=\"text-xs text-gray-600\">transfer</p>"),
            std::string::npos);
  // Type names match by exact case; an unknown one is returned as it is.
  EXPECT_EQ(TransactionTypeText("Income"), "Income");
}

}  // namespace
}  // namespace talerwerk::views
