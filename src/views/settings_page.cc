/*
 * Renders the settings page as one HTML document: navigation, the message picked from the query,
 * the heading, then a card with two export links and a card with the form that deletes the
 * account. SettingsPage gives RenderPage a callback, and the card helpers append to the Html it
 * passes in, so the order of calls is the order on the page.
 */
#include "views/settings_page.h"

#include "views/dialog.h"
#include "views/form_card.h"
#include "views/layout.h"

namespace talerwerk::views {
namespace {

// Begins with a space and ends by closing the tag, so it goes straight after the closing quote of
// href and straight before the link's text.
constexpr Markup kDownload =
    " class=\"inline-flex items-center px-4 py-2 rounded-md shadow-sm text-sm font-medium "
    "text-white bg-blue-600 hover:bg-blue-700\" download>";

void exportCard(Html& out) {
  CardStart(out, "export-card", "Daten exportieren");
  out << "<p class=\"text-sm text-gray-600 mb-4\">Lade deine Daten herunter: die Transaktionen "
         "als CSV-Datei für Tabellenkalkulationen oder alle Daten als JSON-Datei.</p>\n"
         "<div class=\"flex flex-wrap gap-4\">\n"
         "<a id=\"export-csv\" href=\"/settings/export/transactions.csv\""
      << kDownload
      << "Transaktionen als CSV</a>\n"
         "<a id=\"export-json\" href=\"/settings/export.json\""
      << kDownload << "Alle Daten als JSON</a>\n</div>\n"
      << kCardEnd;
}

void deleteCard(Html& out) {
  CardStart(out, "delete-card", "Konto löschen");
  // Cancelling confirm() makes onsubmit return false, and the browser then sends nothing; on OK
  // the password below goes along in the POST.
  out << "<p class=\"text-sm text-gray-600 mb-4\">Dein Konto und alle deine Daten werden "
         "endgültig gelöscht. Das kann nicht rückgängig gemacht werden.</p>\n"
         "<form method=\"POST\" action=\"/settings/delete-account\" class=\"space-y-4 "
         "max-w-lg\" onsubmit=\"return confirm('Möchtest du dein Konto wirklich löschen? Alle "
         "Daten gehen verloren.')\">\n";
  InputField(out, "delete-password", "Passwort", "password", "password",
             "required autocomplete=\"current-password\"");
  out << "<div class=\"flex justify-end\"><button type=\"submit\" class=\"px-4 py-2 "
         "rounded-md shadow-sm text-sm font-medium text-white bg-red-600 hover:bg-red-700\">"
         "Konto löschen</button></div>\n</form>\n"
      << kCardEnd;
}

}  // namespace

std::string SettingsPage(const SettingsPageData& data) {
  return RenderPage("Einstellungen - Talerwerk", [&](Html& out) {
    Navigation(out, data.user_name, "/settings");
    out << "<main class=\"max-w-7xl mx-auto py-6 sm:px-6 lg:px-8\">\n<div class=\"px-4 py-6 "
           "sm:px-0\">\n";
    MessageBox(out, PickMessage(kSettingsMessages, data.messages));
    PageHeader(out, "Einstellungen", "Datenexport und Konto");
    exportCard(out);
    deleteCard(out);
    out << "</div>\n</main>\n";
  });
}

}  // namespace talerwerk::views
