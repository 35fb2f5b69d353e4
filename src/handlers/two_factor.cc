#include <ctime>
#include <string>
#include <vector>

#include "database/records.h"
#include "database/two_factor.h"
#include "handlers/handler.h"
#include "handlers/page_messages.h"
#include "handlers/second_factor.h"
#include "http/urlencoded.h"
#include "models/password.h"
#include "session/guard.h"
#include "session/tokens.h"
#include "session/totp.h"
#include "views/two_factor_pages.h"

namespace talerwerk {
namespace {

constexpr size_t kSecretBytes = 20;  // 160 bits, as RFC 4226 recommends
constexpr int kRecoveryCodes = 10;

std::string otpauthUri(std::string_view email, std::string_view secret_base32) {
  return "otpauth://totp/Talerwerk:" + http::PercentEncodeComponent(email) +
         "?secret=" + std::string(secret_base32) + "&issuer=Talerwerk";
}

bool isOn(const db::Result<std::optional<db::TwoFactor>>& stored) {
  return stored && *stored && (*stored)->Enabled;
}

}  // namespace

http::Response Handler::ShowTotpSetup(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());
  auto user = db::FindUser(*DB, *user_id);
  if (!user) return http::SeeOther("/login?error=required");
  auto stored = db::FindTwoFactor(*DB, *user_id);
  if (!stored) return http::SeeOther("/profile?error=update_failed");
  if (isOn(stored)) return http::SeeOther("/profile");
  // After a mistyped code the secret the app already holds stays; any other
  // visit begins with a new one.
  std::optional<std::string> secret;
  if (req.Query().Get("error") == "invalid_code" && *stored) {
    secret = TwoFactorBox.Open((*stored)->PendingSecret);
  }
  if (!secret) {
    secret = session::RandomBytes(kSecretBytes);
    auto sealed = secret ? TwoFactorBox.Seal(*secret) : std::nullopt;
    if (!sealed || !db::SetPendingSecret(*DB, *user_id, *sealed)) {
      return http::SeeOther("/profile?error=update_failed");
    }
  }
  const std::string base32 = session::Base32Encode(*secret);
  http::Response res = http::HtmlBody(views::TotpSetupPage({
      .user_name = session::SessionUserName(Store, req),
      .secret = base32,
      .otpauth_uri = otpauthUri(user->Email, base32),
      .messages = PageMessages(req),
  }));
  res.SetHeader("Cache-Control", "no-store");
  return res;
}

http::Response Handler::EnableTotp(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());
  auto stored = db::FindTwoFactor(*DB, *user_id);
  if (!stored) return http::SeeOther("/profile?error=update_failed");
  if (isOn(stored)) return http::SeeOther("/profile");
  // Only the secret kept on the server counts; the form carries none.
  const std::string sealed = *stored ? (*stored)->PendingSecret : std::string();
  const auto secret = TwoFactorBox.Open(sealed);
  const auto step =
      secret ? session::MatchingTotpStep(*secret, req.Form().Get("code"), std::time(nullptr))
             : std::nullopt;
  if (!step) return http::SeeOther("/profile/totp?error=invalid_code");

  std::vector<std::string> codes, hashes;
  for (int i = 0; i < kRecoveryCodes; ++i) {
    auto code = session::NewRecoveryCode();
    if (!code) return http::SeeOther("/profile?error=update_failed");
    hashes.push_back(session::Sha256Hex(session::NormalRecoveryCode(*code)));
    codes.push_back(std::move(*code));
  }
  // The code just typed counts as used: it cannot sign in a second time.
  auto enabled = db::EnableTwoFactor(*DB, *user_id, sealed, *step, hashes);
  if (!enabled) {
    if (enabled.error().not_found) return http::SeeOther("/profile/totp?error=invalid_code");
    return http::SeeOther("/profile?error=update_failed");
  }
  http::Response res =
      http::HtmlBody(views::RecoveryCodesPage(session::SessionUserName(Store, req), codes));
  // Shown once: no cache keeps the codes.
  res.SetHeader("Cache-Control", "no-store");
  return res;
}

http::Response Handler::DisableTotp(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());
  auto user = db::FindUser(*DB, *user_id);
  if (!user || !CheckPassword(req.Form().Get("password"), user->PasswordHash)) {
    return http::SeeOther("/profile?error=wrong_password");
  }
  if (!CheckSecondFactor(*DB, TwoFactorBox, *user_id, req.Form().Get("code"),
                         Recovery::NotAllowed)) {
    return http::SeeOther("/profile?error=invalid_code");
  }
  if (!db::DisableTwoFactor(*DB, *user_id)) return http::SeeOther("/profile?error=update_failed");
  return http::SeeOther("/profile?success=totp_disabled");
}

}  // namespace talerwerk
