#include "handlers/login_throttle.h"

#include <iterator>

namespace talerwerk {
namespace {

// Bounds the memory a flood of distinct addresses can take; past it the
// expired entries go, and when none has expired, all of them.
constexpr std::size_t kMaxKeys = 100000;

std::string addressKey(std::string_view email) {
  return "e:" + std::string(email);
}
std::string clientKey(std::string_view client) {
  return "c:" + std::string(client);
}

void dropExpired(std::deque<LoginThrottle::Clock::time_point>& times,
                 LoginThrottle::Clock::time_point now) {
  while (!times.empty() && now - times.front() >= LoginThrottle::kWindow) times.pop_front();
}

}  // namespace

bool LoginThrottle::full(const std::string& key, Clock::time_point now) {
  const auto found = failures_.find(key);
  if (found == failures_.end()) return false;
  dropExpired(found->second, now);
  return found->second.size() >= kMaxFailures;
}

void LoginThrottle::add(std::string key, Clock::time_point now) {
  if (failures_.size() >= kMaxKeys && !failures_.contains(key)) {
    std::erase_if(failures_, [now](const auto& entry) {
      return entry.second.empty() || now - entry.second.back() >= kWindow;
    });
    if (failures_.size() >= kMaxKeys) failures_.clear();
  }
  Failures& times = failures_[std::move(key)];
  dropExpired(times, now);
  times.push_back(now);
  while (times.size() > kMaxFailures) times.pop_front();
}

bool LoginThrottle::Allows(std::string_view email, std::string_view client, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  return !full(addressKey(email), now) && !full(clientKey(client), now);
}

void LoginThrottle::RecordFailure(std::string_view email, std::string_view client,
                                  Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  add(addressKey(email), now);
  add(clientKey(client), now);
}

void LoginThrottle::Forget(std::string_view email) {
  const std::lock_guard lock(mutex_);
  failures_.erase(addressKey(email));
}

}  // namespace talerwerk
