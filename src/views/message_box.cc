/*
 * Turns the short codes a page receives in its query into German text and draws that text as a
 * box. Each page has a table of success codes and one of error codes; PickMessage looks the code
 * up there, fills in counts where the text takes them, and returns a message or nothing.
 * MessageBox then writes the box for that result, followed by a script that cleans the address.
 * Query values are used only as lookup keys or, once checked to be digits, as numbers inside a
 * text, so nothing else from the address is shown.
 */
#include "views/message_box.h"

#include <algorithm>

#include <fmt/format.h>

namespace talerwerk::views {
namespace {

// Compares row by row, and the first match wins. The result points into the table's own array, so
// it stays valid after the call. No row has an empty code, so an absent parameter finds nothing.
const MessageCode* lookup(std::span<const MessageCode> codes, std::string_view code) {
  for (const MessageCode& known : codes) {
    if (known.code == code) return &known;
  }
  return nullptr;
}

// An empty text is refused, since all_of alone would accept it. Signs, spaces and points fail too:
// "12" passes, "-3" and "1.000" do not. Nothing is converted to a number, so a long run of digits
// cannot overflow.
bool decimalDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr MessageCode kAccountsSuccess[] = {
    {"bank_created", "Bankkonto hinzugefügt."}, {"depot_created", "Depot hinzugefügt."},
    {"bank_updated", "Bankkonto gespeichert."}, {"depot_updated", "Depot gespeichert."},
    {"bank_deleted", "Bankkonto gelöscht."},    {"depot_deleted", "Depot gelöscht."},
};

constexpr MessageCode kAccountsErrors[] = {
    {"required_fields", kRequiredFieldsText},
    {"create_failed", kSaveFailedText},
    {"update_failed", kSaveFailedText},
    {"not_found", kNotFoundText},
    {"too_long", kTooLongText},
    {"invalid_amount", kInvalidAmountText},
    {"invalid_iban", "Die IBAN ist ungültig."},
};

// The "imported" row has to stay although its text is not what PickMessage shows: the lookup must
// find the code before the import branch can build the text with counts.
constexpr MessageCode kTransactionsSuccess[] = {
    {"transaction_created", "Transaktion gespeichert."},
    {"recurring_created", "Regelmäßige Transaktion gespeichert."},
    {"transaction_updated", "Transaktion gespeichert."},
    {"recurring_updated", "Regelmäßige Transaktion gespeichert."},
    {"imported", "Import abgeschlossen."},
    {"transfer_created", "Umbuchung gespeichert."},
    {"transfer_updated", "Umbuchung gespeichert."},
    {"bulk_updated", "Transaktionen geändert.", "{} Transaktionen geändert."},
    {"bulk_deleted", "Transaktionen gelöscht.", "{} Transaktionen gelöscht."},
    {"transaction_deleted", "Transaktion gelöscht."},
    {"recurring_deleted", "Regel gelöscht."},
    {"transfer_deleted", "Umbuchung gelöscht."},
};

// The limits 500 and 1000 are written out in these texts, not filled in from a constant.
constexpr MessageCode kTransactionsErrors[] = {
    {"required_fields", kRequiredFieldsText},
    {"invalid_amount", kInvalidAmountText},
    {"invalid_date", "Das Datum ist ungültig."},
    {"create_failed", kSaveFailedText},
    {"update_failed", kSaveFailedText},
    {"not_found", kNotFoundText},
    {"import_failed", "Die Datei konnte nicht gelesen werden."},
    {"too_long", kTooLongText},
    {"same_account", "Von- und Auf-Konto müssen verschieden sein."},
    {"too_many_rules",
     "Du hast bereits 500 regelmäßige Transaktionen. Lösche eine, bevor du eine neue anlegst."},
    {"too_many", "Höchstens 1000 Transaktionen auf einmal."},
};

constexpr MessageCode kProfileSuccess[] = {
    {"profile_updated", "Profil gespeichert."},
    {"password_changed", "Passwort geändert."},
    {"session_ended", "Das Gerät wurde abgemeldet."},
    {"sessions_ended", "Alle anderen Geräte wurden abgemeldet."},
    {"totp_enabled", "Die Zwei-Faktor-Anmeldung ist eingeschaltet."},
    {"totp_disabled", "Die Zwei-Faktor-Anmeldung ist ausgeschaltet."},
};

constexpr MessageCode kProfileErrors[] = {
    {"required_fields", kRequiredFieldsText},
    {"email_exists", "Diese E-Mail-Adresse wird bereits verwendet."},
    {"update_failed", kSaveFailedText},
    {"wrong_password", "Das aktuelle Passwort ist falsch."},
    {"password_mismatch", "Die Passwörter stimmen nicht überein."},
    {"password_too_short", kPasswordTooShortText},
    {"password_too_long", kPasswordTooLongText},
    {"password_invalid", kPasswordInvalidText},
    {"too_long", kTooLongText},
    {"invalid_email", kEmailInvalidText},
    {"not_found", kNotFoundText},
    {"invalid_code", kInvalidCodeText},
};

// The same code may read differently on another page: "wrong_password" speaks of the current
// password in the profile table, but not here.
constexpr MessageCode kSettingsErrors[] = {
    {"wrong_password", "Das Passwort ist falsch."},
    {"delete_failed", "Löschen fehlgeschlagen. Bitte versuche es erneut."},
};

constexpr MessageCode kCategoriesSuccess[] = {
    {"category_created", "Kategorie hinzugefügt."},
    {"category_updated", "Kategorie gespeichert."},
    {"category_deleted", "Kategorie gelöscht."},
    {"rule_created", "Regel hinzugefügt."},
    {"rule_deleted", "Regel gelöscht."},
    {"rules_applied", "Regeln angewendet.", "Regeln angewendet: {} Transaktionen zugeordnet."},
};

constexpr MessageCode kCategoriesErrors[] = {
    {"required_fields", kRequiredFieldsText},
    {"create_failed", kSaveFailedText},
    {"update_failed", kSaveFailedText},
    {"not_found", kNotFoundText},
    {"too_long", kTooLongText},
    {"invalid_amount", kInvalidAmountText},
};

}  // namespace

// These tables hold only spans over the arrays above. The extern declarations in the header give
// them external linkage, which a const object at namespace scope would otherwise lack.
const MessageTable kCategoriesMessages{kCategoriesSuccess, kCategoriesErrors};
const MessageTable kAccountsMessages{kAccountsSuccess, kAccountsErrors};
// The third value must match a code in the success array exactly, or the counts of an import are
// never shown.
const MessageTable kTransactionsMessages{kTransactionsSuccess, kTransactionsErrors, "imported"};
const MessageTable kProfileMessages{kProfileSuccess, kProfileErrors};
// With no success rows, every success code on this page shows nothing.
const MessageTable kSettingsMessages{{}, kSettingsErrors};

std::string ImportText(std::string_view count, std::string_view skipped,
                       std::string_view categorized) {
  // Both counts or neither: "12" with an empty skipped count gives the short text, not half a
  // sentence.
  if (!decimalDigits(count) || !decimalDigits(skipped)) return "Import abgeschlossen.";
  if (decimalDigits(categorized)) {
    return fmt::format(
        "Import abgeschlossen: {} neue Transaktionen, {} übersprungen, {} automatisch zugeordnet.",
        count, skipped, categorized);
  }
  return fmt::format("Import abgeschlossen: {} neue Transaktionen, {} übersprungen.", count,
                     skipped);
}

std::optional<Message> PickMessage(const MessageTable& table, const MessageQuery& query) {
  // An error code decides alone, even one this page does not know: a
  // failure is never shown as a success.
  if (!query.error.empty()) {
    const MessageCode* known = lookup(table.error, query.error);
    if (known == nullptr) return std::nullopt;
    return Message{Message::Kind::Error, std::string(known->text)};
  }
  // A page opened without parameters ends here as well: the empty success code matches no row, so
  // no box appears.
  const MessageCode* known = lookup(table.success, query.success);
  if (known == nullptr) return std::nullopt;
  if (!table.import_counts.empty() && query.success == table.import_counts) {
    return Message{Message::Kind::Success,
                   ImportText(query.count, query.skipped, query.categorized)};
  }
  // A missing or non-numeric count falls through to the plain text, so the success itself is still
  // reported.
  if (!known->counted.empty() && decimalDigits(query.count)) {
    // The pattern comes from the table at run time, so fmt cannot check it while compiling. A
    // counted text with a second "{}" or a stray brace would throw when the message is built.
    return Message{Message::Kind::Success, fmt::format(fmt::runtime(known->counted), query.count)};
  }
  return Message{Message::Kind::Success, std::string(known->text)};
}

void MessageBox(Html& out, const std::optional<Message>& message) {
  if (!message) return;
  // The role follows the kind: screen readers announce a status politely, while an alert
  // interrupts.
  if (message->kind == Message::Kind::Success) {
    out << "<div id=\"flash\" role=\"status\" class=\"mb-6 rounded-md border border-green-200 "
           "bg-green-50 p-4 text-sm font-medium text-green-800\">";
  } else {
    out << "<div id=\"flash\" role=\"alert\" class=\"mb-6 rounded-md border border-red-200 "
           "bg-red-50 p-4 text-sm font-medium text-red-800\">";
  }
  // The script goes out only together with a box. Without a message the early return above leaves
  // the address as it is.
  out.Text(message->text) << "</div>\n" << kForgetMessageScript;
}

}  // namespace talerwerk::views
