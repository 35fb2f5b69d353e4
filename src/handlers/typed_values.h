#pragma once
// The name and e-mail address a sign-in form had when it was refused: they
// travel to the form page in a short-lived signed cookie, so the redirect
// addresses stay as they are, and the page reads them once. Passwords never.

#include <functional>
#include <string>

#include "http/request.h"
#include "http/response.h"
#include "session/session.h"

namespace talerwerk {

struct TypedValues {
  std::string name;
  std::string email;
};

// Adds the cookie holding the two texts to `res` (a redirect back to the
// form). A text over its field's limit is left out rather than kept cut.
void KeepTypedValues(const session::Store& store, http::Response& res, const TypedValues& values);

// The form page that `render` writes with the texts the request's cookie
// holds (empty without one); the answer drops the cookie, so a reload shows
// an empty form again.
http::Response FormPageWithTypedValues(
    const session::Store& store, const http::Request& req,
    const std::function<std::string(const TypedValues&)>& render);

}  // namespace talerwerk
