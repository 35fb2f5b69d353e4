#include <string>
#include <vector>

#include <fmt/format.h>

#include "database/account.h"
#include "database/records.h"
#include "database/sessions.h"
#include "database/two_factor.h"
#include "handlers/form_values.h"
#include "handlers/page_messages.h"
#include "handlers/profile.h"
#include "handlers/text_limits.h"
#include "models/password.h"
#include "views/profile_page.h"

namespace talerwerk {
namespace {

// bcrypt reads at most this many bytes; a longer password would match any
// password with the same first 72 bytes.

// "21.12.2026 06:05" in the server's zone.
std::string lastUseText(const Time& t) {
  const CivilTime c = t.InLocal().Civil();
  return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}", c.day, c.month, c.year, c.hour, c.minute);
}

struct ProfileRows {
  User user;
  std::vector<db::SessionRecord> sessions;
  bool two_factor_on = false;
};

}  // namespace

http::Response ProfileHandler::ShowProfile(const http::Request& req,
                                           const session::SignedIn& signed_in) {
  const uint64_t user_id = signed_in.UserID;
  auto rows = db_.Read([&](db::ReadTxn& tx) -> db::Result<ProfileRows> {
    auto user = db::FindUser(tx, user_id);
    if (!user) return std::unexpected(user.error());
    auto sessions = db::ListSessions(tx, user_id);
    if (!sessions) return std::unexpected(sessions.error());
    auto two_factor = db::FindTwoFactor(tx, user_id);
    if (!two_factor) return std::unexpected(two_factor.error());
    return ProfileRows{std::move(*user), std::move(*sessions),
                       *two_factor && (*two_factor)->Enabled};
  });
  // A session whose user row is gone signs in afresh.
  if (!rows) return http::SeeOther("/login?error=required");
  std::vector<views::DeviceRow> devices;
  for (const db::SessionRecord& r : rows->sessions) {
    devices.push_back({r.ID, r.UserAgent, r.ClientAddress, lastUseText(r.LastUsedAt),
                       r.ID == signed_in.SessionID});
  }
  return http::HtmlBody(views::ProfilePage({
      .user_name = signed_in.UserName,
      .name = rows->user.Name,
      .email = rows->user.Email,
      .devices = std::move(devices),
      .two_factor_on = rows->two_factor_on,
      .messages = PageMessages(req),
  }));
}

http::Response ProfileHandler::EndSession(const http::Request& req,
                                          const session::SignedIn& signed_in) {
  const auto id = forms::ParsePathId(req.Param("id"));
  // The current session ends by "Abmelden" in the menu, not here.
  if (!id || *id == signed_in.SessionID) return http::SeeOther("/profile?error=not_found");
  auto ended = db_.Write(
      [&](db::WriteTxn& tx) { return db::DeleteOwnedSession(tx, signed_in.UserID, *id); });
  if (!ended) return http::SeeOther("/profile?error=update_failed");
  if (*ended == 0) return http::SeeOther("/profile?error=not_found");
  return http::SeeOther("/profile?success=session_ended");
}

http::Response ProfileHandler::EndOtherSessions(const http::Request&,
                                                const session::SignedIn& signed_in) {
  if (!db_.Write([&](db::WriteTxn& tx) {
        return db::DeleteOtherSessions(tx, signed_in.UserID, signed_in.SessionID);
      })) {
    return http::SeeOther("/profile?error=update_failed");
  }
  return http::SeeOther("/profile?success=sessions_ended");
}

http::Response ProfileHandler::UpdateProfile(const http::Request& req,
                                             const session::SignedIn& user) {
  const http::Fields& form = req.Form();
  const std::string name(form.Get("name"));
  const std::string email(form.Get("email"));
  if (name.empty() || email.empty()) return http::SeeOther("/profile?error=required_fields");
  if (name.size() > forms::kUserNameLimit || email.size() > forms::kEmailLimit) {
    return http::SeeOther("/profile?error=too_long");
  }
  // A NUL would end the address wherever it is read as a C string (mail).
  if (email.find('\0') != std::string::npos) return http::SeeOther("/profile?error=invalid_email");
  std::optional<db::Result<std::vector<User>>> variants;
  auto row = db_.Read([&](db::ReadTxn& tx) {
    variants = db::FindUsersByEmailFolded(tx, email);
    return db::FindUser(tx, user.UserID);
  });
  if (!row) return http::SeeOther("/profile?error=update_failed");
  // A new address asks for the password, so an open session alone cannot
  // hand the account to another address.
  if (email != row->Email && !CheckPassword(form.Get("current_password"), row->PasswordHash)) {
    return http::SeeOther("/profile?error=wrong_password");
  }
  // Another account's address in any ASCII case is taken: sign-in finds
  // addresses without regard to case.
  if (!variants || !*variants) return http::SeeOther("/profile?error=update_failed");
  for (const User& other : **variants) {
    if (other.ID != user.UserID) return http::SeeOther("/profile?error=email_exists");
  }
  // The unique index decides between two users taking one address at once.
  if (auto written = db_.Write(
          [&](db::WriteTxn& tx) { return db::UpdateUserProfile(tx, user.UserID, name, email); });
      !written) {
    return http::SeeOther(written.error().IsConflict() ? "/profile?error=email_exists"
                                                       : "/profile?error=update_failed");
  }
  session::Session& s = store_.Get(req);
  s.Values["user_name"] = name;
  s.Values["user_email"] = email;
  http::Response res = http::SeeOther("/profile?success=profile_updated");
  // The row is written either way; a cookie that cannot be written only
  // leaves the old name in the navigation bar until the next sign-in. Save
  // keeps the cookie's signing time, so this never makes it live longer.
  (void)store_.Save(res, s);
  return res;
}

http::Response ProfileHandler::ChangePassword(const http::Request& req,
                                              const session::SignedIn& signed_in) {
  const uint64_t user_id = signed_in.UserID;
  const http::Fields& form = req.Form();
  const std::string_view current = form.Get("current_password");
  const std::string_view password = form.Get("password");
  if (current.empty() || password.empty() || form.Get("password_confirm").empty()) {
    return http::SeeOther("/profile?error=required_fields");
  }
  if (!LongEnoughPassword(password)) return http::SeeOther("/profile?error=password_too_short");
  // Then the current password: without it, nothing more about the new one is told.
  auto user = db_.Read([&](db::ReadTxn& tx) { return db::FindUser(tx, user_id); });
  if (!user) return http::SeeOther("/profile?error=update_failed");
  if (!CheckPassword(current, user->PasswordHash)) {
    return http::SeeOther("/profile?error=wrong_password");
  }
  if (password != form.Get("password_confirm")) {
    return http::SeeOther("/profile?error=password_mismatch");
  }
  if (password.size() > kMaxPasswordBytes) {
    return http::SeeOther("/profile?error=password_too_long");
  }
  if (password.find('\0') != std::string_view::npos) {
    return http::SeeOther("/profile?error=password_invalid");
  }
  // A password changed because a device was lost signs that device out: every
  // other session ends with the change, in the same write.
  auto hash = HashPassword(password);
  if (!hash || !db_.Write([&](db::WriteTxn& tx) {
        return db::UpdateUserPassword(tx, user_id, *hash, signed_in.SessionID);
      })) {
    return http::SeeOther("/profile?error=update_failed");
  }
  return http::SeeOther("/profile?success=password_changed");
}

}  // namespace talerwerk
