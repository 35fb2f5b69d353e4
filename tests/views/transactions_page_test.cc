/*
 * Renders the transactions page to one HTML string and checks it by searching for literal
 * fragments, so a change in attribute order, class names or line breaks can fail a test as readily
 * as a change in behaviour. Small builders produce sample rows, rules, a category and an account,
 * which a test adjusts and collects in a PageInput. render() turns that into page text, rowWith()
 * cuts out a single table row so that a match elsewhere on the page cannot satisfy a check, and
 * count() tells how often a fragment occurs. The tests share no state, and the current day is
 * passed in as text.
 */
#include "views/transactions_page.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talerwerk::views {
namespace {

using testing::HasSubstr;
using testing::Not;

// Parses a date literal for the builders. A bad literal is reported with its text through EXPECT,
// as the fatal ASSERT macros only work in functions returning void; the test then carries on with
// a default Time.
Time stored(std::string_view text) {
  auto t = ParseStoredTime(text);
  EXPECT_TRUE(t.has_value()) << text;
  return t.value_or(Time{});
}

// Holds the lists that vary between tests. A default PageInput, written render({}) in the tests,
// stands for a user without any data.
struct PageInput {
  std::vector<TransactionView> transactions;
  std::vector<RecurrenceRuleView> rules;
  std::vector<Category> categories;
  std::vector<BankAccount> bank_accounts;
};

// Fills in what the tests rarely vary: the user name, which the navigation test looks for, and
// empty messages. A test that needs a message has to call TransactionsPage itself.
std::string render(const PageInput& in, std::string_view today = "2025-03-14") {
  return TransactionsPage({
      .user_name = "Anna",
      .rows = {in.transactions.begin(), in.transactions.end()},
      .rules = in.rules,
      .categories = in.categories,
      .bank_accounts = in.bank_accounts,
      .today = std::string(today),
      .messages = {},
  });
}

// The table row (<tr> ... </tr>) that holds `needle`; empty when none does.
std::string rowWith(const std::string& page, std::string_view needle) {
  // Only the first occurrence on the page counts, so the needle must not appear earlier, for
  // example in a heading or a dialog.
  size_t at = page.find(needle);
  if (at == std::string::npos) return "";
  // Searching backwards from the needle finds the nearest row start, and searching forwards the
  // nearest row end. The returned text stops just before the closing tag.
  size_t begin = page.rfind("<tr", at);
  size_t end = page.find("</tr>", at);
  if (begin == std::string::npos || end == std::string::npos) return "";
  return page.substr(begin, end - begin);
}

// Counts matches that don't overlap, since each search resumes behind the previous match. The
// needle must not be empty: the position would then never advance and the loop would not end.
size_t count(const std::string& haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

Category food() {
  Category c;
  c.ID = 3;
  c.Name = "Essen";
  c.Icon = "🍔";
  return c;
}

BankAccount giro() {
  BankAccount a;
  a.ID = 9;
  a.Name = "Giro";
  a.Bank = "Sparkasse";
  return a;
}

// Leaves category and account unset, which the page shows as "Ohne Kategorie" and "Ohne Konto"; a
// test that wants them assigns them afterwards.
TransactionView transaction(uint64_t id, std::string description, std::string type, double amount,
                            std::string_view date) {
  TransactionView v;
  Transaction& t = v.row;
  t.ID = id;
  t.Description = std::move(description);
  t.Type = std::move(type);
  t.Amount = amount;
  t.Date = stored(date);
  return v;
}

// Each rule starts as an expense of 10 without an end date. IsActive keeps its default, and the
// expected "Aktiv" badge of the monthly rule depends on that default being true.
RecurrenceRuleView rule(uint64_t id, std::string description, std::string interval, int64_t count,
                        std::string_view start) {
  RecurrenceRuleView v;
  RecurrenceRule& r = v.row;
  r.ID = id;
  r.Description = std::move(description);
  r.Type = "expense";
  r.Amount = 10;
  r.Interval = std::move(interval);
  r.IntervalCount = count;
  r.StartDate = stored(start);
  return v;
}

TEST(TransactionsPage, TransactionRowsShowDateSignAmountCategoryAndAccount) {
  PageInput in;
  auto income = transaction(42, "Gehalt", "income", 2500, "2025-03-01 00:00:00+00:00");
  income.category = food();
  income.account = giro();
  income.row.IsRecurring = true;
  in.transactions = {
      income,
      transaction(43, "Miete", "expense", 800.5, "2025-02-28 00:00:00+00:00"),
      transaction(44, "Übertrag", "transfer", 12.345, "2025-02-27 00:00:00+00:00"),
      transaction(45, "Storno", "expense", -5, "2025-02-26 00:00:00+00:00"),
      // 23:30 at -02:00 is already the next day in UTC and in Berlin.
      transaction(46, "Spät", "expense", 1, "2025-03-05 23:30:00-02:00"),
  };
  const std::string page = render(in);

  const std::string gehalt = rowWith(page, "Gehalt");
  EXPECT_THAT(gehalt, HasSubstr("01.03.2025"));
  EXPECT_THAT(gehalt, HasSubstr("🔄 Regelmäßig"));
  EXPECT_THAT(gehalt, HasSubstr("Essen 🍔"));
  EXPECT_THAT(gehalt, HasSubstr("Giro"));
  EXPECT_THAT(gehalt, HasSubstr("<span class=\"text-green-700\"><span "
                                "class=\"whitespace-nowrap\">+2.500,00 €</span></span>"));
  EXPECT_THAT(gehalt, HasSubstr("class=\"delete-transaction"));
  EXPECT_THAT(gehalt, HasSubstr("data-transaction-id=\"42\" aria-label=\"Löschen\" "
                                "title=\"Löschen\">🗑️</button>"));

  const std::string miete = rowWith(page, "Miete");
  EXPECT_THAT(miete, HasSubstr("<span class=\"text-red-600\"><span "
                               "class=\"whitespace-nowrap\">-800,50 €</span></span>"));
  EXPECT_THAT(miete, HasSubstr("Ohne Kategorie"));
  EXPECT_THAT(miete, HasSubstr("Ohne Konto"));
  // An empty string would pass this check as well; the positive checks above prove that the row
  // was found.
  EXPECT_THAT(miete, Not(HasSubstr("Regelmäßig")));

  // Any type but "income" is money out; a negative stored amount turns the
  // type's sign (never two signs), the colour stays the type's.
  EXPECT_THAT(rowWith(page, "Übertrag"),
              HasSubstr("text-red-600\"><span class=\"whitespace-nowrap\">-12,35 €"));
  // The stored amount is -5 and an expense negates it, giving +5,00, while the colour remains the
  // red of an expense.
  EXPECT_THAT(rowWith(page, "Storno"),
              HasSubstr("text-red-600\"><span class=\"whitespace-nowrap\">+5,00 €"));
  // In UTC this moment is 01:30 on 6 March. Expecting the 5th pins the date to the offset stored
  // with the value.
  EXPECT_THAT(rowWith(page, "Spät"), HasSubstr("05.03.2025"));

  EXPECT_THAT(page, Not(HasSubstr("Noch keine Transaktionen vorhanden")));
  EXPECT_THAT(page, HasSubstr("Noch keine regelmäßigen Transaktionen vorhanden"));
}

TEST(TransactionsPage, RuleRowsShowIntervalNextExecutionStatusAndToggle) {
  PageInput in;
  auto monthly = rule(1, "Miete", "monthly", 1, "2025-01-31 00:00:00+00:00");
  monthly.category = food();
  auto paused = rule(3, "Fitness", "weekly", 1, "2025-03-14 00:00:00+00:00");
  paused.row.IsActive = false;
  auto ended = rule(4, "Abo", "daily", 7, "2025-03-14 00:00:00+00:00");
  // One step of 7 days from 14 March leads to 21 March, a day past this end, so the rule counts as
  // "Beendet" although it is still active.
  ended.row.EndDate = stored("2025-03-20 00:00:00+00:00");
  in.rules = {
      monthly,
      rule(2, "Sparen", "weekly", 2, "2025-03-14 00:00:00+00:00"),
      paused,
      ended,
      // 22:00 at -05:00 is 03:00 UTC the next day: the date stays in -05:00.
      rule(5, "Nachts", "daily", 1, "2025-03-14 22:00:00-05:00"),
      rule(6, "Stündlich", "hourly", 1, "2025-03-14 00:00:00+00:00"),
  };
  // rule() always builds expenses, so the type is changed here. The index refers to "Sparen" and
  // must follow if the list above is reordered.
  in.rules[1].row.Type = "income";
  const std::string page = render(in);

  const std::string miete = rowWith(page, "Miete");
  EXPECT_THAT(miete, HasSubstr("Essen 🍔"));
  EXPECT_THAT(miete, HasSubstr("Jeden Monat"));
  // One month after 31 January would be 31 February; with 28 days in February 2025 the three
  // surplus days run over to 3 March. The date also lies before the rendered day, 14 March, so the
  // next execution is the start plus one interval and is not moved up to today.
  EXPECT_THAT(miete, HasSubstr("03.03.2025"));
  EXPECT_THAT(miete, HasSubstr("text-red-600\"><span class=\"whitespace-nowrap\">-10,00 €"));
  EXPECT_THAT(miete, HasSubstr(">Aktiv</span>"));
  EXPECT_THAT(miete, HasSubstr("class=\"toggle-recurrence"));
  EXPECT_THAT(
      miete,
      HasSubstr("data-rule-id=\"1\" aria-label=\"Pausieren\" title=\"Pausieren\">⏸️</button>"));

  const std::string sparen = rowWith(page, "Sparen");
  EXPECT_THAT(sparen, HasSubstr("Alle 2 Wochen"));
  // Two weeks after the start on 14 March.
  EXPECT_THAT(sparen, HasSubstr("28.03.2025"));
  EXPECT_THAT(sparen, HasSubstr("text-green-700\"><span class=\"whitespace-nowrap\">+10,00 €"));

  const std::string fitness = rowWith(page, "Fitness");
  EXPECT_EQ(count(fitness, "Pausiert"), 2u);  // next execution and the red badge
  EXPECT_THAT(fitness, HasSubstr("bg-red-100 text-red-800\">Pausiert</span>"));
  EXPECT_THAT(
      fitness,
      HasSubstr(
          "data-rule-id=\"3\" aria-label=\"Fortsetzen\" title=\"Fortsetzen\">▶️</button>"));
  // The search is case-sensitive and covers the whole row, so no other text or attribute in a
  // paused row may contain "Aktiv" either.
  EXPECT_THAT(fitness, Not(HasSubstr("Aktiv")));

  EXPECT_THAT(rowWith(page, "Abo"), HasSubstr("Beendet"));
  EXPECT_THAT(rowWith(page, "Nachts"), HasSubstr("15.03.2025"));
  const std::string hourly = rowWith(page, "Stündlich");
  // An interval the page has no wording for appears as its raw text, and with no next date to work
  // out the row reads "Beendet".
  EXPECT_THAT(hourly, HasSubstr(">hourly</td>"));
  EXPECT_THAT(hourly, HasSubstr("Beendet"));

  EXPECT_THAT(page, HasSubstr("Noch keine Transaktionen vorhanden"));
  EXPECT_THAT(page, Not(HasSubstr("Noch keine regelmäßigen Transaktionen vorhanden")));
}

TEST(TransactionsPage, EmptyListsGiveOneSpanningRowEachAndBareSelects) {
  const std::string page = render({});
  // The transactions table has the selection column too.
  EXPECT_THAT(rowWith(page, "Noch keine Transaktionen vorhanden"), HasSubstr("colspan=\"7\""));
  EXPECT_THAT(rowWith(page, "Noch keine regelmäßigen Transaktionen vorhanden"),
              HasSubstr("colspan=\"6\""));
  // The two create dialogs and the bulk bar.
  EXPECT_EQ(count(page, "<option value=\"\">Ohne Kategorie</option>\n</select>"), 3u);
  // Including the closing tag in the needle proves that no further option follows the placeholder.
  EXPECT_EQ(count(page, "<option value=\"\">Ohne Konto</option>\n</select>"), 2u);
  EXPECT_EQ(count(page, "<tr"), 2u + 2u);  // two header rows, two empty rows
}

TEST(TransactionsPage, DialogsOfferTheUsersChoicesAndTodayAsDefault) {
  PageInput in;
  in.categories = {food()};
  in.bank_accounts = {giro()};
  const std::string page = render(in, "2025-03-14");
  // The two create dialogs, the filter form and the bulk bar.
  EXPECT_EQ(count(page, "<option value=\"3\">Essen 🍔</option>"), 4u);
  // The two create dialogs, the import dialog and "Von Konto" start on the
  // first account by name; "Auf Konto" of the transfer dialog on the second.
  EXPECT_EQ(count(page, "<option value=\"9\">Giro (Sparkasse)</option>"), 1u);
  // The two needles can't match the same option, because "selected" stands before the bracket that
  // ends the plain one. Together they account for five selects: with a single account there is no
  // second one to preselect, which leaves "Auf Konto" as the one plain match.
  EXPECT_EQ(count(page, "<option value=\"9\" selected>Giro (Sparkasse)</option>"), 4u);
  // The type starts on "Ausgabe"; each option's word comes first.
  EXPECT_EQ(count(page,
                  "<option value=\"income\">Einnahme 💰</option>\n"
                  "<option value=\"expense\" selected>Ausgabe 💸</option>"),
            2u);
  EXPECT_THAT(page, HasSubstr("name=\"date\" required value=\"2025-03-14\""));
  EXPECT_THAT(page, HasSubstr("name=\"start_date\" required value=\"2025-03-14\""));
  // Unlike the two dates above, the end date has no default and is not marked as required.
  EXPECT_THAT(page, HasSubstr("name=\"end_date\" value=\"\""));
  EXPECT_THAT(page, HasSubstr("<form method=\"POST\" action=\"/transactions\""));
  EXPECT_THAT(page, HasSubstr("<form method=\"POST\" action=\"/transactions/recurring\""));
  // Every dialog starts hidden and keeps the class the overlay click looks for.
  // Each is a modal dialog named by its heading.
  for (const std::string id :
       {"transactionModal", "recurringModal", "importModal", "transferModal"}) {
    EXPECT_THAT(
        page, HasSubstr("id=\"" + id + "\" role=\"dialog\" aria-modal=\"true\" aria-labelledby=\"" +
                        id + "-title\" class=\"fixed inset-0 z-50 hidden"));
  }
  EXPECT_EQ(count(page, "bg-gray-600/50 bg-opacity-50"), 4u);
}

// The import dialog sends the file as multipart with a required account;
// without accounts the select offers nothing to choose and says why.
TEST(TransactionsPage, ImportDialogPostsAFileAndAnAccount) {
  PageInput in;
  in.bank_accounts = {giro()};
  const std::string page = render(in);
  EXPECT_THAT(page, HasSubstr("onclick=\"showModal('importModal')\""));
  EXPECT_THAT(page, HasSubstr(">📥 Importieren</button>"));
  EXPECT_THAT(page, HasSubstr("<form method=\"POST\" action=\"/transactions/import\" "
                              "enctype=\"multipart/form-data\""));
  EXPECT_THAT(page, HasSubstr("type=\"file\" id=\"import-file\" name=\"file\" required"));
  EXPECT_THAT(page, HasSubstr("name=\"bank_account_id\" required"));
  EXPECT_THAT(page, HasSubstr(">Importieren</button>\n</div>\n</form>"));
  EXPECT_THAT(page, Not(HasSubstr("Lege zuerst ein Bankkonto an.")));
  // The same hint must be missing above, where an account exists, and present here, where none
  // does.
  EXPECT_THAT(render({}), HasSubstr("Lege zuerst ein Bankkonto an."));
}

TEST(TransactionsPage, TextsFromTheDataAreEscaped) {
  PageInput in;
  in.transactions = {
      transaction(1, "<b>Bio</b> & \"Co\" 'x'", "expense", 1, "2025-03-01 00:00:00+00:00")};
  Category c = food();
  c.Name = "<i>Kat</i>";
  // The category goes both into the row and into the list for the selects, so both places are
  // rendered with the hostile name.
  in.transactions[0].category = c;
  BankAccount a = giro();
  a.Name = "Konto <script>";
  a.Bank = "B&B";
  in.bank_accounts = {a};
  in.categories = {c};
  // "<em>" is no known interval, so it takes the path that prints the interval's raw text.
  in.rules = {rule(2, "<img src=x>", "<em>", 1, "2025-03-14 00:00:00+00:00")};
  // The day ends up inside a quoted attribute value, where an unescaped quote would close the
  // attribute and let the rest become markup.
  const std::string page = render(in, "\"><script>");

  EXPECT_THAT(page, HasSubstr("&lt;b&gt;Bio&lt;/b&gt; &amp; &#34;Co&#34; &#39;x&#39;"));
  EXPECT_THAT(page, HasSubstr("&lt;i&gt;Kat&lt;/i&gt; 🍔"));
  EXPECT_THAT(page, HasSubstr("Konto &lt;script&gt; (B&amp;B)"));
  EXPECT_THAT(page, HasSubstr("&lt;img src=x&gt;"));
  EXPECT_THAT(page, HasSubstr(">&lt;em&gt;</td>"));
  EXPECT_THAT(page, HasSubstr("value=\"&#34;&gt;&lt;script&gt;\""));
  // The page has a script element of its own, so the script needles carry the text in front of
  // them. The page's fixed markup must not contain any of these fragments either, not even a plain
  // <b> or <img.
  for (std::string_view raw : {"<b>", "<i>", "<img", "<em>", "Konto <script>", "\"><script>"}) {
    EXPECT_THAT(page, Not(HasSubstr(raw))) << raw;
  }
}

TEST(TransactionsPage, BodyBeginsWithTheNavigationBarAndEndsWithTheScript) {
  const std::string page = render({});
  EXPECT_THAT(page, HasSubstr("<title>Transaktionen - Talerwerk</title>"));
  EXPECT_THAT(page, HasSubstr("<body class=\"bg-gray-50\">\n<nav"));
  EXPECT_THAT(page, HasSubstr("Anna"));
  const size_t script = page.rfind("<script>");
  // Has to be fatal, because substr() below throws when given npos.
  ASSERT_NE(script, std::string::npos);
  // The script comes after the dialog's markup, and the last check ties its end to the closing
  // body tag.
  EXPECT_GT(script, page.find("id=\"recurringModal\""));
  EXPECT_THAT(page.substr(script), HasSubstr("</script>\n\n</body>"));
}

TEST(TransactionsPage, MessageBoxAboveTheHeadingAndTheRulesTabByAddress) {
  PageInput in;
  // Calls TransactionsPage directly because render() always passes empty messages. The message is
  // given as a code, "recurring_created", and the page is expected to show the German sentence for
  // it.
  std::string page = TransactionsPage({.user_name = "Anna",
                                       .rows = {},
                                       .rules = {},
                                       .categories = {},
                                       .bank_accounts = {},
                                       .today = "2025-03-14",
                                       .messages = {.success = "recurring_created"}});
  const size_t box = page.find("id=\"flash\"");
  ASSERT_NE(box, std::string::npos);
  EXPECT_LT(page.find("</nav>"), box);
  EXPECT_LT(box, page.find("<h1", page.find("</nav>")));  // the content's first heading
  EXPECT_THAT(page, HasSubstr(">Regelmäßige Transaktion gespeichert.</div>"));
  // The script's two halves of keeping the rules tab open.
  EXPECT_THAT(page, HasSubstr("'/transactions#regelmaessig'"));
  // Both fragments must name the same hash: the address that is set and the comparison that reads
  // it only work as a pair.
  EXPECT_THAT(page, HasSubstr("location.hash === '#regelmaessig'"));
  EXPECT_THAT(render({}), Not(HasSubstr("id=\"flash\"")));
}

}  // namespace
}  // namespace talerwerk::views
