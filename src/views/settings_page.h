#pragma once
// The settings page: the two data exports and the deletion of the account.

#include <string>

#include "views/message_box.h"

namespace talerwerk::views {

struct SettingsPageData {
  std::string user_name;
  MessageQuery messages;
};

// The whole document.
std::string SettingsPage(const SettingsPageData& data);

}  // namespace talerwerk::views
