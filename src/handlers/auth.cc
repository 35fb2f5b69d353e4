#include <chrono>
#include <string>

#include "database/records.h"
#include "database/two_factor.h"
#include "handlers/auth.h"
#include "handlers/second_factor.h"
#include "handlers/session_cookie.h"
#include "handlers/text_limits.h"
#include "handlers/typed_values.h"
#include "models/password.h"
#include "session/known_device.h"
#include "views/auth_pages.h"

namespace talerwerk {
namespace {

// Between a correct password and the second factor: a signed cookie naming
// the user (and "Angemeldet bleiben"), valid for five minutes from its signing.
constexpr std::string_view kPendingCookie = "login-pending";
constexpr int64_t kPendingSeconds = 300;

int64_t nowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Pending {
  uint64_t user_id = 0;
  bool remember = false;
};

// What the request's pending cookie holds, while it is valid.
std::optional<Pending> pendingSignIn(const session::Store& store, const http::Request& req) {
  const session::Session& s = store.Get(req, kPendingCookie);
  const auto it = s.Values.find("user_id");
  if (it == s.Values.end() || s.SignedAt == 0) return std::nullopt;
  const auto* id = std::get_if<uint64_t>(&it->second);
  const int64_t age = nowUnix() - s.SignedAt;
  if (id == nullptr || age < 0 || age > kPendingSeconds) return std::nullopt;
  const auto remember = s.Values.find("remember_me");
  return Pending{*id, remember != s.Values.end() &&
                          std::get_if<uint64_t>(&remember->second) != nullptr &&
                          std::get<uint64_t>(remember->second) == 1};
}

http::Response startSecondStep(const session::Store& store, const User& user, bool remember) {
  session::Session s = store.Fresh(kPendingCookie);
  s.Values["user_id"] = user.ID;
  s.Values["remember_me"] = uint64_t{remember ? 1u : 0u};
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
                            {.name = {}, .email = typed.email}, registration_open_);
  });
}

http::Response AuthHandler::ShowRegister(const http::Request& req) {
  return FormPageWithTypedValues(store_, req, [&](const TypedValues& typed) {
    return views::RegisterPage(views::RegisterErrorText(req.Query().Get("error")),
                               {typed.name, typed.email}, registration_open_);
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
  const auto allowed = throttle_.Allows(attempt, now);
  if (!allowed) return http::SeeOther("/login?error=unavailable");
  if (!*allowed) return backToForm(store_, "/login?error=throttled", typed);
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
  const bool remember = form.Find("remember_me").has_value();
  auto two_factor = db_.Read([&](db::ReadTxn& tx) { return db::FindTwoFactor(tx, user->ID); });
  if (!two_factor) return http::SeeOther("/login?error=unavailable");
  // The failures stay counted until the second factor is through too, so a
  // known password does not reset the count of guessed codes.
  if (*two_factor && (*two_factor)->Enabled) return startSecondStep(store_, *user, remember);
  throttle_.Forget(attempt);
  return SignIn(store_, req, *user, remember, "/login?error=session");
}

http::Response AuthHandler::ShowTotpLogin(const http::Request& req) {
  if (!pendingSignIn(store_, req)) return http::SeeOther("/login?error=expired");
  return http::HtmlBody(views::TotpLoginPage(views::TotpLoginErrorText(req.Query().Get("error"))));
}

http::Response AuthHandler::TotpLogin(const http::Request& req) {
  const auto pending = pendingSignIn(store_, req);
  if (!pending) return http::SeeOther("/login?error=expired");
  auto user = db_.Read([&](db::ReadTxn& tx) { return db::FindUser(tx, pending->user_id); });
  if (!user) {
    return http::SeeOther(user.error().IsNotFound() ? "/login?error=expired"
                                                    : "/login?error=unavailable");
  }
  // A wrong code counts as a failed sign-in of the account, the client and
  // the device, as a wrong password does.
  const auto now = LoginThrottle::Clock::now();
  const std::string device = session::KnownDeviceKey(store_, req, user->Email);
  const LoginThrottle::Attempt attempt{user->Email, req.client_address, device};
  const auto allowed = throttle_.Allows(attempt, now);
  if (!allowed) return http::SeeOther("/login?error=unavailable");
  if (!*allowed) return http::SeeOther("/login?error=throttled");
  if (!CheckSecondFactor(db_, two_factor_box_, user->ID, req.Form().Get("code"),
                         Recovery::Allowed)) {
    throttle_.RecordFailure(attempt, now);
    return http::SeeOther("/login/totp?error=invalid_code");
  }
  throttle_.Forget(attempt);
  http::Response res = SignIn(store_, req, *user, pending->remember, "/login?error=session");
  dropPendingCookie(store_, res);
  return res;
}

http::Response AuthHandler::Register(const http::Request& req) {
  // Closed sign-ups read nothing and write nothing.
  if (!registration_open_) return http::SeeOther("/register?error=closed");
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
  if (email.find('\0') != std::string_view::npos) {
    return backToForm(store_, "/register?error=invalid_email", typed);
  }
  if (!LongEnoughPassword(password)) {
    return backToForm(store_, "/register?error=password_too_short", typed);
  }
  // Refused before any work, not as a failure of the hasher ("server").
  if (const auto problem = NewPasswordProblem(password); problem) {
    return backToForm(store_,
                      *problem == PasswordProblem::TooLong ? "/register?error=password_too_long"
                                                           : "/register?error=password_invalid",
                      typed);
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
  return SignIn(store_, req, user, false, "/register?error=session");
}

http::Response AuthHandler::Logout(const http::Request& req) {
  http::Response res = http::SeeOther("/login");
  ClearSession(store_, req, res);
  return res;
}

}  // namespace talerwerk
