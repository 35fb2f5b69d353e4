#pragma once
// Failed sign-ins counted per e-mail address and per client address: after
// 10 failures within 10 minutes on either, further attempts are refused
// without a bcrypt round until the oldest failure leaves the window. Other
// addresses and clients are not slowed at all.

#include <chrono>
#include <cstddef>
#include <deque>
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

  // False when the address or the client has used up its failures.
  bool Allows(std::string_view email, std::string_view client, Clock::time_point now);
  void RecordFailure(std::string_view email, std::string_view client, Clock::time_point now);
  // A successful sign-in clears the address; the client keeps its count.
  void Forget(std::string_view email);

 private:
  using Failures = std::deque<Clock::time_point>;
  bool full(const std::string& key, Clock::time_point now);
  void add(std::string key, Clock::time_point now);

  std::mutex mutex_;
  std::unordered_map<std::string, Failures> failures_;
};

}  // namespace talerwerk
