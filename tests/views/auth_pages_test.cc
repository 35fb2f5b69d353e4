/*
 * Checks the login and register pages as strings of HTML. A table of error codes goes through
 * LoginErrorText and RegisterErrorText, and the resulting text is passed to LoginPage and
 * RegisterPage. The pages take finished text, not a code, and an empty text means no error box.
 * The remaining tests search for pieces of markup in sequence or compare their positions, so that
 * the order of the elements is checked along with their presence.
 */
#include "views/auth_pages.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talerwerk::views {
namespace {

using testing::HasSubstr;
using testing::Not;

// One code and the text each page must make of it. The same code is given to both pages, because a
// code that means something on one of them can mean nothing on the other.
struct CodeCase {
  std::string_view code;
  std::string_view login;  // "" for no box
  // The trailing underscore is needed because register is a reserved word in C++.
  std::string_view register_;
};

// Shared by both columns of the "session" row: the two pages use the same sentence for it.
constexpr std::string_view kSession =
    "Fehler beim Erstellen der Sitzung. Bitte versuche es erneut.";

class ErrorCodes : public testing::TestWithParam<CodeCase> {};

// Checks each row twice over: first the text made from the code, then the page built from that
// text. For "invalid" the login page must show a box and the register page must show none.
TEST_P(ErrorCodes, TextAndBoxOnEachPage) {
  const CodeCase& c = GetParam();
  EXPECT_EQ(LoginErrorText(c.code), c.login);
  EXPECT_EQ(RegisterErrorText(c.code), c.register_);

  const std::string login = LoginPage(LoginErrorText(c.code));
  const std::string reg = RegisterPage(RegisterErrorText(c.code));
  // The class bg-red-50 stands for the box. Comparing two bools covers both directions: a missing
  // box fails, and so does an empty box drawn for an unknown code.
  EXPECT_EQ(login.find("bg-red-50") != std::string::npos, !c.login.empty());
  EXPECT_EQ(reg.find("bg-red-50") != std::string::npos, !c.register_.empty());
  if (!c.login.empty()) {
    EXPECT_THAT(login, HasSubstr("text-red-800\">" + std::string(c.login) + "</h3>"));
  }
  if (!c.register_.empty()) {
    EXPECT_THAT(reg, HasSubstr("text-red-800\">" + std::string(c.register_) + "</h3>"));
  }
}

// Codes match exactly. Another case, a space at either end or a hyphen for the underscore makes a
// code unknown, which gives empty text on both pages. The last row needs the explicit length 8:
// built from a plain char pointer, the view would end at the zero byte and equal "invalid", which
// does have a text.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorCodes,
    testing::Values(
        CodeCase{"invalid", "Ungültige E-Mail-Adresse oder Passwort", ""},
        CodeCase{"session", kSession, kSession},
        CodeCase{"required", "Bitte melde dich an, um diese Seite zu besuchen.", ""},
        CodeCase{"server", "", "Ein Server-Fehler ist aufgetreten. Bitte versuche es erneut."},
        CodeCase{"email_exists", "", "Ein Konto mit dieser E-Mail-Adresse existiert bereits"},
        CodeCase{"password_mismatch", "", "Die Passwörter stimmen nicht überein"},
        CodeCase{"throttled",
                 "Zu viele fehlgeschlagene Anmeldeversuche. Bitte warte zehn Minuten und "
                 "versuche es dann erneut.",
                 ""},
        CodeCase{"required_fields", "", "Bitte gib eine E-Mail-Adresse und ein Passwort ein."},
        CodeCase{"too_long", "", "Eine Eingabe ist zu lang."}, CodeCase{"", "", ""},
        CodeCase{"INVALID", "", ""}, CodeCase{"Session", "", ""}, CodeCase{"SERVER", "", ""},
        CodeCase{"invalid ", "", ""}, CodeCase{" required", "", ""},
        CodeCase{"email-exists", "", ""}, CodeCase{"unknown", "", ""},
        CodeCase{std::string_view("invalid\0", 8), "", ""}));

TEST(AuthPages, ErrorTextIsEscaped) {
  // The argument stands in for an error text, to show that LoginPage escapes what it is given and
  // does not rely on its callers for that.
  const std::string page = LoginPage("<i>&");
  EXPECT_THAT(page, HasSubstr("&lt;i&gt;&amp;</h3>"));
  EXPECT_THAT(page, Not(HasSubstr("<i>")));
}

