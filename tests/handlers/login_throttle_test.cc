// Failed sign-ins: the eleventh within ten minutes is refused, for the
// address or for the client, and nobody else is touched; a known device is
// never locked out by others; the counts are the database's, so another
// connection to the same file (another server process) sees them, and
// failures past their window leave the table.

#include "handlers/login_throttle.h"

#include <gtest/gtest.h>

#include <string>

#include "../database/temp_database.h"

namespace talerwerk {
namespace {

using namespace std::chrono_literals;
const LoginThrottle::Clock::time_point kStart{std::chrono::hours(24 * 365 * 50)};

class LoginThrottleTest : public db::MigratedDatabase {
 protected:
  bool allows(LoginThrottle& throttle, const LoginThrottle::Attempt& attempt,
              LoginThrottle::Clock::time_point at) {
    const auto allowed = throttle.Allows(attempt, at);
    EXPECT_TRUE(allowed.has_value());
    return allowed.value_or(false);
  }
};

TEST_F(LoginThrottleTest, TenFailuresOfOneAddressBlockItFromAnyClientForTenMinutes) {
  LoginThrottle throttle(*db);
  for (int i = 0; i < 10; ++i) {
    const std::string client = "client-" + std::to_string(i);
    ASSERT_TRUE(allows(throttle, {"a@x", client}, kStart + i * 1s));
    throttle.RecordFailure({"a@x", client}, kStart + i * 1s);
  }
  EXPECT_FALSE(allows(throttle, {"A@X", "fresh-client"}, kStart + 10s));
  EXPECT_TRUE(allows(throttle, {"b@x", "fresh-client"}, kStart + 10s));
  // The first failure leaves the window ten minutes after it happened.
  EXPECT_FALSE(allows(throttle, {"a@x", "fresh-client"}, kStart + 10min - 1s));
  EXPECT_TRUE(allows(throttle, {"a@x", "fresh-client"}, kStart + 10min));
}

TEST_F(LoginThrottleTest, TenFailuresOfOneClientBlockItForEveryAddress) {
  LoginThrottle throttle(*db);
  for (int i = 0; i < 10; ++i)
    throttle.RecordFailure({std::to_string(i) + "@x", "10.0.0.1"}, kStart);
  EXPECT_FALSE(allows(throttle, {"new@x", "10.0.0.1"}, kStart + 1s));
  EXPECT_TRUE(allows(throttle, {"new@x", "10.0.0.2"}, kStart + 1s));
}

TEST_F(LoginThrottleTest, ASuccessClearsTheAddressButNotTheClient) {
  LoginThrottle throttle(*db);
  for (int i = 0; i < 10; ++i) throttle.RecordFailure({"a@x", "10.0.0.1"}, kStart);
  throttle.Forget({"a@x", "10.0.0.1"});
  EXPECT_TRUE(allows(throttle, {"a@x", "10.0.0.2"}, kStart));
  EXPECT_FALSE(allows(throttle, {"a@x", "10.0.0.1"}, kStart));
}

TEST_F(LoginThrottleTest, AKnownDeviceIsCountedByItselfAlone) {
  LoginThrottle throttle(*db);
  // A stranger locks the address and the shared client address out...
  for (int i = 0; i < 10; ++i) throttle.RecordFailure({"a@x", "proxy"}, kStart);
  ASSERT_FALSE(allows(throttle, {"a@x", "proxy"}, kStart));
  // ...which the owner's browser does not feel.
  EXPECT_TRUE(allows(throttle, {"a@x", "proxy", "device-1"}, kStart));
  // Its own failures lock only the device, never the address for others.
  for (int i = 0; i < 10; ++i) throttle.RecordFailure({"b@x", "10.0.0.9", "device-2"}, kStart);
  EXPECT_FALSE(allows(throttle, {"b@x", "10.0.0.9", "device-2"}, kStart));
  EXPECT_TRUE(allows(throttle, {"b@x", "10.0.0.9"}, kStart));
  EXPECT_TRUE(allows(throttle, {"b@x", "10.0.0.8", "device-3"}, kStart));
}

// Two processes on one file: the failures counted through one lock out
// through the other, and the expired ones leave the table.
TEST_F(LoginThrottleTest, CountsAreSharedThroughTheDatabaseAndExpire) {
  auto other = db::Connect(db::ConfigFor(dir.File("data.db")));
  ASSERT_TRUE(other.has_value());
  LoginThrottle here(*db), there(**other);
  // Long addresses are cut to 254 bytes before they are counted: one key.
  const std::string long_address(300, 'a');
  for (int i = 0; i < 10; ++i) {
    here.RecordFailure({long_address + std::to_string(i), "c" + std::to_string(i)}, kStart);
  }
  EXPECT_FALSE(allows(there, {long_address, "fresh"}, kStart + 1s));
  EXPECT_EQ(db::QueryText(*db, "SELECT count(*) FROM login_failures"), "20");
  there.RecordFailure({"late@x", "elsewhere"}, kStart + 10min);
  EXPECT_EQ(db::QueryText(*db, "SELECT count(*) FROM login_failures"), "2");
  EXPECT_TRUE(allows(here, {long_address, "fresh"}, kStart + 10min));
}

}  // namespace
}  // namespace talerwerk
