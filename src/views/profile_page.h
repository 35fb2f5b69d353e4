#pragma once
// The profile page: name and e-mail, and the password change.

#include <string>

#include "views/message_box.h"

namespace talerwerk::views {

struct ProfilePageData {
  std::string user_name;  // for the navigation bar
  std::string name;       // the user row's, filled into the form
  std::string email;
  MessageQuery messages;
};

// The whole document.
std::string ProfilePage(const ProfilePageData& data);

}  // namespace talerwerk::views
