#include <string>

#include "database/records.h"
#include "handlers/auth.h"
#include "handlers/session_cookie.h"
#include "handlers/text_limits.h"
#include "models/password.h"
#include "views/auth_pages.h"

namespace talerwerk {
namespace {

// Login and registration end the same way: the new session names the user.
http::Response signIn(const session::Store& store, const http::Request& req, const User& user,
                      std::string_view session_failed) {
  session::Session& s = store.Get(req);
  s.Values["user_id"] = user.ID;
  s.Values["user_name"] = user.Name;
  http::Response res = http::SeeOther("/");
  if (!store.Save(res, s)) return http::SeeOther(std::string(session_failed));
  return res;
}

}  // namespace

http::Response AuthHandler::ShowLogin(const http::Request& req) {
  return http::HtmlBody(views::LoginPage(views::LoginErrorText(req.Query().Get("error")),
                                         views::LoginSuccessText(req.Query().Get("success"))));
}

http::Response AuthHandler::ShowRegister(const http::Request& req) {
  return http::HtmlBody(views::RegisterPage(views::RegisterErrorText(req.Query().Get("error"))));
}

http::Response AuthHandler::Login(const http::Request& req) {
  const http::Fields& form = req.Form();
  const std::string_view email = form.Get("email"), password = form.Get("password");
  // Checked before any hashing, so a guessing client costs nothing once
  // throttled and slows nobody else.
  const auto now = LoginThrottle::Clock::now();
  if (!throttle_.Allows(email, req.client_address, now)) {
    return http::SeeOther("/login?error=throttled");
  }
  // Exact bytes: no trimming, no case folding. An unknown address spends the
  // same bcrypt time and gets the same code as a wrong password.
  auto user = db::FindUserByEmail(db_, email);
  const bool matches =
      user ? CheckPassword(password, user->PasswordHash) : (SpendPasswordCheck(password), false);
  if (!matches) {
    throttle_.RecordFailure(email, req.client_address, now);
    return http::SeeOther("/login?error=invalid");
  }
  throttle_.Forget(email);
  return signIn(store_, req, *user, "/login?error=session");
}

http::Response AuthHandler::Register(const http::Request& req) {
  const http::Fields& form = req.Form();
  const std::string_view name = form.Get("name"), email = form.Get("email"),
                         password = form.Get("password");
  // An account without address or password would take every empty sign-in.
  if (email.empty() || password.empty()) return http::SeeOther("/register?error=required_fields");
  if (name.size() > forms::kUserNameLimit || email.size() > forms::kEmailLimit) {
    return http::SeeOther("/register?error=too_long");
  }
  if (password != form.Get("password_confirm")) {
    return http::SeeOther("/register?error=password_mismatch");
  }
  User user;
  user.Name = name;
  user.Email = email;
  auto hash = HashPassword(password);
  if (!hash) return http::SeeOther("/register?error=server");
  user.PasswordHash = std::move(*hash);
  // The unique index on email decides between two registrations at once.
  if (!db::InsertUser(db_, user)) return http::SeeOther("/register?error=email_exists");
  // The account stays even when the cookie cannot be written.
  return signIn(store_, req, user, "/register?error=session");
}

http::Response AuthHandler::Logout(const http::Request& req) {
  http::Response res = http::SeeOther("/login");
  ClearSession(store_, req, res);
  return res;
}

}  // namespace talerwerk
