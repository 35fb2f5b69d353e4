#include <string>

#include "database/account.h"
#include "database/records.h"
#include "handlers/handler.h"
#include "handlers/page_messages.h"
#include "handlers/text_limits.h"
#include "models/password.h"
#include "session/guard.h"
#include "views/profile_page.h"

namespace talerwerk {
namespace {

// bcrypt reads at most this many bytes; a longer password would match any
// password with the same first 72 bytes.
constexpr size_t kPasswordLimit = 72;

}  // namespace

http::Response Handler::ShowProfile(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());
  // A session whose user row is gone signs in afresh.
  auto user = db::FindUser(*DB, *user_id);
  if (!user) return http::SeeOther("/login?error=required");
  return http::HtmlBody(views::ProfilePage({
      .user_name = session::SessionUserName(Store, req),
      .name = user->Name,
      .email = user->Email,
      .messages = PageMessages(req),
  }));
}

http::Response Handler::UpdateProfile(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());

  const http::Fields& form = req.Form();
  const std::string name(form.Get("name"));
  const std::string email(form.Get("email"));
  if (name.empty() || email.empty()) return http::SeeOther("/profile?error=required_fields");
  if (name.size() > forms::kUserNameLimit || email.size() > forms::kEmailLimit) {
    return http::SeeOther("/profile?error=too_long");
  }
  auto user = db::FindUser(*DB, *user_id);
  if (!user) return http::SeeOther("/profile?error=update_failed");
  // A new address asks for the password, so an open session alone cannot
  // hand the account to another address.
  if (email != user->Email && !CheckPassword(form.Get("current_password"), user->PasswordHash)) {
    return http::SeeOther("/profile?error=wrong_password");
  }
  // Another account's address in any ASCII case is taken: sign-in finds
  // addresses without regard to case.
  auto variants = db::FindUsersByEmailFolded(*DB, email);
  if (!variants) return http::SeeOther("/profile?error=update_failed");
  for (const User& other : *variants) {
    if (other.ID != *user_id) return http::SeeOther("/profile?error=email_exists");
  }
  // The unique index decides between two users taking one address at once;
  // a refused write is told apart afterwards.
  if (!db::UpdateUserProfile(*DB, *user_id, name, email)) {
    auto holder = db::FindUserByEmail(*DB, email);
    if (holder && holder->ID != *user_id) return http::SeeOther("/profile?error=email_exists");
    return http::SeeOther("/profile?error=update_failed");
  }
  session::Session& s = Store.Get(req);
  s.Values["user_name"] = name;
  s.Values["user_email"] = email;
  http::Response res = http::SeeOther("/profile?success=profile_updated");
  // The row is written either way; a cookie that cannot be written only
  // leaves the old name in the navigation bar until the next sign-in.
  (void)Store.Save(res, s);
  return res;
}

http::Response Handler::ChangePassword(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());

  const http::Fields& form = req.Form();
  const std::string_view current = form.Get("current_password");
  const std::string_view password = form.Get("password");
  if (current.empty() || password.empty() || form.Get("password_confirm").empty()) {
    return http::SeeOther("/profile?error=required_fields");
  }
  if (!LongEnoughPassword(password)) return http::SeeOther("/profile?error=password_too_short");
  // Then the current password: without it, nothing more about the new one is told.
  auto user = db::FindUser(*DB, *user_id);
  if (!user) return http::SeeOther("/profile?error=update_failed");
  if (!CheckPassword(current, user->PasswordHash)) {
    return http::SeeOther("/profile?error=wrong_password");
  }
  if (password != form.Get("password_confirm")) {
    return http::SeeOther("/profile?error=password_mismatch");
  }
  if (password.size() > kPasswordLimit) return http::SeeOther("/profile?error=password_too_long");
  if (password.find('\0') != std::string_view::npos) {
    return http::SeeOther("/profile?error=password_invalid");
  }
  auto hash = HashPassword(password);
  if (!hash || !db::UpdateUserPassword(*DB, *user_id, *hash)) {
    return http::SeeOther("/profile?error=update_failed");
  }
  return http::SeeOther("/profile?success=password_changed");
}

}  // namespace talerwerk
