#pragma once
// The message box at the top of a page's content: the German text of the
// code a form handler put into the query ("?success=…" or "?error=…").
// Each page has its own table of codes; a code of another page, or one no
// table knows, shows nothing.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "views/html.h"

namespace talerwerk::views {

// The query parameters a page with messages reads (first value each, exact
// case), taken from the request by the handler.
struct MessageQuery {
  std::string success = {};
  std::string error = {};
  // Only the success texts with counts use these.
  std::string count = {};
  std::string skipped = {};
  std::string categorized = {};  // the import's entries sorted into categories
};

struct MessageCode {
  std::string_view code;
  std::string_view text;
  // The text with the `count` parameter at "{}", used when the parameter is
  // decimal digits ("Regeln angewendet: 3 Transaktionen zugeordnet.").
  std::string_view counted = {};
};

// One page's codes. `import_counts` names the success code whose text takes
// the two counts of an import (see ImportText).
struct MessageTable {
  std::span<const MessageCode> success;
  std::span<const MessageCode> error;
  std::string_view import_counts = {};
};

struct Message {
  enum class Kind { Success, Error };
  Kind kind;
  std::string text;
};

// The texts several pages share, so every page words them alike.
inline constexpr std::string_view kRequiredFieldsText = "Bitte fülle alle Pflichtfelder aus.";
inline constexpr std::string_view kSaveFailedText =
    "Speichern fehlgeschlagen. Bitte versuche es erneut.";
inline constexpr std::string_view kNotFoundText = "Der Eintrag wurde nicht gefunden.";
inline constexpr std::string_view kTooLongText = "Eine Eingabe ist zu lang.";
inline constexpr std::string_view kPasswordInvalidText =
    "Das Passwort darf kein Nullzeichen enthalten.";
inline constexpr std::string_view kEmailInvalidText =
    "Die E-Mail-Adresse darf kein Nullzeichen enthalten.";
inline constexpr std::string_view kPasswordTooLongText =
    "Das Passwort darf höchstens 72 Bytes lang sein.";
inline constexpr std::string_view kInvalidCodeText = "Der Code ist ungültig.";
inline constexpr std::string_view kPasswordTooShortText =
    "Das Passwort muss mindestens 8 Zeichen lang sein.";
inline constexpr std::string_view kInvalidAmountText = "Der Betrag ist keine gültige Zahl.";

// Written after a shown message: the address loses its message parameters
// (the fragment stays), so a reload or a bookmark does not show it again.
inline constexpr Markup kForgetMessageScript =
    "<script>\n"
    "(function () {\n"
    "  var url = new URL(location.href);\n"
    "  ['success', 'error', 'count', 'skipped', 'categorized'].forEach(function (key) {\n"
    "    url.searchParams.delete(key);\n"
    "  });\n"
    "  history.replaceState(history.state, '', url.pathname + url.search + url.hash);\n"
    "})();\n"
    "</script>\n";

// The message for `query` by `table`. An error code, when there is one,
// decides alone (an unknown one shows nothing); else the success code.
std::optional<Message> PickMessage(const MessageTable& table, const MessageQuery& query);

// "Import abgeschlossen: N neue Transaktionen, M übersprungen." when both
// counts are decimal digits, else "Import abgeschlossen."; with `categorized`
// digits too, ", K automatisch zugeordnet." ends the first form.
std::string ImportText(std::string_view count, std::string_view skipped,
                       std::string_view categorized = {});

// The green (role status) or red (role alert) box with id "flash"; nothing
// without a message.
void MessageBox(Html& out, const std::optional<Message>& message);

// The tables of the pages that show messages.
extern const MessageTable kAccountsMessages;
extern const MessageTable kTransactionsMessages;
extern const MessageTable kProfileMessages;
extern const MessageTable kSettingsMessages;
extern const MessageTable kCategoriesMessages;

}  // namespace talerwerk::views
