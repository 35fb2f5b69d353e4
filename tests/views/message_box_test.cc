/*
 * Checks the way from the codes in a page's query to the box the user sees. PickMessage looks the
 * codes up in the table of one page and gives a message or nothing; MessageBox turns that optional
 * into markup. The first step is driven by a table of cases that covers the codes by page, their
 * precedence and the import counts. The second is checked on rendered text for both kinds and for
 * no message.
 */
#include "views/message_box.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talerwerk::views {
namespace {

using testing::HasSubstr;

// Ties a message table to a name. The name serves only the failure text; the lookup uses the
// table.
struct Page {
  const char* name;
  const MessageTable* table;
};

const Page kAccounts{"accounts", &kAccountsMessages};
const Page kTransactions{"transactions", &kTransactionsMessages};
const Page kCategories{"categories", &kCategoriesMessages};

struct Case {
  Page page;
  MessageQuery query;
  const char* text;  // nullptr: no box
  // Rows without a fourth value expect a success message. Where the text is nullptr the kind is
  // not looked at.
  Message::Kind kind = Message::Kind::Success;
};

// Shared by create_failed and update_failed on both pages: the user reads the same sentence
// whether adding or changing failed.
constexpr const char* kSaveFailed = "Speichern fehlgeschlagen. Bitte versuche es erneut.";
constexpr auto kError = Message::Kind::Error;

// Codes are matched exactly, so a capital letter or a trailing space makes them unknown, and a
// code known to one page means nothing on another. The import sentence shows its numbers only when
// both are present and usable: "12" and "0" give the long form, while a missing value, "-1" or
// "<b>" falls back to the short one. Any error code shuts out the success code, so bank_created
// together with an error this page does not know gives no box at all.
const Case kCases[] = {
    {kAccounts, {.success = "bank_created"}, "Bankkonto hinzugefügt."},
    {kAccounts, {.success = "depot_created"}, "Depot hinzugefügt."},
    {kAccounts, {.success = "bank_updated"}, "Bankkonto gespeichert."},
    {kAccounts, {.success = "depot_updated"}, "Depot gespeichert."},
    {kAccounts, {.error = "required_fields"}, "Bitte fülle alle Pflichtfelder aus.", kError},
    {kAccounts, {.error = "create_failed"}, kSaveFailed, kError},
    {kAccounts, {.error = "update_failed"}, kSaveFailed, kError},
    {kAccounts, {.error = "not_found"}, "Der Eintrag wurde nicht gefunden.", kError},
    {kAccounts, {.error = "too_long"}, "Eine Eingabe ist zu lang.", kError},
    {kAccounts, {.error = "invalid_amount"}, "Der Betrag ist keine gültige Zahl.", kError},
    {kAccounts, {.error = "invalid_iban"}, "Die IBAN ist ungültig.", kError},
    {kAccounts, {.success = "bank_deleted"}, "Bankkonto gelöscht."},
    {kAccounts, {.success = "depot_deleted"}, "Depot gelöscht."},
    {kTransactions, {.success = "transaction_deleted"}, "Transaktion gelöscht."},
    {kTransactions, {.success = "recurring_deleted"}, "Regel gelöscht."},
    {kTransactions, {.success = "transfer_deleted"}, "Umbuchung gelöscht."},
    {kCategories, {.success = "category_deleted"}, "Kategorie gelöscht."},
    {kTransactions, {.success = "transaction_created"}, "Transaktion gespeichert."},
    {kTransactions, {.success = "recurring_created"}, "Regelmäßige Transaktion gespeichert."},
    {kTransactions, {.success = "transaction_updated"}, "Transaktion gespeichert."},
    {kTransactions, {.success = "recurring_updated"}, "Regelmäßige Transaktion gespeichert."},
    {kTransactions,
     {.success = "imported", .count = "12", .skipped = "0"},
     "Import abgeschlossen: 12 neue Transaktionen, 0 übersprungen."},
    {kTransactions, {.success = "imported"}, "Import abgeschlossen."},
    {kTransactions, {.success = "imported", .count = "3"}, "Import abgeschlossen."},
    {kTransactions,
     {.success = "imported", .count = "-1", .skipped = "2"},
     "Import abgeschlossen."},
    {kTransactions,
     {.success = "imported", .count = "<b>", .skipped = "1"},
     "Import abgeschlossen."},
    {kTransactions, {.error = "required_fields"}, "Bitte fülle alle Pflichtfelder aus.", kError},
    {kTransactions, {.error = "invalid_amount"}, "Der Betrag ist keine gültige Zahl.", kError},
    {kTransactions, {.error = "invalid_date"}, "Das Datum ist ungültig.", kError},
    {kTransactions, {.error = "create_failed"}, kSaveFailed, kError},
    {kTransactions, {.error = "update_failed"}, kSaveFailed, kError},
    {kTransactions, {.error = "not_found"}, "Der Eintrag wurde nicht gefunden.", kError},
    {kTransactions, {.error = "import_failed"}, "Die Datei konnte nicht gelesen werden.", kError},
    {kTransactions, {.error = "too_long"}, "Eine Eingabe ist zu lang.", kError},
    // Error wins over success.
    {kAccounts,
     {.success = "bank_created", .error = "required_fields"},
     "Bitte fülle alle Pflichtfelder aus.",
     kError},
    {kTransactions,
     {.success = "transaction_created", .error = "invalid_date"},
     "Das Datum ist ungültig.",
     kError},
    // An error code decides even when this page does not know it.
    {kAccounts, {.success = "bank_created", .error = "invalid_date"}, nullptr},
    // Another page's code, an unknown one, another case, no code at all.
    {kAccounts, {.success = "transaction_created"}, nullptr},
    {kAccounts, {.error = "import_failed"}, nullptr},
    {kAccounts, {.success = "imported", .count = "1", .skipped = "1"}, nullptr},
    {kTransactions, {.success = "bank_created"}, nullptr},
    {kTransactions, {.success = "Transaction_created"}, nullptr},
    {kTransactions, {.error = "NOT_FOUND"}, nullptr},
    {kTransactions, {.success = "transaction_created "}, nullptr},
    {kTransactions, {}, nullptr},
};

TEST(MessageBox, TextsByPageAndCode) {
  for (const Case& c : kCases) {
    // Names the page and both codes, since a failure inside the loop would otherwise not tell
    // which row it came from.
    const std::string what =
        std::string(c.page.name) + " success=" + c.query.success + " error=" + c.query.error;
    const auto message = PickMessage(*c.page.table, c.query);
    // A row without text ends here, because there is no message to read. The difference between no
    // message and an empty one matters: the first draws no box.
    if (c.text == nullptr) {
      EXPECT_FALSE(message.has_value()) << what;
      continue;
    }
    // ASSERT and not EXPECT: the lines below read through the optional, which is undefined when it
    // is empty. A miss therefore ends the test, and later rows are not tried.
    ASSERT_TRUE(message.has_value()) << what;
    EXPECT_EQ(message->text, c.text) << what;
    EXPECT_EQ(message->kind, c.kind) << what;
  }
}

// Takes the optional just as PickMessage returns it, so a plain Message and nullopt can both be
// passed.
std::string box(const std::optional<Message>& message) {
  std::string out;
  StringSink sink(out);
  Html html(sink);
  MessageBox(html, message);
  return out;
}

TEST(MessageBox, GreenStatusOrRedAlertWithEscapedText) {
  // The text holds markup characters, so this one call checks colour, role and escaping. The role
  // differs by kind because screen readers announce an alert at once and a status politely.
  const std::string success = box(Message{Message::Kind::Success, "Gut & <b>"});
  EXPECT_THAT(success, HasSubstr("id=\"flash\" role=\"status\""));
  EXPECT_THAT(success, HasSubstr("bg-green-50"));
  EXPECT_THAT(success, HasSubstr("text-green-800"));
  EXPECT_THAT(success, HasSubstr(">Gut &amp; &lt;b&gt;</div>"));
  const std::string error = box(Message{Message::Kind::Error, "Nein"});
  EXPECT_THAT(error, HasSubstr("id=\"flash\" role=\"alert\""));
  EXPECT_THAT(error, HasSubstr("bg-red-50"));
  EXPECT_THAT(error, HasSubstr("text-red-800"));
  // No message leaves no trace in the page, not even an empty element with the flash id.
  EXPECT_EQ(box(std::nullopt), "");
}

}  // namespace
}  // namespace talerwerk::views
