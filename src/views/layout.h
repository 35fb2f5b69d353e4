#pragma once
// The page frame: the document around every page and the navigation bar of
// signed-in pages.

#include <functional>
#include <string>
#include <string_view>

#include "views/html.h"

namespace talerwerk::views {

using Component = std::function<void(Html&)>;

// The whole document: doctype, head with title and Tailwind, body with `body`.
void Layout(Html& out, std::string_view title, const Component& body);
// The navigation bar with the user button, user menu and mobile menu;
// `current` is the address of the page shown ("/accounts"), whose link is
// marked (an address without a link, such as "/profile", marks none).
void Navigation(Html& out, std::string_view user_name, std::string_view current = {});

// The avatar's letter: the first whole UTF-8 character of the name. An empty
// name gives "?", a name that does not begin with a valid UTF-8 sequence gives
// U+FFFD, so the avatar never holds a broken character.
std::string_view AvatarLetter(std::string_view user_name);

// The whole document of a page: every page entry function returns through it.
std::string RenderPage(std::string_view title, const Component& body);

}  // namespace talerwerk::views
