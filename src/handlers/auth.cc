#include <chrono>
#include <string>

#include "database/records.h"
#include "database/two_factor.h"
#include "handlers/handler.h"
#include "handlers/second_factor.h"
#include "handlers/session_cookie.h"
#include "handlers/text_limits.h"
#include "models/password.h"
#include "views/auth_pages.h"

namespace talerwerk {
namespace {

// Between a correct password and the second factor: a signed cookie naming
// the user, valid for five minutes from its signing.
constexpr std::string_view kPendingCookie = "login-pending";
constexpr int64_t kPendingSeconds = 300;

int64_t nowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The user the request's pending cookie names, while it is valid.
std::optional<uint64_t> pendingUser(const session::Store& store, const http::Request& req) {
  const session::Session& s = store.Get(req, kPendingCookie);
  const auto it = s.Values.find("user_id");
  if (it == s.Values.end() || s.SignedAt == 0) return std::nullopt;
  const auto* id = std::get_if<uint64_t>(&it->second);
  const int64_t age = nowUnix() - s.SignedAt;
  if (id == nullptr || age < 0 || age > kPendingSeconds) return std::nullopt;
  return *id;
}

http::Response startSecondStep(const session::Store& store, const User& user, bool remember_me) {
  session::Session s = store.Fresh(kPendingCookie);
  s.Values["user_id"] = user.ID;
  s.Values["remember_me"] = uint64_t{remember_me ? 1u : 0u};
  s.Options.MaxAge = kPendingSeconds;
  http::Response res = http::SeeOther("/login/totp");
  if (!store.Save(res, s)) return http::SeeOther("/login?error=session");
  return res;
}

void dropPendingCookie(const session::Store& store, http::Response& res) {
  session::Session s = store.Fresh(kPendingCookie);
  s.Options.MaxAge = -1;
  (void)store.Save(res, s);
}

}  // namespace

// The session is not looked at: a signed-in user gets the forms as well.
http::Response Handler::ShowLogin(const http::Request& req) {
  return http::HtmlBody(views::LoginPage(views::LoginErrorText(req.Query().Get("error")),
                                         views::LoginSuccessText(req.Query().Get("success")),
                                         RegistrationOpen));
}

http::Response Handler::ShowRegister(const http::Request& req) {
  return http::HtmlBody(
      views::RegisterPage(views::RegisterErrorText(req.Query().Get("error")), RegistrationOpen));
}

http::Response Handler::Login(const http::Request& req) {
  const http::Fields& form = req.Form();
  const std::string_view email = form.Get("email"), password = form.Get("password");
  // Checked before any hashing, so a guessing client costs nothing once
  // throttled and slows nobody else.
  const auto now = LoginThrottle::Clock::now();
  if (!Throttle.Allows(email, req.client_address, now)) {
    return http::SeeOther("/login?error=throttled");
  }
  // Exact bytes: no trimming, no case folding. An unknown address spends the
  // same bcrypt time and gets the same code as a wrong password.
  auto user = db::FindUserByEmail(*DB, email);
  const bool matches =
      user ? CheckPassword(password, user->PasswordHash) : (SpendPasswordCheck(password), false);
  if (!matches) {
    Throttle.RecordFailure(email, req.client_address, now);
    return http::SeeOther("/login?error=invalid");
  }
  auto two_factor = db::FindTwoFactor(*DB, user->ID);
  if (!two_factor) return http::SeeOther("/login?error=session");
  // The address keeps its failures until the second factor is through too,
  // so a known password does not reset the count of guessed codes.
  if (*two_factor && (*two_factor)->Enabled) {
    return startSecondStep(Store, *user, form.Find("remember_me").has_value());
  }
  Throttle.Forget(email);
  return SignIn(Store, req, *user, {"/", "/login?error=session"});
}

http::Response Handler::ShowTotpLogin(const http::Request& req) {
  if (!pendingUser(Store, req)) return http::SeeOther("/login?error=expired");
  return http::HtmlBody(views::TotpLoginPage(views::TotpLoginErrorText(req.Query().Get("error"))));
}

http::Response Handler::TotpLogin(const http::Request& req) {
  const auto user_id = pendingUser(Store, req);
  if (!user_id) return http::SeeOther("/login?error=expired");
  auto user = db::FindUser(*DB, *user_id);
  if (!user) return http::SeeOther("/login?error=expired");
  const auto now = LoginThrottle::Clock::now();
  if (!Throttle.Allows(user->Email, req.client_address, now)) {
    return http::SeeOther("/login?error=throttled");
  }
  if (!CheckSecondFactor(*DB, TwoFactorBox, user->ID, req.Form().Get("code"), Recovery::Allowed)) {
    Throttle.RecordFailure(user->Email, req.client_address, now);
    return http::SeeOther("/login/totp?error=invalid_code");
  }
  Throttle.Forget(user->Email);
  http::Response res = SignIn(Store, req, *user, {"/", "/login?error=session"});
  dropPendingCookie(Store, res);
  return res;
}

http::Response Handler::Register(const http::Request& req) {
  // Closed sign-ups read nothing and write nothing.
  if (!RegistrationOpen) return http::SeeOther("/register?error=closed");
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
  if (!db::InsertUser(*DB, user)) return http::SeeOther("/register?error=email_exists");
  // The account stays even when the cookie cannot be written.
  return SignIn(Store, req, user, {"/", "/register?error=session"});
}

http::Response Handler::Logout(const http::Request& req) {
  http::Response res = http::SeeOther("/login");
  ClearSession(Store, req, res);
  return res;
}

}  // namespace talerwerk
