#pragma once
// Setting up the second factor: the secret with its QR code and the code
// field, then the recovery codes, shown once.

#include <string>
#include <vector>

#include "views/message_box.h"

namespace talerwerk::views {

struct TotpSetupData {
  std::string user_name;    // for the navigation bar
  std::string secret;       // base32, as typed into an app
  std::string otpauth_uri;  // what the QR code holds
  MessageQuery messages;
};

std::string TotpSetupPage(const TotpSetupData& data);
// "Wiederherstellungscodes - Talerwerk": the codes and "Weiter".
std::string RecoveryCodesPage(std::string_view user_name, const std::vector<std::string>& codes);

}  // namespace talerwerk::views
