/*
 * Carries the name and e-mail address of a refused form across a redirect in a cookie session. One
 * function writes the cookie onto the redirect, the other reads it, renders the page and expires
 * it in the same answer; both rely on the same cookie name and value keys.
 */
#include "handlers/typed_values.h"

#include <variant>

#include "handlers/text_limits.h"

namespace talerwerk {
namespace {

constexpr std::string_view kCookie = "signin-form";
// Long enough for the redirect and the page load that follows it.
constexpr int64_t kSeconds = 120;

// A missing key and a value of another type both give an empty text, so the page needs no error
// path.
std::string text(const session::Session& s, std::string_view key) {
  const auto it = s.Values.find(key);
  if (it == s.Values.end()) return {};
  const auto* value = std::get_if<std::string>(&it->second);
  return value ? *value : std::string();
}

}  // namespace

void KeepTypedValues(const session::Store& store, http::Response& res, const TypedValues& values) {
  session::Session s;
  s.Name = std::string(kCookie);
  s.Options.MaxAge = kSeconds;
  // Each text is judged alone, in bytes: an overlong address is dropped while the name is still
  // kept.
  if (!values.name.empty() && values.name.size() <= forms::kUserNameLimit) {
    s.Values["name"] = values.name;
  }
  if (!values.email.empty() && values.email.size() <= forms::kEmailLimit) {
    s.Values["email"] = values.email;
  }
  if (s.Values.empty()) return;
  // Losing the values only means typing them again; the redirect stands.
  (void)store.Save(res, s);
}

http::Response FormPageWithTypedValues(
    const session::Store& store, const http::Request& req,
    const std::function<std::string(const TypedValues&)>& render) {
  // Without the cookie there is nothing to expire, so the page goes out with no extra header.
  if (!req.Cookies().Find(kCookie)) return http::HtmlBody(render({}));
  const session::Session& kept = store.Get(req, kCookie);
  http::Response page = http::HtmlBody(render({text(kept, "name"), text(kept, "email")}));
  session::Session drop;
  drop.Name = std::string(kCookie);
  drop.Options.MaxAge = -1;
  (void)store.Save(page, drop);
  return page;
}

}  // namespace talerwerk
