#include <string>

#include "database/records.h"
#include "handlers/auth.h"
#include "handlers/session_cookie.h"
#include "handlers/text_limits.h"
#include "handlers/typed_values.h"
#include "models/password.h"
#include "session/known_device.h"
#include "views/auth_pages.h"

namespace talerwerk {
namespace {

// Login and registration end the same way: the new session names the user;
// its cookie lasts 30 days when `remember` ("Angemeldet bleiben"), else it
// ends with the browser.
http::Response signIn(const session::Store& store, const http::Request& req, const User& user,
                      bool remember, std::string_view session_failed) {
  session::Session& s = store.Get(req);
  s.Values["user_id"] = user.ID;
  s.Values["user_name"] = user.Name;
  session::SetRemembered(s, remember);
  http::Response res = http::SeeOther("/");
  if (!store.Save(res, s)) return http::SeeOther(std::string(session_failed));
  // Every successful sign-in renews the browser's known-device cookie.
  session::AddKnownDeviceCookie(store, res, user.Email);
  return res;
}

// A refused form goes back to its page with what was typed kept for it.
http::Response backToForm(const session::Store& store, std::string target,
                          const TypedValues& typed) {
  http::Response res = http::SeeOther(std::move(target));
  KeepTypedValues(store, res, typed);
  return res;
}

// The user the address names: the exact match, else the one account whose
// address differs only in ASCII case (none when two such accounts exist).
db::Result<User> userOfAddress(db::ReadTxn& tx, std::string_view email) {
  auto exact = db::FindUserByEmail(tx, email);
  if (exact || !exact.error().IsNotFound()) return exact;
  auto folded = db::FindUsersByEmailFolded(tx, email);
  if (!folded) return std::unexpected(folded.error());
  if (folded->size() != 1) return exact;
  return std::move(folded->front());
}

}  // namespace

// The session is not looked at: a signed-in user gets the forms as well.
http::Response AuthHandler::ShowLogin(const http::Request& req) {
  return FormPageWithTypedValues(store_, req, [&](const TypedValues& typed) {
    return views::LoginPage(views::LoginErrorText(req.Query().Get("error")),
                            views::LoginSuccessText(req.Query().Get("success")),
                            {.name = {}, .email = typed.email});
  });
}

http::Response AuthHandler::ShowRegister(const http::Request& req) {
  return FormPageWithTypedValues(store_, req, [&](const TypedValues& typed) {
    return views::RegisterPage(views::RegisterErrorText(req.Query().Get("error")),
                               {typed.name, typed.email});
  });
}

http::Response AuthHandler::Login(const http::Request& req) {
  const http::Fields& form = req.Form();
  const std::string_view email = form.Get("email"), password = form.Get("password");
  // Checked before any hashing, so a guessing client costs nothing once
  // throttled and slows nobody else.
  const auto now = LoginThrottle::Clock::now();
  const TypedValues typed{.name = {}, .email = std::string(email)};
  const std::string device = session::KnownDeviceKey(store_, req, email);
  const LoginThrottle::Attempt attempt{email, req.client_address, device};
  if (!throttle_.Allows(attempt, now)) {
    return backToForm(store_, "/login?error=throttled", typed);
  }
  // No trimming; the case of the letters counts only where it tells two
  // accounts apart. An unknown address spends the same bcrypt time and gets
  // the same code as a wrong password.
  auto user = db_.Read([&](db::ReadTxn& tx) { return userOfAddress(tx, email); });
  // A database that cannot answer is told as such, never as a wrong
  // password, and counts as no failed attempt.
  if (!user && !user.error().IsNotFound()) return http::SeeOther("/login?error=unavailable");
  const bool matches =
      user ? CheckPassword(password, user->PasswordHash) : (SpendPasswordCheck(password), false);
  if (!matches) {
    throttle_.RecordFailure(attempt, now);
    return backToForm(store_, "/login?error=invalid", typed);
  }
  throttle_.Forget(attempt);
  return signIn(store_, req, *user, form.Find("remember_me").has_value(), "/login?error=session");
}

http::Response AuthHandler::Register(const http::Request& req) {
  const http::Fields& form = req.Form();
  const std::string_view name = form.Get("name"), email = form.Get("email"),
                         password = form.Get("password");
  const TypedValues typed{std::string(name), std::string(email)};
  // An account without address or password would take every empty sign-in.
  if (email.empty() || password.empty()) {
    return backToForm(store_, "/register?error=required_fields", typed);
  }
  if (name.size() > forms::kUserNameLimit || email.size() > forms::kEmailLimit) {
    return backToForm(store_, "/register?error=too_long", typed);
  }
  if (!LongEnoughPassword(password)) {
    return backToForm(store_, "/register?error=password_too_short", typed);
  }
  if (password != form.Get("password_confirm")) {
    return backToForm(store_, "/register?error=password_mismatch", typed);
  }
  // An address that differs from a registered one only in case would make
  // the case-blind sign-in ambiguous.
  auto variants = db_.Read([&](db::ReadTxn& tx) { return db::FindUsersByEmailFolded(tx, email); });
  if (!variants) return backToForm(store_, "/register?error=server", typed);
  if (!variants->empty()) return backToForm(store_, "/register?error=email_exists", typed);
  User user;
  user.Name = name;
  user.Email = email;
  auto hash = HashPassword(password);
  if (!hash) return backToForm(store_, "/register?error=server", typed);
  user.PasswordHash = std::move(*hash);
  // The unique index on email decides between two registrations at once;
  // any other failure is the server's, never a taken address.
  if (auto made = db_.Write([&](db::WriteTxn& tx) { return db::InsertUser(tx, user); }); !made) {
    return backToForm(
        store_,
        made.error().IsConflict() ? "/register?error=email_exists" : "/register?error=server",
        typed);
  }
  // The account stays even when the cookie cannot be written. A new account
  // is signed in as a login without "Angemeldet bleiben" is.
  return signIn(store_, req, user, false, "/register?error=session");
}

http::Response AuthHandler::Logout(const http::Request& req) {
  http::Response res = http::SeeOther("/login");
  ClearSession(store_, req, res);
  return res;
}

}  // namespace talerwerk
