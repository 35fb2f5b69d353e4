/*
 * Turns short message codes into German sentences and writes the login, second-factor and
 * registration documents. A code goes through one of the text functions first; the page functions
 * take the finished sentence and look nothing up themselves. Each page function hands RenderPage a
 * lambda that writes in document order: pageHead leaves two divs open, the message boxes follow,
 * then a form, and kPageEnd closes the form and those two divs. Text from the caller goes through
 * Text or Attr, the page's own literals are streamed as Markup.
 */
#include "views/auth_pages.h"

#include <array>
#include <utility>

#include "views/layout.h"
#include "views/message_box.h"

namespace talerwerk::views {
namespace {

using CodeText = std::pair<std::string_view, std::string_view>;

// Shared by the "session" entries of both tables below, so login and registration word that
// failure alike.
constexpr std::string_view kSessionText =
    "Fehler beim Erstellen der Sitzung. Bitte versuche es erneut.";

// The size is part of the type, so a new entry needs a higher number. A number above the count of
// entries would leave empty pairs at the end, and those match the empty code.
constexpr std::array<CodeText, 6> kLoginTexts{{
    {"invalid", "Ungültige E-Mail-Adresse oder Passwort"},
    {"expired", "Die Anmeldung ist abgelaufen. Bitte melde dich erneut an."},
    {"throttled",
     "Zu viele fehlgeschlagene Anmeldeversuche. Bitte warte zehn Minuten und versuche es dann "
     "erneut."},
    {"session", kSessionText},
    {"required", "Bitte melde dich an, um diese Seite zu besuchen."},
    {"unavailable",
     "Die Anmeldung ist gerade nicht möglich. Bitte versuche es gleich noch einmal."},
}};

// Four of these texts are constants defined outside this file; changing their wording there
// changes it here too.
constexpr std::array<CodeText, 10> kRegisterTexts{{
    {"required_fields", "Bitte gib eine E-Mail-Adresse und ein Passwort ein."},
    {"too_long", "Eine Eingabe ist zu lang."},
    {"server", "Ein Server-Fehler ist aufgetreten. Bitte versuche es erneut."},
    {"session", kSessionText},
    {"email_exists", "Ein Konto mit dieser E-Mail-Adresse existiert bereits"},
    {"password_mismatch", "Die Passwörter stimmen nicht überein"},
    {"password_too_short", kPasswordTooShortText},
    {"password_too_long", kPasswordTooLongText},
    {"password_invalid", kPasswordInvalidText},
    {"invalid_email", kEmailInvalidText},
}};

constexpr std::array<CodeText, 1> kTotpLoginTexts{{
    {"invalid_code", kInvalidCodeText},
}};

// N is deduced from the argument, so one scan serves tables of 6, 10 and 1 entries. The returned
// view points at constant text, not into `code`, and stays valid after the caller's code string is
// gone.
template <size_t N>
std::string_view lookup(const std::array<CodeText, N>& table, std::string_view code) {
  for (const auto& [known, text] : table) {
    if (known == code) return text;
  }
  // An unknown code ends here as an empty view, which errorBox takes as nothing to show.
  return {};
}

// The full-height area with its narrow centred column, the heading and the
// "Oder" line that links to the other page (none without other_href).
void pageHead(Html& out, Markup heading, Markup other_href, Markup other_text) {
  // Three divs open here and only the innermost is closed at the end of this function. The caller
  // must close the other two, after its form or its closing text.
  out << "<div class=\"flex min-h-screen items-center justify-center px-4 py-12 sm:px-6"
         " lg:px-8\">\n<div class=\"w-full max-w-md space-y-8\">\n<div>\n"
         "<h2 class=\"mt-6 text-center text-3xl font-extrabold text-gray-900\">"
      << heading << "</h2>\n";
  if (!other_href.text.empty()) {
    out << "<p class=\"mt-2 text-center text-sm text-gray-600\">Oder\n<a href=\"" << other_href
        << "\" class=\"font-medium text-indigo-600 hover:text-indigo-500\">" << other_text
        << "</a>\n</p>\n";
  }
  out << "</div>\n";
}

void errorBox(Html& out, std::string_view error_text) {
  if (error_text.empty()) return;
  // The script goes out together with a box, so a page without a message carries no script.
  // LoginPage writes at most one of the two boxes and so at most one copy of it.
  out << "<div class=\"rounded-md bg-red-50 p-4\">\n<div class=\"flex\">\n"
         "<div class=\"flex-shrink-0\">\n"
         "<svg class=\"h-5 w-5 text-red-400\" viewBox=\"0 0 20 20\" fill=\"none\""
         " stroke=\"currentColor\" stroke-width=\"1.5\" stroke-linecap=\"round\""
         " aria-hidden=\"true\"><circle cx=\"10\" cy=\"10\" r=\"7.5\"/>"
         "<path d=\"M7.5 7.5l5 5M12.5 7.5l-5 5\"/></svg>\n"
         "</div>\n<div class=\"ml-3\">\n<h3 class=\"text-sm font-medium text-red-800\">";
  out.Text(error_text);
  out << "</h3>\n</div>\n</div>\n</div>\n" << kForgetMessageScript;
}

void successBox(Html& out, std::string_view success_text) {
  if (success_text.empty()) return;
  // role="status" lets a screen reader announce the text politely, without interrupting.
  out << "<div id=\"flash\" role=\"status\" class=\"rounded-md bg-green-50 p-4\">\n"
         "<p class=\"text-sm font-medium text-green-800\">";
  out.Text(success_text);
  out << "</p>\n</div>\n" << kForgetMessageScript;
}

// Where an input sits in the stacked group decides which corners are round.
enum class Corners { Top, None, Bottom };

// One input with its visually hidden label and, when not empty, the value
// the refused form had (never for a password).
void field(Html& out, Markup id, Markup type, Markup label, Markup placeholder, Corners corners,
           std::string_view value = {}) {
  // The one id serves as the element's id, the label's target and the posted name: "email" here is
  // also the key the server receives.
  out << "<div>\n<label for=\"" << id << "\" class=\"sr-only\">" << label
      << "</label>\n<input id=\"" << id << "\" name=\"" << id << "\" type=\"" << type << "\"";
  // An empty value leaves the attribute out altogether. A present one stands between quotes, hence
  // Attr and not Text.
  if (!value.empty()) {
    out << " value=\"";
    out.Attr(value) << "\"";
  }
  out << " required placeholder=\"" << placeholder
      << "\" class=\"relative block w-full appearance-none border border-gray-300 px-3 py-2"
         " text-gray-900 placeholder-gray-500 focus:z-10 focus:border-indigo-500"
         " focus:outline-none focus:ring-indigo-500 sm:text-sm";
  // The class attribute is still open at this point. Each case adds its classes with a leading
  // blank, and the line after the switch closes the attribute and the input.
  switch (corners) {
    case Corners::Top:
      out << " rounded-none rounded-t-md";
      break;
    case Corners::None:
      out << " rounded-none";
      break;
    case Corners::Bottom:
      out << " rounded-none rounded-b-md";
      break;
  }
  out << "\">\n</div>\n";
}

// Has to be called between the opening form tag and kPageEnd, because a submit button sends the
// form it stands in.
void submitButton(Html& out, Markup text) {
  out << "<div>\n<button type=\"submit\" class=\"group relative flex w-full justify-center"
         " rounded-md border border-transparent bg-indigo-600 px-4 py-2 text-sm font-medium"
         " text-white hover:bg-indigo-700 focus:outline-none focus:ring-2 focus:ring-indigo-500"
         " focus:ring-offset-2\">"
      << text << "</button>\n</div>\n";
}

// Closes the form, then the column and the full-height area from pageHead. It fits only where a
// form was opened.
constexpr Markup kPageEnd = "</form>\n</div>\n</div>\n";

}  // namespace

std::string_view LoginErrorText(std::string_view code) {
  return lookup(kLoginTexts, code);
}

std::string_view LoginSuccessText(std::string_view code) {
  return code == "account_deleted" ? "Dein Konto wurde gelöscht." : "";
}

std::string_view RegisterErrorText(std::string_view code) {
  return lookup(kRegisterTexts, code);
}

std::string_view TotpLoginErrorText(std::string_view code) {
  return lookup(kTotpLoginTexts, code);
}

std::string LoginPage(std::string_view error_text, std::string_view success_text, TypedFields typed,
                      bool registration_open) {
  // The lambda borrows the arguments by reference, which holds because RenderPage runs it while
  // building the returned string.
  return RenderPage("Anmelden - Talerwerk", [&](Html& page) {
    if (registration_open) {
      pageHead(page, "Bei Talerwerk anmelden", "/register", "neues Konto erstellen");
    } else {
      pageHead(page, "Bei Talerwerk anmelden", "", "");
    }
    errorBox(page, error_text);
    if (error_text.empty()) successBox(page, success_text);
    // The negative spacing pulls the fields together by one pixel, so that neighbouring borders
    // overlap into a single line.
    page << "<form class=\"mt-8 space-y-6\" action=\"/login\" method=\"POST\">\n"
            "<div class=\"-space-y-px rounded-md shadow-sm\">\n";
    field(page, "email", "email", "E-Mail-Adresse", "E-Mail-Adresse", Corners::Top, typed.email);
    // No value is passed, so a refused login brings back the e-mail address but leaves the
    // password empty.
    field(page, "password", "password", "Passwort", "Passwort", Corners::Bottom);
    // The checkbox has no value attribute: a browser posts remember_me=on when it is ticked and
    // leaves the key out when it is not.
    page << "</div>\n<div class=\"flex items-center\">\n"
            "<input id=\"remember_me\" name=\"remember_me\" type=\"checkbox\""
            " class=\"h-4 w-4 rounded border-gray-300 text-indigo-600 focus:ring-indigo-500\">\n"
            "<label for=\"remember_me\" class=\"ml-2 block text-sm text-gray-900\">"
            "Angemeldet bleiben</label>\n</div>\n";
    submitButton(page, "Anmelden");
    page << kPageEnd;
  });
}

std::string TotpLoginPage(std::string_view error_text) {
  return RenderPage("Zwei-Faktor-Anmeldung - Talerwerk", [&](Html& page) {
    pageHead(page, "Zwei-Faktor-Anmeldung", "/login", "mit einem anderen Konto anmelden");
    errorBox(page, error_text);
    // Written by hand instead of with field(), because this input has a visible label, takes the
    // focus and offers one-time-code completion. Its type is plain text with no pattern or length,
    // as recovery codes are typed into it too.
    page << "<form class=\"mt-8 space-y-6\" action=\"/login/totp\" method=\"POST\">\n<div>\n"
            "<label for=\"code\" class=\"block text-sm font-medium text-gray-700\">Code aus "
            "deiner Authenticator-App</label>\n<input id=\"code\" name=\"code\" type=\"text\" "
            "required autofocus autocomplete=\"one-time-code\" class=\"mt-1 block w-full "
            "rounded-md border border-gray-300 px-3 py-2 text-gray-900 focus:border-indigo-500 "
            "focus:outline-none focus:ring-indigo-500 sm:text-sm\">\n<p class=\"mt-2 text-xs "
            "text-gray-500\">Ohne dein Gerät: gib einen deiner Wiederherstellungscodes ein.</p>\n"
            "</div>\n";
    submitButton(page, "Anmelden");
    page << kPageEnd;
  });
}

std::string RegisterPage(std::string_view error_text, TypedFields typed, bool open) {
  return RenderPage("Registrieren - Talerwerk", [&](Html& page) {
    pageHead(page, "Neues Konto erstellen", "/login", "mit bestehendem Konto anmelden");
    if (!open) {
      // Closed sign-ups: the text instead of the form, whatever code came along.
      page << "<p class=\"text-center text-sm text-gray-700\">Die Registrierung ist "
              "geschlossen.</p>\n</div>\n</div>\n";
      // The branch has already closed the two divs of pageHead and no form was opened, so falling
      // through to kPageEnd would add stray closing tags.
      return;
    }
    errorBox(page, error_text);
    page << "<form class=\"mt-8 space-y-6\" action=\"/register\" method=\"POST\">\n"
            "<div class=\"-space-y-px rounded-md shadow-sm\">\n";
    // The four inputs form one stacked group: the first is rounded at the top, the last at the
    // bottom, the two between not at all. A field added at either end has to take over that
    // corner.
    field(page, "name", "text", "Name", "Vollständiger Name", Corners::Top, typed.name);
    field(page, "email", "email", "E-Mail-Adresse", "E-Mail-Adresse", Corners::None, typed.email);
    field(page, "password", "password", "Passwort", "Passwort", Corners::None);
    // Posted under its own key, so the server gets both entries and can compare them.
    field(page, "password_confirm", "password", "Passwort bestätigen", "Passwort bestätigen",
          Corners::Bottom);
    page << "</div>\n";
    submitButton(page, "Registrieren");
    page << kPageEnd;
  });
}

}  // namespace talerwerk::views
