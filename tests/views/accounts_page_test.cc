// The accounts page: German account types, money, the message box and the
// two dialogs built from the shared dialog pieces.
#include "views/accounts_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talerwerk::views {
namespace {

using testing::HasSubstr;
using testing::Not;

// Fills in just what the page tests look at; the other members keep the defaults of BankAccount.
BankAccount account(std::string name, std::string type, double balance) {
  BankAccount a;
  a.Name = std::move(name);
  a.Bank = "Bank";
  a.AccountType = std::move(type);
  a.Balance = balance;
  return a;
}

// The first three types have a German name. The fourth is unknown to the table, so it is shown as
// stored, and its angle brackets prove that this fallback is escaped too.
TEST(AccountsPage, TypesInGermanAndMoneyInGermanForm) {
  Depot depot;
  depot.Name = "Depot";
  depot.Broker = "Broker";
  depot.TotalValue = 16000;
  const std::string page = AccountsPage({
      .user_name = "Anna",
      .accounts = {account("A", "checking", 1234.5), account("B", "savings", -50.5),
                   account("C", "credit", 0), account("D", "<Tagesgeld>", 1)},
      .depots = {depot},
      .messages = {},
  });
  for (const char* shown :
       {">Girokonto</p>", ">Sparkonto</p>", ">Kreditkonto</p>", ">&lt;Tagesgeld&gt;</p>",
        "><span class=\"whitespace-nowrap\">1.234,50 €</span></p>",
        "><span class=\"whitespace-nowrap\">-50,50 €</span></p>",
        "><span class=\"whitespace-nowrap\">16.000,00 €</span></p>"}) {
    EXPECT_THAT(page, HasSubstr(shown)) << shown;
  }
  // The lookup is case-sensitive: "checking" becomes "Girokonto", while "Checking" falls through
  // and comes back unchanged.
  EXPECT_EQ(AccountTypeText("Checking"), "Checking");
  EXPECT_THAT(page, Not(HasSubstr("id=\"flash\"")));
}

// The caller hands over a message code, here "depot_created", and the page turns it into the
// German sentence.
TEST(AccountsPage, MessageBoxAtTheTopOfTheMainContent) {
  const std::string page = AccountsPage({.user_name = "Anna",
                                         .accounts = {},
                                         .depots = {},
                                         .messages = {.success = "depot_created"}});
  const size_t box = page.find("<div id=\"flash\" role=\"status\"");
  ASSERT_NE(box, std::string::npos);
  // A page without "<main" fails here too, since find then returns npos, the largest size_t.
  EXPECT_LT(page.find("<main"), box);
  // The search for the heading starts behind the navigation, so an "<h1" in or before it cannot be
  // taken for the content's heading.
  EXPECT_LT(box, page.find("<h1", page.find("</nav>")));  // the content's first heading
  EXPECT_THAT(page, HasSubstr(">Depot hinzugefügt.</div>"));
}

TEST(AccountsPage, DialogsShareTheDialogFrame) {
  // The dialogs are part of the page even with no accounts and no depots, because they are how the
  // first one is entered. They start with the class "hidden".
  const std::string page = AccountsPage({});
  for (const char* id : {"bankAccountModal", "depotModal"}) {
    // A modal dialog for assistive technology, named by its heading.
    EXPECT_THAT(page, HasSubstr(std::string("<div id=\"") + id +
                                "\" role=\"dialog\" aria-modal=\"true\" aria-labelledby=\"" + id +
                                "-title\" class=\"fixed inset-0 z-50 hidden overflow-y-auto "
                                "bg-gray-600/50 bg-opacity-50\">"));
    // One id ties the pieces together: aria-labelledby points at id + "-title", and the closing
    // button passes the same id to hideModal. Renaming a dialog means changing all of them.
    EXPECT_THAT(page, HasSubstr(std::string("<h3 id=\"") + id + "-title\""));
    EXPECT_THAT(page, HasSubstr(std::string("onclick=\"hideModal('") + id + "')\""));
  }
  // The label's "for" has to equal the input's id below, or a click on the label no longer reaches
  // the field.
  EXPECT_THAT(page, HasSubstr("<label for=\"bank-balance\""));
  // Amounts are text: a number field would read "12,50" as 1250.
  EXPECT_THAT(page, HasSubstr("<input type=\"text\" id=\"bank-balance\" name=\"balance\" "
                              "inputmode=\"decimal\" autocomplete=\"off\" placeholder=\"0,00\""));
  EXPECT_THAT(page, HasSubstr("<option value=\"credit\">Kreditkonto</option>"));
  EXPECT_THAT(page, HasSubstr("<input type=\"text\" id=\"depot-broker-name\" name=\"broker_name\" "
                              "required placeholder=\"z.B. Trade Republic\""));
}

}  // namespace
}  // namespace talerwerk::views
