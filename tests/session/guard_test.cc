#include "session/guard.h"

#include "session/value_codec.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace talerwerk::session {
namespace {

class GuardTest : public ::testing::Test {
 protected:
  Store store_{"guard-key"};

  http::Request RequestWith(const Values& values) {
    auto value = store_.Encode(kCookieName, values, std::time(nullptr));
    EXPECT_TRUE(value.has_value());
    http::Request req;
    req.headers.emplace_back("Cookie", "user-session=" + value.value_or(""));
    return req;
  }

  static void ExpectRedirect(const std::expected<uint64_t, http::Response>& result) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, 303);
    const std::string* location = result.error().FindHeader("Location");
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(*location, "/login?error=required");
  }

  static void ExpectJson401(const std::expected<uint64_t, http::Response>& result) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, 401);
    const std::string* type = result.error().FindHeader("Content-Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(*type, "application/json; charset=utf-8");
    EXPECT_EQ(result.error().body, R"({"error":"Nicht angemeldet"})");
  }
};

TEST_F(GuardTest, SignedInGivesTheUserId) {
  const http::Request req =
      RequestWith({{"user_id", uint64_t{42}}, {"user_name", std::string("Anna")}});
  EXPECT_EQ(Guard(store_, req, GuardForm::Redirect), 42u);
  EXPECT_EQ(Guard(store_, req, GuardForm::Json), 42u);
  EXPECT_EQ(SessionUserName(store_, req), "Anna");
}

TEST_F(GuardTest, NotSignedInAnswersByForm) {
  const Values not_signed_in[] = {
      {},
      {{"user_id", std::string("42")}},  // text, not an unsigned integer
      {{"user_id", std::monostate{}}, {"user_name", std::monostate{}}},  // after logout
      {{"user_name", std::string("Anna")}},
  };
  for (const Values& values : not_signed_in) {
    ExpectRedirect(Guard(store_, RequestWith(values), GuardForm::Redirect));
    ExpectJson401(Guard(store_, RequestWith(values), GuardForm::Json));
  }
  http::Request no_cookie;
  ExpectRedirect(Guard(store_, no_cookie, GuardForm::Redirect));
  ExpectJson401(Guard(store_, no_cookie, GuardForm::Json));

  http::Request other_key;
  other_key.headers.emplace_back(
      "Cookie", "user-session=" + *Store("other").Encode(kCookieName, {{"user_id", uint64_t{1}}},
                                                         std::time(nullptr)));
  ExpectRedirect(Guard(store_, other_key, GuardForm::Redirect));
}

TEST_F(GuardTest, UserNameOnlyAsText) {
  EXPECT_EQ(SessionUserName(store_, RequestWith({{"user_id", uint64_t{1}}})), "");
  EXPECT_EQ(SessionUserName(store_, RequestWith({{"user_name", uint64_t{5}}})), "");
  EXPECT_EQ(SessionUserName(store_, RequestWith({{"user_name", std::monostate{}}})), "");
}

TEST(JsonErrorTest, EscapesTheMessage) {
  const http::Response res = JsonError(404, "Nicht \"gefunden\" <b>");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, R"({"error":"Nicht \"gefunden\" \u003cb\u003e"})");
}

}  // namespace
}  // namespace talerwerk::session
