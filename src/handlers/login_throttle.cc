#include "handlers/login_throttle.h"

#include "models/text.h"

namespace talerwerk {
namespace {

using Clock = LoginThrottle::Clock;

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

}  // namespace

bool LoginThrottle::full(const std::string& key, Clock::time_point now) {
  const auto found = failures_.find(key);
  if (found == failures_.end()) return false;
  Failures& f = found->second;
  while (f.count > 0 && now - f.at[f.first] >= kWindow) {
    f.first = (f.first + 1) % kMaxFailures;
    --f.count;
  }
  return f.count >= kMaxFailures;
}

// The least recently failed entry that locks nothing out, searched among the
// oldest few; only when they all lock out, the oldest of all. A flood of
// single failures so cannot push a live lockout out.
void LoginThrottle::evictOne(Clock::time_point now) {
  constexpr std::size_t kSearched = 64;
  auto victim = by_age_.begin();
  std::size_t looked = 0;
  for (auto it = by_age_.begin(); it != by_age_.end() && looked < kSearched; ++it, ++looked) {
    if (!full(*it, now)) {
      victim = it;
      break;
    }
  }
  failures_.erase(*victim);
  by_age_.erase(victim);
}

void LoginThrottle::add(const std::string& key, Clock::time_point now) {
  auto found = failures_.find(key);
  if (found == failures_.end()) {
    if (failures_.size() >= kMaxKeys) evictOne(now);
    by_age_.push_back(key);
    found = failures_.emplace(key, Failures{}).first;
    found->second.age = std::prev(by_age_.end());
  } else {
    by_age_.splice(by_age_.end(), by_age_, found->second.age);
  }
  full(key, now);  // drops the expired ones
  Failures& f = found->second;
  if (f.count == kMaxFailures) {  // the ring is full: the oldest makes room
    f.first = (f.first + 1) % kMaxFailures;
    --f.count;
  }
  f.at[(f.first + f.count) % kMaxFailures] = now;
  ++f.count;
}

bool LoginThrottle::Allows(const Attempt& attempt, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  if (!attempt.device.empty()) return !full(deviceKey(attempt.device), now);
  return !full(addressKey(attempt.email), now) && !full(clientKey(attempt.client), now);
}

void LoginThrottle::RecordFailure(const Attempt& attempt, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  if (!attempt.device.empty()) return add(deviceKey(attempt.device), now);
  add(addressKey(attempt.email), now);
  add(clientKey(attempt.client), now);
}

void LoginThrottle::Forget(const Attempt& attempt) {
  const std::lock_guard lock(mutex_);
  // A known device clears its own count only: the strangers' failures for
  // the address stay counted against strangers.
  const std::string key =
      attempt.device.empty() ? addressKey(attempt.email) : deviceKey(attempt.device);
  const auto found = failures_.find(key);
  if (found == failures_.end()) return;
  by_age_.erase(found->second.age);
  failures_.erase(found);
}

std::size_t LoginThrottle::KeyCount() {
  const std::lock_guard lock(mutex_);
  return failures_.size();
}

}  // namespace talerwerk
