/*
 * Takes a user's second factor from setup to removal: a secret is stored sealed as pending, a
 * matching code turns it on and yields recovery codes, and the password with a code deletes it.
 * The handlers share nothing in memory; what links them is the user's stored two-factor row, so
 * setup has to run before enabling can match a code. Failures answer with a redirect whose query
 * names the error, and the secret and the recovery codes appear only in page bodies.
 */
#include <ctime>
#include <string>
#include <vector>

#include "database/records.h"
#include "database/two_factor.h"
#include "handlers/page_messages.h"
#include "handlers/second_factor.h"
#include "handlers/two_factor.h"
#include "http/urlencoded.h"
#include "models/password.h"
#include "session/tokens.h"
#include "session/totp.h"
#include "views/two_factor_pages.h"

namespace talerwerk {
namespace {

constexpr size_t kSecretBytes = 20;  // 160 bits, as RFC 4226 recommends
constexpr int kRecoveryCodes = 10;

// The address is percent-encoded so that a "?" or "&" in it cannot end the label or start another
// parameter. The secret goes in as it is, since Base32 uses only letters and digits here.
std::string otpauthUri(std::string_view email, std::string_view secret_base32) {
  return "otpauth://totp/Talerwerk:" + http::PercentEncodeComponent(email) +
         "?secret=" + std::string(secret_base32) + "&issuer=Talerwerk";
}

// Also false when the read failed or no row exists, so a caller that must tell a failure apart
// checks the result first, as EnableTotp does.
bool isOn(const db::Result<std::optional<db::TwoFactor>>& stored) {
  return stored && *stored && (*stored)->Enabled;
}

// Lets one read transaction return both rows together; `stored` is empty for a user without a
// two-factor row.
struct SetupRows {
  User user;
  std::optional<db::TwoFactor> stored;
};

}  // namespace

http::Response TwoFactorHandler::ShowTotpSetup(const http::Request& req,
                                               const session::SignedIn& signed_in) {
  const uint64_t user_id = signed_in.UserID;
  auto rows = db_.Read([&](db::ReadTxn& tx) -> db::Result<SetupRows> {
    auto user = db::FindUser(tx, user_id);
    if (!user) return std::unexpected(user.error());
    auto stored = db::FindTwoFactor(tx, user_id);
    if (!stored) return std::unexpected(stored.error());
    return SetupRows{std::move(*user), std::move(*stored)};
  });
  // A missing user row means the session outlived its account, so that case goes to the login page
  // rather than the profile.
  if (!rows) {
    return http::SeeOther(rows.error().IsNotFound() ? "/login?error=required"
                                                    : "/profile?error=update_failed");
  }
  if (rows->stored && rows->stored->Enabled) return http::SeeOther("/profile");
  // After a mistyped code the secret the app already holds stays; any other
  // visit begins with a new one.
  std::optional<std::string> secret;
  // Both the flag and a row are needed. If the stored secret cannot be opened, `secret` stays
  // empty and the block below makes a new one.
  if (req.Query().Get("error") == "invalid_code" && rows->stored) {
    secret = box_.Open(rows->stored->PendingSecret);
  }
  if (!secret) {
    secret = session::RandomBytes(kSecretBytes);
    auto sealed = secret ? box_.Seal(*secret) : std::nullopt;
    // Stored before the page shows it, because EnableTotp checks codes against the stored secret
    // only. If generating, sealing or writing fails, the user sees no secret that the server does
    // not hold.
    if (!sealed ||
        !db_.Write([&](db::WriteTxn& tx) { return db::SetPendingSecret(tx, user_id, *sealed); })) {
      return http::SeeOther("/profile?error=update_failed");
    }
  }
  // 20 bytes are 160 bits, and at 5 bits a character that gives exactly 32 characters, with no
  // padding.
  const std::string base32 = session::Base32Encode(*secret);
  http::Response res = http::HtmlBody(views::TotpSetupPage({
      .user_name = signed_in.UserName,
      .secret = base32,
      .otpauth_uri = otpauthUri(rows->user.Email, base32),
      .messages = PageMessages(req),
  }));
  // The page holds the secret in readable form, so no cache may keep it.
  res.SetHeader("Cache-Control", "no-store");
  return res;
}

http::Response TwoFactorHandler::EnableTotp(const http::Request& req,
                                            const session::SignedIn& signed_in) {
  const uint64_t user_id = signed_in.UserID;
  auto stored = db_.Read([&](db::ReadTxn& tx) { return db::FindTwoFactor(tx, user_id); });
  if (!stored) return http::SeeOther("/profile?error=update_failed");
  if (isOn(stored)) return http::SeeOther("/profile");
  // Only the secret kept on the server counts; the form carries none.
  const std::string sealed = *stored ? (*stored)->PendingSecret : std::string();
  const auto secret = box_.Open(sealed);
  // Yields the time step that matched rather than a yes or no, because the write below records it.
  // A secret that cannot be opened ends like a wrong code.
  const auto step =
      secret ? session::MatchingTotpStep(*secret, req.Form().Get("code"), std::time(nullptr))
             : std::nullopt;
  if (!step) return http::SeeOther("/profile/totp?error=invalid_code");

  // `codes` goes to the page and `hashes` to the database; the readable codes are not stored.
  std::vector<std::string> codes, hashes;
  for (int i = 0; i < kRecoveryCodes; ++i) {
    auto code = session::NewRecoveryCode();
    if (!code) return http::SeeOther("/profile?error=update_failed");
    // The hash covers the normalised form, so a code typed later must pass through the same
    // normalisation before it is compared.
    hashes.push_back(session::Sha256Hex(session::NormalRecoveryCode(*code)));
    codes.push_back(std::move(*code));
  }
  // The code just typed counts as used: it cannot sign in a second time.
  auto enabled = db_.Write(
      [&](db::WriteTxn& tx) { return db::EnableTwoFactor(tx, user_id, sealed, *step, hashes); });
  // The code was checked in an earlier transaction, so the row may have changed since. Not-found
  // returns to the setup page with invalid_code, which reuses a stored secret if there is one.
  if (!enabled) {
    if (enabled.error().IsNotFound()) return http::SeeOther("/profile/totp?error=invalid_code");
    return http::SeeOther("/profile?error=update_failed");
  }
  http::Response res = http::HtmlBody(views::RecoveryCodesPage(signed_in.UserName, codes));
  // Shown once: no cache keeps the codes.
  res.SetHeader("Cache-Control", "no-store");
  return res;
}

http::Response TwoFactorHandler::DisableTotp(const http::Request& req,
                                             const session::SignedIn& signed_in) {
  const uint64_t user_id = signed_in.UserID;
  auto user = db_.Read([&](db::ReadTxn& tx) { return db::FindUser(tx, user_id); });
  // A failed read gets the same answer as a wrong password, and the order of the test keeps `user`
  // from being read when it is empty.
  if (!user || !CheckPassword(req.Form().Get("password"), user->PasswordHash)) {
    return http::SeeOther("/profile?error=wrong_password");
  }
  // Reached only after the password has matched; a recovery code is not accepted in place of a
  // current one.
  if (!CheckSecondFactor(db_, box_, user_id, req.Form().Get("code"), Recovery::NotAllowed)) {
    return http::SeeOther("/profile?error=invalid_code");
  }
  if (!db_.Write([&](db::WriteTxn& tx) { return db::DeleteTwoFactor(tx, user_id); })) {
    return http::SeeOther("/profile?error=update_failed");
  }
  return http::SeeOther("/profile?success=totp_disabled");
}

}  // namespace talerwerk
