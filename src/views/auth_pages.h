#pragma once
// The login and registration pages, and the texts of their message codes.

#include <string>
#include <string_view>

namespace talerwerk::views {

// Both pages are whole documents without the navigation bar; the red error box
// appears only for a non-empty text, the login page's green box only for a
// non-empty success text and no error.
// What the form had when it was refused, shown again in its fields.
struct TypedFields {
  std::string_view name;
  std::string_view email;
};
// With registration closed, the login page has no link to it and the
// registration page shows "Die Registrierung ist geschlossen." instead of its form.
std::string LoginPage(std::string_view error_text, std::string_view success_text = {},
                      TypedFields typed = {}, bool registration_open = true);
std::string RegisterPage(std::string_view error_text, TypedFields typed = {}, bool open = true);
// The second step of a sign-in with two factors: the code field.
std::string TotpLoginPage(std::string_view error_text);

// The text shown for a message code in "?error=". The match is exact and
// case-sensitive; any other code, the empty one included, gives "".
std::string_view LoginErrorText(std::string_view code);
std::string_view RegisterErrorText(std::string_view code);
std::string_view TotpLoginErrorText(std::string_view code);
// The login page's "?success=" text: only "account_deleted" has one.
std::string_view LoginSuccessText(std::string_view code);

}  // namespace talerwerk::views
