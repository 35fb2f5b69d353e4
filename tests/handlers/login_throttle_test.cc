// Failed sign-ins: the eleventh within ten minutes is refused, for the
// address or for the client, and nobody else is touched.

#include "handlers/login_throttle.h"

#include <gtest/gtest.h>

namespace talerwerk {
namespace {

using namespace std::chrono_literals;
const LoginThrottle::Clock::time_point kStart{1h};

TEST(LoginThrottleTest, TenFailuresOfOneAddressBlockItFromAnyClientForTenMinutes) {
  LoginThrottle throttle;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(throttle.Allows("a@x", "client-" + std::to_string(i), kStart + i * 1s));
    throttle.RecordFailure("a@x", "client-" + std::to_string(i), kStart + i * 1s);
  }
  EXPECT_FALSE(throttle.Allows("a@x", "fresh-client", kStart + 10s));
  EXPECT_TRUE(throttle.Allows("b@x", "fresh-client", kStart + 10s));
  // The first failure leaves the window ten minutes after it happened.
  EXPECT_FALSE(throttle.Allows("a@x", "fresh-client", kStart + 10min - 1s));
  EXPECT_TRUE(throttle.Allows("a@x", "fresh-client", kStart + 10min));
}

TEST(LoginThrottleTest, TenFailuresOfOneClientBlockItForEveryAddress) {
  LoginThrottle throttle;
  for (int i = 0; i < 10; ++i) throttle.RecordFailure(std::to_string(i) + "@x", "10.0.0.1", kStart);
  EXPECT_FALSE(throttle.Allows("new@x", "10.0.0.1", kStart + 1s));
  EXPECT_TRUE(throttle.Allows("new@x", "10.0.0.2", kStart + 1s));
}

TEST(LoginThrottleTest, ASuccessClearsTheAddressButNotTheClient) {
  LoginThrottle throttle;
  for (int i = 0; i < 10; ++i) throttle.RecordFailure("a@x", "10.0.0.1", kStart);
  throttle.Forget("a@x");
  EXPECT_TRUE(throttle.Allows("a@x", "10.0.0.2", kStart));
  EXPECT_FALSE(throttle.Allows("a@x", "10.0.0.1", kStart));
}

}  // namespace
}  // namespace talerwerk
