/*
 * Renders pages and the navigation bar into strings and checks the markup by searching in it. Most
 * checks list pieces that must appear in a given order, which leaves the text between them free;
 * exact counts and forbidden substrings cover what an ordered search cannot see. User-supplied
 * text, namely the title and the user name, is followed through escaping to each place it shows
 * up. The avatar letter is tested alone first and then again as part of the bar.
 */
#include "views/layout.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talerwerk::views {
namespace {

using testing::HasSubstr;
using testing::Not;

// Html writes through the sink into the local string, so the finished bar can be searched as plain
// text. Without a second argument the dashboard at "/" is the current page.
std::string navigation(std::string_view user_name, std::string_view current = "/") {
  std::string page;
  StringSink sink(page);
  Html out(sink);
  Navigation(out, user_name, current);
  return page;
}

// Counts matches that do not overlap, since the search resumes behind each hit. The needle must
// not be empty: the position would never advance.
size_t count(const std::string& haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// Asserts that the pieces occur in this order.
void expectInOrder(const std::string& page, const std::vector<std::string_view>& pieces) {
  // The search resumes behind each found piece, so pieces cannot share characters and a piece
  // listed twice must occur twice. ASSERT leaves only this helper on a miss; the calling test goes
  // on.
  size_t at = 0;
  for (std::string_view piece : pieces) {
    size_t found = page.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece;
    at = found + piece.size();
  }
}

TEST(Layout, WritesTheDocumentAroundTheBodyWithAnEscapedTitle) {
  const std::string page =
      RenderPage("Konten & Depots - Talerwerk", [](Html& out) { out << "<main>BODY</main>"; });
  // The stylesheet name is checked in two pieces, "app." and ".css", so whatever stands between
  // them may change without breaking the test.
  expectInOrder(page, {
                          "<!doctype html>",
                          "<html lang=\"de\">",
                          "<head>",
                          "<meta charset=\"UTF-8\">",
                          "<meta name=\"viewport\" content=\"width=device-width, "
                          "initial-scale=1.0\">",
                          "<title>Konten &amp; Depots - Talerwerk</title>",
                          "<link rel=\"stylesheet\" href=\"/static/css/app.",
                          ".css\">",
                          "</head>",
                          "<body class=\"bg-gray-50\">",
                          "<main>BODY</main>",
                          "</body>",
                          "</html>",
                      });
  // The ordered search would accept text before the doctype, so the start is checked separately.
  // The navigation is not part of the frame: a page that wants it has to write it in its body.
  EXPECT_TRUE(page.starts_with("<!doctype html>"));
  EXPECT_THAT(page, Not(HasSubstr("<nav")));
  // Everything the page loads comes from this server.
  for (const char* outside : {"src=\"http", "href=\"http", "src=\"//", "href=\"//"})
    EXPECT_THAT(page, Not(HasSubstr(outside)));
}

TEST(Layout, TitleCannotOpenMarkup) {
  const std::string page = RenderPage("</title><script>x</script>", [](Html&) {});
  EXPECT_THAT(page, HasSubstr("<title>&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;</title>"));
  // The body is empty here, so a single "<script" would mean that the title broke out or that the
  // frame brought a script of its own.
  EXPECT_EQ(count(page, "<script"), 0u);
}

// The result is one whole UTF-8 character, not one byte, and it comes back unescaped, as "<"
// shows; escaping is left to the markup around it. An ill-formed start gives a single U+FFFD even
// where several bad bytes follow, and an empty name gives "?". The literal with "abc" is split so
// that the letters are not read as further hex digits.
TEST(AvatarLetter, TakesTheFirstWholeCharacter) {
  struct Case {
    std::string_view name, letter;
  } cases[] = {
      {"Anna", "A"},
      {"a", "a"},
      {"Özlem", "Ö"},
      {"Ärger", "Ä"},
      {"€uro", "€"},
      {"😀 Smiley", "😀"},
      {"<b>", "<"},
      {"", "?"},
      {"\xC3", "\uFFFD"},  // cut two-byte sequence
      {"\x80"
       "abc",
       "\uFFFD"},                      // stray continuation byte
      {"\xC0\xAF", "\uFFFD"},          // overlong
      {"\xED\xA0\x80", "\uFFFD"},      // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD"},  // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(AvatarLetter(c.name), c.letter) << c.name;
}

TEST(Navigation, WritesTheNameEscapedInItsThreePlaces) {
  const std::string page = navigation("<b>&\"'x");
  EXPECT_THAT(page, Not(HasSubstr("<b>")));
  // The avatar holds the first character, escaped, and the menus the full name.
  EXPECT_THAT(page, HasSubstr("text-white\">&lt;</span>"));
  // Two and not three: the avatar carries just the first character, "&lt;", so the full name
  // stands once in the desktop menu and once in the mobile one.
  EXPECT_EQ(count(page, "&lt;b&gt;&amp;&#34;&#39;x"), 2u);
  expectInOrder(page, {"Benutzermenü öffnen", "&lt;</span>", "id=\"user-menu\"",
                       "&lt;b&gt;&amp;&#34;&#39;x</p>", "Angemeldet", "id=\"mobile-menu\"",
                       "&lt;b&gt;&amp;&#34;&#39;x</div>"});
}

TEST(Navigation, AvatarOfAMultiByteNameIsTheWholeLetter) {
  EXPECT_THAT(navigation("Ölaf"), HasSubstr("text-white\">Ö</span>"));
}

TEST(Navigation, EmptyNameStillGivesTheWholeBar) {
  // The closing tags are checked too, so an empty name must not cut the output short after the
  // avatar.
  const std::string page = navigation("");
  EXPECT_THAT(page, HasSubstr("text-white\">?</span>"));
  EXPECT_THAT(page, HasSubstr("</nav>"));
  EXPECT_THAT(page, HasSubstr("</script>"));
}

TEST(Navigation, LinksInOrderWithThePageShownMarkedInBothMenus) {
  const std::string page = navigation("Anna", "/transactions");
  // Each link is three pieces: the opening with its address, the text colour and the label. For
  // the current page aria-current has to sit directly between address and class, so a mark on the
  // wrong link breaks the sequence.
  const std::vector<std::string_view> links = {
      "<a href=\"/\" class=\"",
      "text-gray-500",
      "\">Dashboard</a>",
      "<a href=\"/accounts\" class=\"",
      "text-gray-500",
      "\">Konten &amp; Depots</a>",
      "<a href=\"/transactions\" aria-current=\"page\" class=\"",
      "text-gray-900",
      "\">Transaktionen</a>",
      "<a href=\"/categories\" class=\"",
      "text-gray-500",
      "\">Kategorien</a>",
      "<a href=\"/reports\" class=\"",
      "text-gray-500",
      "\">Berichte</a>",
  };
  // The same list is added twice, before and after the start of the mobile menu, so both menus
  // must hold the five links in the same order.
  std::vector<std::string_view> both = {"<nav class=\"", "max-w-7xl", ">Talerwerk</h1>",
                                        "<div class=\"hidden md:block\">"};
  both.insert(both.end(), links.begin(), links.end());
  both.push_back("id=\"mobile-menu\" class=\"md:hidden\" style=\"display: none;\"");
  both.insert(both.end(), links.begin(), links.end());
  expectInOrder(page, both);
  EXPECT_EQ(count(page, "aria-current"), 2u);
  EXPECT_EQ(count(page, "<a href="), 12u);  // five links twice, Profil and Einstellungen
  // A page without a link of its own marks none.
  EXPECT_EQ(count(navigation("Anna", "/profile"), "aria-current"), 0u);
  // Only the link's own text colour: the marked link is not also grey.
  const size_t marked = page.find("aria-current");
  // Cuts out the rest of the opening tag, from aria-current to the next ">", which includes its
  // class list. The ordered search above would still pass if the link carried both colours. The
  // find takes the first mark, the one in the desktop menu.
  const std::string tag = page.substr(marked, page.find('>', marked) - marked);
  EXPECT_THAT(tag, Not(HasSubstr("text-gray-500")));
}

TEST(Navigation, UserButtonMenuAndScript) {
  const std::string page = navigation("Anna");
  // Both menus start hidden by an inline style, and the button says so with aria-expanded="false".
  // Logging out is a POST form in each menu, not a link, which is why it does not add to the link
  // count above. The script has to come after the closing nav tag.
  expectInOrder(page, {
                          "<button type=\"button\" id=\"user-menu-button\" "
                          "onclick=\"toggleUserMenu()\" aria-expanded=\"false\" "
                          "aria-haspopup=\"true\" aria-controls=\"user-menu\"",
                          "<span class=\"sr-only\">Benutzermenü öffnen</span>",
                          "bg-indigo-600",
                          ">A</span>",
                          "<div id=\"user-menu\" role=\"menu\"",
                          "style=\"display: none;\">",
                          "Anna</p>",
                          "Angemeldet</p>",
                          "<a href=\"/profile\" role=\"menuitem\"",
                          "<svg",
                          "Profil</a>",
                          "<a href=\"/settings\" role=\"menuitem\"",
                          "<svg",
                          "Einstellungen</a>",
                          "border-t",
                          "<form method=\"POST\" action=\"/logout\">",
                          "<button type=\"submit\" role=\"menuitem\"",
                          "text-red-600",
                          "<svg",
                          "Abmelden</button>",
                          "onclick=\"toggleMobileMenu()\"",
                          "id=\"mobile-menu\"",
                          "<form method=\"POST\" action=\"/logout\">",
                          "text-red-600",
                          "Abmelden</button>",
                          "</nav>",
                          "<script>",
                          "function toggleMobileMenu()",
                          "function toggleUserMenu()",
                          "document.addEventListener('click'",
                          "closest('#user-menu-button')",
                          "</script>",
                      });
  // Checked as one unbroken string, line break included, because the ordered search would allow
  // other elements between the wrapper and its button.
  EXPECT_THAT(page, HasSubstr("class=\"ml-2 md:hidden\">\n<button type=\"button\" "
                              "id=\"mobile-menu-button\" onclick=\"toggleMobileMenu()\""));
}

}  // namespace
}  // namespace talerwerk::views
