#pragma once
// The profile page: name and e-mail, the password change, the signed-in
// devices and the second factor.

#include <cstdint>
#include <string>
#include <vector>

#include "views/message_box.h"

namespace talerwerk::views {

// One signed-in browser of the user.
struct DeviceRow {
  uint64_t id = 0;         // the session record's id, for its "Abmelden" button
  std::string user_agent;  // as stored
  std::string address;
  std::string last_use;  // "DD.MM.YYYY HH:MM"
  bool current = false;  // the browser showing the page
};

struct ProfilePageData {
  std::string user_name;  // for the navigation bar
  std::string name;       // the user row's, filled into the form
  std::string email;
  std::vector<DeviceRow> devices;
  bool two_factor_on = false;
  MessageQuery messages;
};

// The whole document.
std::string ProfilePage(const ProfilePageData& data);

}  // namespace talerwerk::views
