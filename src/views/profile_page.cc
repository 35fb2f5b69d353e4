#include "views/profile_page.h"

#include "views/dialog.h"
#include "views/form_card.h"
#include "views/layout.h"

namespace talerwerk::views {
namespace {

constexpr Markup kSubmit =
    "<div class=\"flex justify-end\"><button type=\"submit\" class=\"px-4 py-2 rounded-md "
    "shadow-sm text-sm font-medium text-white bg-blue-600 hover:bg-blue-700\">";

void profileForm(Html& out, const ProfilePageData& data) {
  CardStart(out, "profile-card", "Persönliche Daten");
  out << "<form method=\"POST\" action=\"/profile\" class=\"space-y-4 max-w-lg\">\n";
  ValueField(out, "profile-name", "Name", "text", "name", data.name, "required");
  ValueField(out, "profile-email", "E-Mail-Adresse", "email", "email", data.email, "required");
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
  out << "<p class=\"text-xs text-gray-500\">Mindestens 8 Zeichen, höchstens 72 Bytes.</p>\n"
      << kSubmit << "Passwort ändern</button></div>\n</form>\n"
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
    out << "</div>\n</main>\n";
  });
}

}  // namespace talerwerk::views
