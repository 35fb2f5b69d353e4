#pragma once
// Setting up and turning off the second factor (TOTP) from the profile.

#include "database/database.h"
#include "http/request.h"
#include "http/response.h"
#include "session/guard.h"
#include "session/secret_box.h"

namespace talerwerk {

class TwoFactorHandler {
 public:
  // `box` seals the secrets kept in the database.
  TwoFactorHandler(db::Database& db, const session::SecretBox& box) : db_(db), box_(box) {}

  // A new pending secret with its QR code, and the code field.
  http::Response ShowTotpSetup(const http::Request& req, const session::SignedIn& user);
  // A correct code for the pending secret turns it on: the recovery codes, once.
  http::Response EnableTotp(const http::Request& req, const session::SignedIn& user);
  // The password and a current code turn it off.
  http::Response DisableTotp(const http::Request& req, const session::SignedIn& user);

 private:
  db::Database& db_;
  const session::SecretBox& box_;
};

}  // namespace talerwerk
