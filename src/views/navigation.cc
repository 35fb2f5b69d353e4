// Navigation: the bar at the top of every signed-in page.
#include <cstdint>

#include "models/text.h"
#include "views/layout.h"

namespace talerwerk::views {
namespace {

// Both fields are written without escaping, so a text must already be valid HTML, as "Konten &amp;
// Depots" is.
struct NavLink {
  Markup href;
  Markup text;
};

// One list for the desktop row and the mobile menu; the link of the page
// being shown is dark and carries aria-current.
constexpr NavLink kLinks[] = {
    {"/", "Dashboard"},
    {"/accounts", "Konten &amp; Depots"},
    {"/transactions", "Transaktionen"},
    {"/categories", "Kategorien"},
    {"/reports", "Berichte"},
};

// Starts with a space and ends with the ">" of the svg start tag. A caller therefore writes "<svg"
// and its class first, leaves the tag open, and puts the shapes right after this.
constexpr Markup kIconAttrs =
    " viewBox=\"0 0 20 20\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"1.5\""
    " stroke-linecap=\"round\" stroke-linejoin=\"round\" aria-hidden=\"true\">";

// Writes the shared link list once with the caller's classes, so the desktop row and the mobile
// menu cannot differ in their entries or in which one is marked.
void links(Html& out, std::string_view current, Markup current_class, Markup other_class) {
  for (const NavLink& link : kLinks) {
    // The whole address must be equal. A prefix test would mark "/" on every page; the price is
    // that an address below "/accounts" marks nothing. The default empty address matches no link
    // either.
    const bool shown = link.href.text == current;
    out << "<a href=\"" << link.href << "\"";
    if (shown) out << " aria-current=\"page\"";
    out << " class=\"" << (shown ? current_class : other_class) << "\">" << link.text << "</a>\n";
  }
}

// The menu starts hidden through an inline style, and this must stay inline: the script reads
// menu.style.display, which does not see classes. Hidden by a class, it would read as an empty
// string, and the first click would set "none" instead of opening the menu.
void userMenu(Html& out, std::string_view user_name) {
  out << "<div id=\"user-menu\" role=\"menu\" aria-orientation=\"vertical\""
         " class=\"absolute right-0 z-10 mt-2 w-56 origin-top-right rounded-md bg-white py-1"
         " shadow-lg ring-1 ring-black/5\" style=\"display: none;\">\n"
         "<div class=\"px-4 py-3 border-b border-gray-100\">\n"
         "<p class=\"text-sm font-medium text-gray-900 truncate\">";
  out.Text(user_name);
  // Logging out is a form with POST, here and in the mobile menu, so following or prefetching a
  // link never sends it. Profile and settings are plain links because they only open pages.
  out << "</p>\n<p class=\"text-xs text-gray-500\">Angemeldet</p>\n</div>\n"
         "<a href=\"/profile\" role=\"menuitem\""
         " class=\"flex items-center px-4 py-2 text-sm text-gray-700 hover:bg-gray-100\">"
         "<svg class=\"mr-3 h-5 w-5 text-gray-400\""
      << kIconAttrs
      << "<circle cx=\"10\" cy=\"6.5\" r=\"3.5\"/>"
         "<path d=\"M3.5 17.5c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6\"/></svg>Profil</a>\n"
         "<a href=\"/settings\" role=\"menuitem\""
         " class=\"flex items-center px-4 py-2 text-sm text-gray-700 hover:bg-gray-100\">"
         "<svg class=\"mr-3 h-5 w-5 text-gray-400\""
      << kIconAttrs
      << "<path d=\"M15.4 8.6 L17.4 8.7 L17.4 11.3 L15.4 11.4 L14.8 12.9 L16.2 14.3 L14.3 16.2"
         " L12.9 14.8 L11.4 15.4 L11.3 17.4 L8.7 17.4 L8.6 15.4 L7.1 14.8 L5.7 16.2 L3.8 14.3"
         " L5.2 12.9 L4.6 11.4 L2.6 11.3 L2.6 8.7 L4.6 8.6 L5.2 7.1 L3.8 5.7 L5.7 3.8 L7.1 5.2"
         " L8.6 4.6 L8.7 2.6 L11.3 2.6 L11.4 4.6 L12.9 5.2 L14.3 3.8 L16.2 5.7 L14.8 7.1Z\"/>"
         "<circle cx=\"10\" cy=\"10\" r=\"2.5\"/></svg>Einstellungen</a>\n"
         "<div class=\"my-1 border-t border-gray-100\"></div>\n"
         "<form method=\"POST\" action=\"/logout\">\n"
         "<button type=\"submit\" role=\"menuitem\" class=\"flex w-full items-center px-4 py-2"
         " text-left text-sm text-red-600 hover:bg-gray-100\">"
         "<svg class=\"mr-3 h-5 w-5 text-red-500\""
      << kIconAttrs
      << "<path d=\"M8 3.5H4.5v13H8M12.5 6.5 16 10l-3.5 3.5M16 10H8\"/></svg>Abmelden</button>\n"
         "</form>\n</div>\n";
}

// Repeats the name and the logout button, but has no links to the profile or the settings; those
// are in the user menu. Like that menu it starts with an inline "display: none", which
// toggleMobileMenu compares against.
void mobileMenu(Html& out, std::string_view user_name, std::string_view current) {
  out << "<div id=\"mobile-menu\" class=\"md:hidden\" style=\"display: none;\">\n"
         "<div class=\"space-y-1 px-2 pb-3 pt-2\">\n";
  links(out, current, "block rounded-md px-3 py-2 text-base font-medium text-gray-900",
        "block rounded-md px-3 py-2 text-base font-medium text-gray-500 hover:bg-gray-50"
        " hover:text-gray-700");
  out << "</div>\n<div class=\"border-t border-gray-200 pb-3 pt-4\">\n"
         "<div class=\"flex items-center justify-between px-5\">\n"
         "<div class=\"text-base font-medium text-gray-800 truncate\">";
  out.Text(user_name);
  out << "</div>\n<form method=\"POST\" action=\"/logout\">\n"
         "<button type=\"submit\" class=\"ml-4 text-sm font-medium text-red-600"
         " hover:text-red-800\">Abmelden</button>\n</form>\n</div>\n</div>\n</div>\n";
}

// A click anywhere but on the user button closes an open user menu (a click
// inside the menu included); the mobile menu closes only through its button.
// Each button's aria-expanded follows its menu.
constexpr Markup kScript =
    "<script>\n"
    "function showMenu(menuId, buttonId, open) {\n"
    "  var menu = document.getElementById(menuId);\n"
    "  menu.style.display = open ? 'block' : 'none';\n"
    "  document.getElementById(buttonId).setAttribute('aria-expanded', open ? 'true' : 'false');\n"
    "}\n"
    "function toggleMobileMenu() {\n"
    "  var menu = document.getElementById('mobile-menu');\n"
    "  showMenu('mobile-menu', 'mobile-menu-button', menu.style.display === 'none');\n"
    "}\n"
    "function toggleUserMenu() {\n"
    "  var menu = document.getElementById('user-menu');\n"
    "  showMenu('user-menu', 'user-menu-button', menu.style.display === 'none');\n"
    "}\n"
    "document.addEventListener('click', function (event) {\n"
    "  var menu = document.getElementById('user-menu');\n"
    "  if (!event.target.closest('#user-menu-button') && menu &&\n"
    "      menu.style.display === 'block') {\n"
    "    showMenu('user-menu', 'user-menu-button', false);\n"
    "  }\n"
    "});\n"
    "</script>\n";

}  // namespace

// The result is either a literal or a view into user_name, so it must not outlive the name. It is
// cut by sequence length, not by byte: "Özlem" gives the two bytes of "Ö", where a single byte
// would be broken UTF-8.
std::string_view AvatarLetter(std::string_view user_name) {
  if (user_name.empty()) return "?";
  const size_t length = Utf8SequenceLength(user_name);
  // A length of 0 means the name does not begin with a well-formed sequence, so there is nothing
  // whole to cut out.
  if (length == 0) return "\uFFFD";
  return user_name.substr(0, length);
}

// Writes the bar from left to right, then the mobile menu, then the script. Call it once per page:
// the script finds menus and buttons by fixed ids, and a second copy would repeat those ids and
// add another click listener.
void Navigation(Html& out, std::string_view user_name, std::string_view current) {
  out << "<nav class=\"bg-white shadow\">\n"
         "<div class=\"mx-auto max-w-7xl px-4 sm:px-6 lg:px-8\">\n"
         "<div class=\"flex h-16 justify-between\">\n"
         "<div class=\"flex items-center\">\n"
         "<div class=\"flex-shrink-0\">\n"
         "<h1 class=\"text-xl font-bold text-indigo-600\">Talerwerk</h1>\n"
         "</div>\n"
         "<div class=\"hidden md:block\">\n"
         "<div class=\"ml-10 flex items-baseline space-x-4\">\n";
  links(out, current, "rounded-md px-3 py-2 text-sm font-medium text-gray-900",
        "rounded-md px-3 py-2 text-sm font-medium text-gray-500 hover:text-gray-700");
  // Closes the link row, its desktop-only wrapper and the left group. The bar's flex row stays
  // open, so the user button and the mobile button land at its right end.
  out << "</div>\n</div>\n</div>\n"
         "<div class=\"flex items-center\">\n"
         "<div class=\"relative ml-3\">\n"
         "<button type=\"button\" id=\"user-menu-button\" onclick=\"toggleUserMenu()\""
         " aria-expanded=\"false\" aria-haspopup=\"true\" aria-controls=\"user-menu\" class=\"flex "
         "items-center rounded-full bg-white text-sm"
         " focus:outline-none focus:ring-2 focus:ring-indigo-500 focus:ring-offset-2\">\n"
         "<span class=\"sr-only\">Benutzermenü öffnen</span>\n"
         "<span class=\"flex h-8 w-8 items-center justify-center rounded-full bg-indigo-600"
         " text-sm font-medium text-white\">";
  // The letter is still raw text from the name: a name beginning with "<" gives "<", which has to
  // go out as an entity.
  out.Text(AvatarLetter(user_name));
  out << "</span>\n</button>\n";
  // Written inside the "relative" wrapper of the button, because the menu is positioned absolutely
  // and hangs from that wrapper. Moved outside it, the menu would align to some other ancestor.
  userMenu(out, user_name);
  // Both buttons start with aria-expanded "false" to match the hidden menus. From then on showMenu
  // changes the display and the attribute together.
  out << "</div>\n"
         "<div class=\"ml-2 md:hidden\">\n"
         "<button type=\"button\" id=\"mobile-menu-button\" onclick=\"toggleMobileMenu()\""
         " aria-controls=\"mobile-menu\" aria-expanded=\"false\""
         " class=\"inline-flex items-center justify-center rounded-md p-2 text-gray-400"
         " hover:bg-gray-100 hover:text-gray-500 focus:outline-none focus:ring-2"
         " focus:ring-inset focus:ring-indigo-500\">\n"
         "<span class=\"sr-only\">Hauptmenü öffnen</span>\n"
         "<svg class=\"h-6 w-6\""
      << kIconAttrs
      << "<path d=\"M3 5h14M3 10h14M3 15h14\"/></svg>\n"
         "</button>\n</div>\n</div>\n</div>\n</div>\n";
  // By now every div of the bar is closed and only the nav is open, so the mobile menu unfolds
  // below the bar across its full width instead of becoming an item of the flex row.
  mobileMenu(out, user_name, current);
  out << "</nav>\n" << kScript;
}

}  // namespace talerwerk::views
