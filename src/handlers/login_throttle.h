#pragma once
// Failed sign-ins counted per e-mail address, per client address and per
// known device: after 10 failures within 10 minutes on one of them, further
// attempts through it are refused without a bcrypt round until the oldest
// failure leaves the window.
//
// A client that shows a valid known-device cookie for the address it signs
// in with (given after each successful sign-in, session/known_device.h) is
// counted by that cookie alone: a lockout of the address or of its network
// address, which anyone can cause, never blocks it. Failures through such a
// cookie count against the cookie only, so its holder cannot lock the
// address for others either.
//
// The failures live in the database (database/login_failures.h), so every
// server process counts the same ones and a restart forgets none; a failure
// leaves the table with the next failure after its window. Keys are at most
// 254 bytes of address (the longest address mail allows), 64 of client or
// device.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "database/database.h"

namespace talerwerk {

class LoginThrottle {
 public:
  // The wall clock: every process on the database counts on the same one.
  using Clock = std::chrono::system_clock;
  static constexpr std::size_t kMaxFailures = 10;
  static constexpr auto kWindow = std::chrono::minutes(10);
  static constexpr std::size_t kMaxEmailBytes = 254;

  explicit LoginThrottle(db::Database& db) : db_(db) {}

  // `device`: the key of a valid known-device cookie for this e-mail
  // address (see KnownDeviceKey), empty when the client shows none.
  struct Attempt {
    std::string_view email;
    std::string_view client;
    std::string_view device = {};
  };

  // False when a counter the attempt goes by has used up its failures; the
  // database's failure when it cannot say.
  db::Result<bool> Allows(const Attempt& attempt, Clock::time_point now);
  // A failure that cannot be stored is in the statement log; the sign-in
  // it belongs to fails anyway.
  void RecordFailure(const Attempt& attempt, Clock::time_point now);
  // A successful sign-in clears the counter it went by (the address, or the
  // known device); the client keeps its count.
  void Forget(const Attempt& attempt);

 private:
  db::Database& db_;
};

}  // namespace talerwerk
