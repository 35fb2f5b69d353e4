/*
 * Builds the profile page as one HTML string. ProfilePage gives RenderPage a callback that writes
 * the navigation bar, a message box, the heading and then four cards into the same Html object, so
 * the call order is the order on the page. Forms here post to their own addresses under /profile
 * and share no fields. Each card helper opens its card with CardStart and has to write kCardEnd on
 * every way out, or the next card would end up nested inside it.
 */
#include "views/profile_page.h"

#include "views/browser_name.h"
#include "views/dialog.h"
#include "views/form_card.h"
#include "views/layout.h"

namespace talerwerk::views {
namespace {

// Opens a right-aligning div as well as the button, so whoever writes it must add the label and
// then close both, as in "Speichern</button></div>".
constexpr Markup kSubmit =
    "<div class=\"flex justify-end\"><button type=\"submit\" class=\"px-4 py-2 rounded-md "
    "shadow-sm text-sm font-medium text-white bg-blue-600 hover:bg-blue-700\">";

// Name and e-mail are filled in from the data, so a submit sends both even when only one was
// edited.
void profileForm(Html& out, const ProfilePageData& data) {
  CardStart(out, "profile-card", "Persönliche Daten");
  out << "<form method=\"POST\" action=\"/profile\" class=\"space-y-4 max-w-lg\">\n";
  ValueField(out, "profile-name", "Name", "text", "name", data.name, "required");
  ValueField(out, "profile-email", "E-Mail-Adresse", "email", "email", data.email, "required");
  // Not marked required, because a change of name alone needs no password. The id has the
  // "profile-" prefix since passwordForm has a field of the same name, and ids must be unique in a
  // document. aria-describedby has to match the id of the hint below.
  InputField(
      out, "profile-current-password", "Aktuelles Passwort", "password", "current_password",
      "autocomplete=\"current-password\" aria-describedby=\"profile-current-password-hint\"");
  out << "<p id=\"profile-current-password-hint\" class=\"text-xs text-gray-500\">Nur nötig, "
         "wenn du die E-Mail-Adresse änderst.</p>\n";
  out << kSubmit << "Speichern</button></div>\n</form>\n" << kCardEnd;
}

void passwordForm(Html& out) {
  CardStart(out, "password-card", "Passwort ändern");
  out << "<form method=\"POST\" action=\"/profile/password\" class=\"space-y-4 max-w-lg\">\n";
  InputField(out, "current-password", "Aktuelles Passwort", "password", "current_password",
             "required autocomplete=\"current-password\"");
  InputField(out, "new-password", "Neues Passwort", "password", "password",
             "required autocomplete=\"new-password\"");
  InputField(out, "new-password-confirm", "Neues Passwort bestätigen", "password",
             "password_confirm", "required autocomplete=\"new-password\"");
  // The two limits use different units: in UTF-8 an umlaut takes two bytes, so 40 of them are 40
  // characters but 80 bytes. The inputs carry no length attributes, so the browser does not
  // enforce either limit.
  out << "<p class=\"text-xs text-gray-500\">Mindestens 8 Zeichen, höchstens 72 Bytes.</p>\n"
      << kSubmit << "Passwort ändern</button></div>\n</form>\n"
      << kCardEnd;
}

// Unlike kSubmit this opens no div, so only the button has to be closed after the label.
constexpr Markup kSmallButton =
    "<button type=\"submit\" class=\"px-3 py-1 rounded-md text-sm font-medium text-red-600 "
    "border border-red-300 hover:bg-red-50\">";

void devicesCard(Html& out, const std::vector<DeviceRow>& devices) {
  CardStart(out, "devices-card", "Angemeldete Geräte");
  out << "<ul class=\"divide-y divide-gray-200\">\n";
  for (const DeviceRow& d : devices) {
    out << "<li class=\"py-3 flex items-center justify-between gap-4\">\n<div>\n"
           "<p class=\"text-sm font-medium text-gray-900\">";
    out.Text(BrowserName(d.user_agent));
    out << "</p>\n<p class=\"text-sm text-gray-500\">";
    out.Text(d.address);
    out << " · zuletzt ";
    out.Text(d.last_use);
    out << "</p>\n</div>\n";
    // The browser showing the page gets a label in place of a button, so this list offers no way
    // to sign it out. Another row with id 42 posts to /profile/sessions/42/delete.
    if (d.current) {
      out << "<span class=\"text-sm font-medium text-green-700\">Dieses Gerät</span>\n";
    } else {
      out << "<form method=\"POST\" action=\"/profile/sessions/";
      out.Uint(d.id);
      out << "/delete\">" << kSmallButton << "Abmelden</button></form>\n";
    }
    out << "</li>\n";
  }
  out << "</ul>\n";
  // With a single row there is nothing else to sign out, so the button is left out.
  if (devices.size() > 1) {
    out << "<form method=\"POST\" action=\"/profile/sessions/delete-others\" class=\"mt-4 "
           "flex justify-end\">"
        << kSmallButton << "Überall sonst abmelden</button></form>\n";
  }
  out << kCardEnd;
}

void twoFactorCard(Html& out, bool on) {
  CardStart(out, "totp-card", "Zwei-Faktor-Anmeldung");
  if (!on) {
    out << "<p class=\"text-sm text-gray-600 mb-4\">Schütze dein Konto zusätzlich mit einem "
           "Code aus einer Authenticator-App.</p>\n<div class=\"flex justify-end\"><a "
           "id=\"totp-setup\" href=\"/profile/totp\" class=\"px-4 py-2 rounded-md shadow-sm "
           "text-sm font-medium text-white bg-blue-600 hover:bg-blue-700\">Einrichten</a></div>\n"
        << kCardEnd;
    // The card is already closed at this point; what follows belongs only to the switched-on
    // state.
    return;
  }
  out << "<p class=\"text-sm text-gray-600 mb-4\">Die Zwei-Faktor-Anmeldung ist eingeschaltet. "
         "Zum Ausschalten brauchst du dein Passwort und einen aktuellen Code.</p>\n"
         "<form method=\"POST\" action=\"/profile/totp/disable\" class=\"space-y-4 "
         "max-w-lg\">\n";
  InputField(out, "totp-disable-password", "Passwort", "password", "password",
             "required autocomplete=\"current-password\"");
  // A text field with a numeric keypad keeps a code such as 012345 as typed, including its leading
  // zero.
  InputField(out, "totp-disable-code", "Code aus deiner Authenticator-App", "text", "code",
             "required inputmode=\"numeric\" autocomplete=\"one-time-code\"");
  out << "<div class=\"flex justify-end\"><button type=\"submit\" class=\"px-4 py-2 "
         "rounded-md shadow-sm text-sm font-medium text-white bg-red-600 hover:bg-red-700\">"
         "Ausschalten</button></div>\n</form>\n"
      << kCardEnd;
}

}  // namespace

std::string ProfilePage(const ProfilePageData& data) {
  return RenderPage("Profil - Talerwerk", [&](Html& out) {
    Navigation(out, data.user_name, "/profile");
    out << "<main class=\"max-w-7xl mx-auto py-6 sm:px-6 lg:px-8\">\n<div class=\"px-4 py-6 "
           "sm:px-0\">\n";
    MessageBox(out, PickMessage(kProfileMessages, data.messages));
    PageHeader(out, "Profil", "Deine persönlichen Daten und dein Passwort");
    profileForm(out, data);
    passwordForm(out);
    devicesCard(out, data.devices);
    twoFactorCard(out, data.two_factor_on);
    out << "</div>\n</main>\n";
  });
}

}  // namespace talerwerk::views