TEST(AuthPages, LoginPage) {
  const std::string page = LoginPage("");
  EXPECT_THAT(page, HasSubstr("<title>Anmelden - Talerwerk</title>"));
  EXPECT_THAT(page, Not(HasSubstr("<nav")));
  // No input comes with a value already filled in.
  EXPECT_THAT(page, Not(HasSubstr("value=")));
  const char* in_order[] = {
      "min-h-screen",
      "max-w-md",
      ">Bei Talerwerk anmelden</h2>",
      "Oder",
      "<a href=\"/register\"",
      ">neues Konto erstellen</a>",
      "<form class=\"mt-8 space-y-6\" action=\"/login\" method=\"POST\">",
      "<label for=\"email\" class=\"sr-only\">E-Mail-Adresse</label>",
      "<input id=\"email\" name=\"email\" type=\"email\" required "
      "placeholder=\"E-Mail-Adresse\"",
      "<label for=\"password\" class=\"sr-only\">Passwort</label>",
      "<input id=\"password\" name=\"password\" type=\"password\" required "
      "placeholder=\"Passwort\"",
      "<input id=\"remember_me\" name=\"remember_me\" type=\"checkbox\"",
      "<label for=\"remember_me\"",
      ">Angemeldet bleiben</label>",
      "<button type=\"submit\" class=\"group relative flex w-full",
      ">Anmelden</button>",
      "</form>",
      "</body>",
  };
  // Each search starts where the previous piece was found, so a piece that occurs only earlier in
  // the page counts as missing. The pieces all differ, so starting at the match itself, not behind
  // it, does no harm.
  size_t at = 0;
  for (const char* piece : in_order) {
    size_t found = page.find(piece, at);
    // Stops at the first missing piece: going on from npos would report every later piece as
    // missing as well.
    ASSERT_NE(found, std::string::npos) << piece;
    at = found;
  }
}

TEST(AuthPages, RegisterPage) {
  const std::string page = RegisterPage("");
  EXPECT_THAT(page, HasSubstr("<title>Registrieren - Talerwerk</title>"));
  EXPECT_THAT(page, Not(HasSubstr("<nav")));
  EXPECT_THAT(page, Not(HasSubstr("value=")));
  // Staying signed in is offered on the login page only.
  EXPECT_THAT(page, Not(HasSubstr("remember_me")));
  const char* in_order[] = {
      "min-h-screen",
      ">Neues Konto erstellen</h2>",
      "Oder",
      "<a href=\"/login\"",
      ">mit bestehendem Konto anmelden</a>",
      "<form class=\"mt-8 space-y-6\" action=\"/register\" method=\"POST\">",
      "<label for=\"name\" class=\"sr-only\">Name</label>",
      "<input id=\"name\" name=\"name\" type=\"text\" required "
      "placeholder=\"Vollständiger Name\"",
      "<label for=\"email\" class=\"sr-only\">E-Mail-Adresse</label>",
      "<input id=\"email\" name=\"email\" type=\"email\" required "
      "placeholder=\"E-Mail-Adresse\"",
      "<label for=\"password\" class=\"sr-only\">Passwort</label>",
      "<input id=\"password\" name=\"password\" type=\"password\" required "
      "placeholder=\"Passwort\"",
      "<label for=\"password_confirm\" class=\"sr-only\">Passwort bestätigen</label>",
      "<input id=\"password_confirm\" name=\"password_confirm\" type=\"password\" required "
      "placeholder=\"Passwort bestätigen\"",
      "<button type=\"submit\" class=\"group relative flex w-full",
      ">Registrieren</button>",
      "</form>",
      "</body>",
  };
  // Same walk as for the login page. Here it also fixes the order of the four fields: name, e-mail
  // address, password, repeated password.
  size_t at = 0;
  for (const char* piece : in_order) {
    size_t found = page.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    at = found;
  }
}

TEST(AuthPages, ErrorBoxSitsBetweenHeadingAndFormWithItsIcon) {
  const std::string page = RegisterPage("Fehler");
  const size_t heading = page.find("</h2>");
  const size_t box = page.find("bg-red-50");
  // Searched from the box onwards, so a circle drawn earlier in the page is not taken for the
  // box's icon.
  const size_t icon = page.find("<circle", box);
  const size_t text = page.find(">Fehler</h3>");
  const size_t form = page.find("<form");
  // If the box is missing, box and icon are both npos and the second comparison fails, so no
  // separate check for its presence is needed.
  EXPECT_LT(heading, box);
  EXPECT_LT(box, icon);
  EXPECT_LT(icon, text);
  EXPECT_LT(text, form);
}

}  // namespace
}  // namespace talerwerk::views
