// Failed sign-ins: the eleventh within ten minutes is refused, for the
// address or for the client, and nobody else is touched; a known device is
// never locked out by others; memory stays bounded and live lockouts stay.

#include "handlers/login_throttle.h"

#include <gtest/gtest.h>

#include <string>

namespace talerwerk {
namespace {

using namespace std::chrono_literals;
using Attempt = LoginThrottle::Attempt;
const LoginThrottle::Clock::time_point kStart{1h};

TEST(LoginThrottleTest, TenFailuresOfOneAddressBlockItFromAnyClientForTenMinutes) {
  LoginThrottle throttle;
  for (int i = 0; i < 10; ++i) {
    const std::string client = "client-" + std::to_string(i);
    ASSERT_TRUE(throttle.Allows({"a@x", client}, kStart + i * 1s));
    throttle.RecordFailure({"a@x", client}, kStart + i * 1s);
  }
  EXPECT_FALSE(throttle.Allows({"a@x", "fresh-client"}, kStart + 10s));
  EXPECT_TRUE(throttle.Allows({"b@x", "fresh-client"}, kStart + 10s));
  // The first failure leaves the window ten minutes after it happened.
  EXPECT_FALSE(throttle.Allows({"a@x", "fresh-client"}, kStart + 10min - 1s));
  EXPECT_TRUE(throttle.Allows({"a@x", "fresh-client"}, kStart + 10min));
}

TEST(LoginThrottleTest, TenFailuresOfOneClientBlockItForEveryAddress) {
  LoginThrottle throttle;
  for (int i = 0; i < 10; ++i)
    throttle.RecordFailure({std::to_string(i) + "@x", "10.0.0.1"}, kStart);
  EXPECT_FALSE(throttle.Allows({"new@x", "10.0.0.1"}, kStart + 1s));
  EXPECT_TRUE(throttle.Allows({"new@x", "10.0.0.2"}, kStart + 1s));
}

TEST(LoginThrottleTest, ASuccessClearsTheAddressButNotTheClient) {
  LoginThrottle throttle;
  for (int i = 0; i < 10; ++i) throttle.RecordFailure({"a@x", "10.0.0.1"}, kStart);
  throttle.Forget({"a@x", "10.0.0.1"});
  EXPECT_TRUE(throttle.Allows({"a@x", "10.0.0.2"}, kStart));
  EXPECT_FALSE(throttle.Allows({"a@x", "10.0.0.1"}, kStart));
}

TEST(LoginThrottleTest, AKnownDeviceIsCountedByItselfAlone) {
  LoginThrottle throttle;
  // A stranger locks the address and the shared client address out...
  for (int i = 0; i < 10; ++i) throttle.RecordFailure({"a@x", "proxy"}, kStart);
  ASSERT_FALSE(throttle.Allows({"a@x", "proxy"}, kStart));
  // ...which the owner's browser does not feel.
  EXPECT_TRUE(throttle.Allows({"a@x", "proxy", "device-1"}, kStart));
  // Its own failures lock only the device, never the address for others.
  for (int i = 0; i < 10; ++i) throttle.RecordFailure({"b@x", "10.0.0.9", "device-2"}, kStart);
  EXPECT_FALSE(throttle.Allows({"b@x", "10.0.0.9", "device-2"}, kStart));
  EXPECT_TRUE(throttle.Allows({"b@x", "10.0.0.9"}, kStart));
  EXPECT_TRUE(throttle.Allows({"b@x", "10.0.0.8", "device-3"}, kStart));
}

TEST(LoginThrottleTest, AFullTableEvictsTheOldestAndKeepsLiveLockouts) {
  LoginThrottle throttle;
  for (int i = 0; i < 10; ++i) throttle.RecordFailure({"victim@x", "attacker"}, kStart);
  // A flood of one failure each for fresh addresses and clients.
  for (std::size_t i = 0; i < LoginThrottle::kMaxKeys; ++i) {
    const std::string n = std::to_string(i);
    throttle.RecordFailure({n + std::string(1000, 'x'), "c" + n}, kStart + 1s);
  }
  EXPECT_LE(throttle.KeyCount(), LoginThrottle::kMaxKeys);
  EXPECT_FALSE(throttle.Allows({"victim@x", "elsewhere"}, kStart + 2s));
  // Long addresses are cut to 254 bytes before they are counted: one key.
  const std::string long_address(300, 'a');
  for (int i = 0; i < 10; ++i) {
    throttle.RecordFailure({long_address + std::to_string(i), "c" + std::to_string(i)}, kStart);
  }
  EXPECT_FALSE(throttle.Allows({long_address, "fresh"}, kStart));
}

}  // namespace
}  // namespace talerwerk
