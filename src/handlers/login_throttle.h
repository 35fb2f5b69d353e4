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
// Memory is bounded: keys are at most 254 bytes of address (the longest
// address mail allows) and at most kMaxKeys of them are kept; past that the
// entry whose last failure is oldest goes, passing over those that lock out,
// so live lockouts stay.

#include <array>
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace talerwerk {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxFailures = 10;
  static constexpr auto kWindow = std::chrono::minutes(10);
  static constexpr std::size_t kMaxKeys = 20000;
  static constexpr std::size_t kMaxEmailBytes = 254;

  // `device`: the key of a valid known-device cookie for this e-mail
  // address (see KnownDeviceKey), empty when the client shows none.
  struct Attempt {
    std::string_view email;
    std::string_view client;
    std::string_view device = {};
  };

  // False when a counter the attempt goes by has used up its failures.
  bool Allows(const Attempt& attempt, Clock::time_point now);
  void RecordFailure(const Attempt& attempt, Clock::time_point now);
  // A successful sign-in clears the counter it went by (the address, or the
  // known device); the client keeps its count.
  void Forget(const Attempt& attempt);

  std::size_t KeyCount();

 private:
  struct Failures {
    std::array<Clock::time_point, kMaxFailures> at{};  // a ring, the oldest at `first`
    std::size_t first = 0, count = 0;
    std::list<std::string>::iterator age;  // its place in `by_age_`
  };
  bool full(const std::string& key, Clock::time_point now);
  void add(const std::string& key, Clock::time_point now);
  void evictOne(Clock::time_point now);

  std::mutex mutex_;
  std::unordered_map<std::string, Failures> failures_;
  std::list<std::string> by_age_;  // keys, the least recently failed first
};

}  // namespace talerwerk
