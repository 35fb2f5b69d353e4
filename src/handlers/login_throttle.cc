#include "handlers/login_throttle.h"

#include <vector>

#include "database/login_failures.h"
#include "models/text.h"

namespace talerwerk {
namespace {

// Case variants of one address are one key: the sign-in finds the account
// without regard to ASCII case.
std::string addressKey(std::string_view email) {
  return "e:" + AsciiLowered(CutUtf8(email, LoginThrottle::kMaxEmailBytes));
}
std::string clientKey(std::string_view client) {
  return "c:" + std::string(CutUtf8(client, 64));
}
std::string deviceKey(std::string_view device) {
  return "d:" + std::string(CutUtf8(device, 64));
}

// A known device is counted by its cookie alone; a stranger by the address
// and by the client address.
std::vector<std::string> keysOf(const LoginThrottle::Attempt& attempt) {
  if (!attempt.device.empty()) return {deviceKey(attempt.device)};
  return {addressKey(attempt.email), clientKey(attempt.client)};
}

int64_t unixSeconds(LoginThrottle::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

constexpr int64_t kWindowSeconds =
    std::chrono::duration_cast<std::chrono::seconds>(LoginThrottle::kWindow).count();

}  // namespace

db::Result<bool> LoginThrottle::Allows(const Attempt& attempt, Clock::time_point now) {
  // A failure counts while it is less than the window old.
  const int64_t since = unixSeconds(now) - kWindowSeconds;
  return db_.Read([&](db::ReadTxn& tx) -> db::Result<bool> {
    for (const std::string& key : keysOf(attempt)) {
      auto failures = db::CountLoginFailures(tx, key, since);
      if (!failures) return std::unexpected(failures.error());
      if (*failures >= static_cast<int64_t>(kMaxFailures)) return false;
    }
    return true;
  });
}

void LoginThrottle::RecordFailure(const Attempt& attempt, Clock::time_point now) {
  const int64_t at = unixSeconds(now);
  const std::vector<std::string> keys = keysOf(attempt);
  (void)db_.Write(
      [&](db::WriteTxn& tx) { return db::AddLoginFailure(tx, keys, at, at - kWindowSeconds); });
}

void LoginThrottle::Forget(const Attempt& attempt) {
  // A known device clears its own count only: the strangers' failures for
  // the address stay counted against strangers.
  const std::string key =
      attempt.device.empty() ? addressKey(attempt.email) : deviceKey(attempt.device);
  (void)db_.Write([&](db::WriteTxn& tx) { return db::ForgetLoginFailures(tx, key); });
}

}  // namespace talerwerk
