/*
 * Builds the two pages a user passes through when switching on the second factor. Each function
 * hands RenderPage a lambda that writes navigation, header and one card in document order, so
 * whatever it opens it also has to close. Fixed markup goes out with <<, the secret, the address
 * and the codes through Text. The setup form posts the entered code to /profile/totp, and the
 * recovery page's link leads back to the profile.
 */
#include "views/two_factor_pages.h"

#include "views/dialog.h"
#include "views/form_card.h"
#include "views/layout.h"
#include "views/qr_code.h"

namespace talerwerk::views {
namespace {

constexpr MessageCode kSetupErrors[] = {{"invalid_code", kInvalidCodeText}};
// The first list stays empty, so "invalid_code" is the one code this table knows.
const MessageTable kSetupMessages{{}, kSetupErrors};

// Opens two elements, main and a div, which kMainEnd closes; a page has to write both or neither.
constexpr Markup kMainStart =
    "<main class=\"max-w-7xl mx-auto py-6 sm:px-6 lg:px-8\">\n<div class=\"px-4 py-6 "
    "sm:px-0\">\n";
constexpr Markup kMainEnd = "</div>\n</main>\n";

}  // namespace

std::string TotpSetupPage(const TotpSetupData& data) {
  return RenderPage("Zwei-Faktor-Anmeldung - Talerwerk", [&](Html& out) {
    Navigation(out, data.user_name);
    out << kMainStart;
    MessageBox(out, PickMessage(kSetupMessages, data.messages));
    PageHeader(out, "Zwei-Faktor-Anmeldung",
               "Ein Code aus deiner Authenticator-App zusätzlich "
               "zum Passwort");
    CardStart(out, "totp-setup-card", "Einrichten");
    out << "<p class=\"text-sm text-gray-600 mb-4\">Scanne den QR-Code mit deiner "
           "Authenticator-App oder gib den Schlüssel von Hand ein.</p>\n"
           "<div class=\"flex flex-wrap items-start gap-6 mb-6\">\n";
    // The picture holds the same address that is printed as text below, so the page also serves
    // someone who cannot scan it.
    QrCodeSvg(out, data.otpauth_uri, "QR-Code für die Authenticator-App");
    out << "<div class=\"text-sm\">\n<p class=\"font-medium text-gray-700\">Schlüssel</p>\n"
           "<p id=\"totp-secret\" class=\"break-words tracking-wider text-gray-900\">";
    out.Text(data.secret);
    out << "</p>\n<p class=\"mt-4 font-medium text-gray-700\">Adresse</p>\n"
           "<p id=\"totp-uri\" class=\"break-words tracking-wider text-xs text-gray-600\">";
    out.Text(data.otpauth_uri);
    out << "</p>\n</div>\n</div>\n"
           "<form method=\"POST\" action=\"/profile/totp\" class=\"space-y-4 max-w-lg\">\n";
    // The type stays "text" although inputmode asks for a digit keypad: a number field could lose
    // a leading zero, as in 012345. The form sends the value under the name "code".
    InputField(out, "totp-code", "Code aus deiner Authenticator-App", "text", "code",
               "required inputmode=\"numeric\" autocomplete=\"one-time-code\"");
    out << "<div class=\"flex justify-end\"><button type=\"submit\" class=\"px-4 py-2 "
           "rounded-md shadow-sm text-sm font-medium text-white bg-blue-600 hover:bg-blue-700\">"
           "Einschalten</button></div>\n</form>\n"
        << kCardEnd << kMainEnd;
  });
}

std::string RecoveryCodesPage(std::string_view user_name, const std::vector<std::string>& codes) {
  return RenderPage("Wiederherstellungscodes - Talerwerk", [&](Html& out) {
    Navigation(out, user_name);
    out << kMainStart;
    PageHeader(out, "Wiederherstellungscodes",
               "Jeder Code meldet dich einmal ohne Authenticator-App an");
    CardStart(out, "recovery-card", "Deine Wiederherstellungscodes");
    out << "<p class=\"text-sm text-gray-600 mb-4\">Bewahre diese Codes sicher auf. Sie werden "
           "nur jetzt angezeigt.</p>\n<ul id=\"recovery-codes\" class=\"grid grid-cols-2 gap-2 "
           "tracking-wider text-gray-900 mb-6\">\n";
    // The codes keep the order of the vector; an empty one gives an empty list.
    for (const std::string& code : codes) {
      out << "<li>";
      out.Text(code);
      out << "</li>\n";
    }
    // A plain link that carries only the success code, so the recovery codes do not reach the next
    // address.
    out << "</ul>\n<div class=\"flex justify-end\"><a href=\"/profile?success=totp_enabled\" "
           "class=\"px-4 py-2 rounded-md shadow-sm text-sm font-medium text-white bg-blue-600 "
           "hover:bg-blue-700\">Weiter</a></div>\n"
        << kCardEnd << kMainEnd;
  });
}

}  // namespace talerwerk::views
