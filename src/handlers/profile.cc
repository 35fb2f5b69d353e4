#include <string>
#include <vector>

#include <fmt/format.h>

#include "database/account.h"
#include "database/records.h"
#include "database/sessions.h"
#include "database/two_factor.h"
#include "handlers/form_values.h"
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

// "21.12.2026 06:05" in the server's zone.
std::string lastUseText(const Time& t) {
  const CivilTime c = t.InLocal().Civil();
  return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}", c.day, c.month, c.year, c.hour, c.minute);
}

}  // namespace

http::Response Handler::ShowProfile(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());
  // A session whose user row is gone signs in afresh.
  auto user = db::FindUser(*DB, *user_id);
  if (!user) return http::SeeOther("/login?error=required");
  auto sessions = db::ListSessions(*DB, *user_id);
  auto two_factor = db::FindTwoFactor(*DB, *user_id);
  if (!sessions || !two_factor)
    return http::PlainText(500, "Die Seite konnte nicht geladen werden.");
  const uint64_t current = session::SignedInSession(Store, req)->session_id;
  std::vector<views::DeviceRow> devices;
  for (const db::SessionRecord& r : *sessions) {
    devices.push_back(
        {r.ID, r.UserAgent, r.ClientAddress, lastUseText(r.LastUsedAt), r.ID == current});
  }
  return http::HtmlBody(views::ProfilePage({
      .user_name = session::SessionUserName(Store, req),
      .name = user->Name,
      .email = user->Email,
      .devices = std::move(devices),
      .two_factor_on = *two_factor && (*two_factor)->Enabled,
      .messages = PageMessages(req),
  }));
}

http::Response Handler::EndSession(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());
  const auto id = forms::ParsePathId(req.Param("id"));
  // The current session ends by "Abmelden" in the menu, not here.
  if (!id || *id == session::SignedInSession(Store, req)->session_id) {
    return http::SeeOther("/profile?error=not_found");
  }
  auto ended = db::DeleteOwnedSession(*DB, *user_id, *id);
  if (!ended) return http::SeeOther("/profile?error=update_failed");
  if (*ended == 0) return http::SeeOther("/profile?error=not_found");
  return http::SeeOther("/profile?success=session_ended");
}

http::Response Handler::EndOtherSessions(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());
  const uint64_t current = session::SignedInSession(Store, req)->session_id;
  if (!db::DeleteOtherSessions(*DB, *user_id, current)) {
    return http::SeeOther("/profile?error=update_failed");
  }
  return http::SeeOther("/profile?success=sessions_ended");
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
  // The unique index decides between two users taking one address at once;
  // a refused write is told apart afterwards. Exact bytes: "A@x" and "a@x"
  // are two addresses, as at registration and sign-in.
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
  // leaves the old name in the navigation bar until the next sign-in. Save
  // keeps the cookie's signing time, so this never makes it live longer.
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
  // The current password first: without it, nothing about the new one is told.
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
  // A password changed because a device was lost signs that device out.
  const uint64_t this_session = session::SignedInSession(Store, req)->session_id;
  auto hash = HashPassword(password);
  if (!hash || !db::UpdateUserPassword(*DB, *user_id, *hash, this_session)) {
    return http::SeeOther("/profile?error=update_failed");
  }
  return http::SeeOther("/profile?success=password_changed");
}

}  // namespace talerwerk
