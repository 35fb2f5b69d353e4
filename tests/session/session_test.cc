/*
 * Checks the signed session cookie from its wire form up to the Set-Cookie header. Encode turns
 * values into a Base64url text of time, values and MAC; Decode takes it back if the MAC, the age
 * and the length hold. Get reads a request's cookie through these checks and keeps the session
 * with the request, and Save writes a session out as a header. Encode and Decode take the time as
 * an argument, so their tests use the fixed kNow, while tests of Get and Save have to work with
 * the real clock.
 */
#include "session/session.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "http/http_date.h"
#include "session/base64url.h"
#include "session/value_codec.h"

namespace talerwerk::session {
namespace {

constexpr int64_t kNow = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
constexpr int64_t kDay = 86400;

const Values kSignedIn = {{"user_id", uint64_t{42}}, {"user_name", std::string("Anna")}};

http::Request withCookies(std::string header) {
  http::Request req;
  req.method = "GET";
  req.path = "/";
  req.headers.emplace_back("Cookie", std::move(header));
  return req;
}

// The framing a cookie value is documented to have, built independently of
// Store::Encode, so a change of the wire form shows here.
std::string frame(std::string_view key, std::string_view name, int64_t time,
                  std::string_view serialized) {
  const std::string t = std::to_string(time);
  const std::string values = Base64UrlEncode(serialized);
  // The cookie name goes into the signed message but not into the returned text, so a value signed
  // for one cookie fails under another. The MAC covers the values in their encoded form.
  const std::string message = std::string(name) + "|" + t + "|" + values;
  // HMAC with SHA-256 writes 32 bytes, which become 43 Base64url characters.
  unsigned char mac[32];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length);
  // The bar can separate the parts because neither decimal digits nor the Base64url alphabet
  // contain it.
  return Base64UrlEncode(t + "|" + values + "|" +
                         Base64UrlEncode(std::string_view(reinterpret_cast<char*>(mac), length)));
}

class StoreTest : public ::testing::Test {
 protected:
  Store store_{"test-signing-key"};

  std::string Encode(const Values& values, int64_t at = kNow) {
    auto value = store_.Encode(kCookieName, values, at);
    // The streamed value.error() is evaluated only when the check fails, so it is not read while
    // there is a value. The empty string returned after a failure is one that Decode refuses.
    EXPECT_TRUE(value.has_value()) << value.error();
    return value.value_or("");
  }
};

TEST(FormatSetCookieTest, KnownAnswers) {
  Attributes attrs;
  EXPECT_EQ(FormatSetCookie("user-session", "abc", attrs, kNow),
            "user-session=abc; Path=/; Expires=Tue, 21 Nov 2023 22:13:20 GMT; Max-Age=604800; "
            "HttpOnly; SameSite=Lax");
  // A negative MaxAge deletes the cookie: Max-Age=0 and a date one second after the epoch,
  // whatever the current time is.
  attrs.MaxAge = -1;
  EXPECT_EQ(FormatSetCookie("user-session", "abc", attrs, kNow),
            "user-session=abc; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=0; "
            "HttpOnly; SameSite=Lax");
}

TEST_F(StoreTest, KnownFramingIsAcceptedAndRoundTrips) {
  const std::string value =
      frame("test-signing-key", kCookieName, kNow, SerializeValues(kSignedIn));
  // Comparing with the independently framed text catches a change that Encode and Decode make
  // together, which a round trip alone would let pass.
  EXPECT_EQ(Encode(kSignedIn), value);
  EXPECT_EQ(store_.Decode(kCookieName, value, kNow), kSignedIn);
  // Only the URL-safe alphabet: the header needs no quoting.
  EXPECT_EQ(
      value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);

  // Bars, semicolons, quotes and line breaks would clash with the framing or the header if they
  // were not encoded first.
  const Values odd = {{"gone", std::monostate{}}, {"user_name", std::string("a|b;c=\"d\"\n")}};
  EXPECT_EQ(store_.Decode(kCookieName, Encode(odd), kNow), odd);
  EXPECT_EQ(store_.Decode(kCookieName, Encode({}), kNow), Values{});
}

TEST_F(StoreTest, AnyChangedCharacterIsRefused) {
  const std::string value = Encode(kSignedIn);
  const std::string alphabet = "AZaz09-_Bb";
  // The last character matters too. The inner text here has 10 + 1 + 42 + 1 + 43 = 97 bytes, which
  // leaves four unused bits at the end; a change in those bits alone decodes to the same bytes
  // unless the decoder insists on the canonical text.
  for (size_t i = 0; i < value.size(); ++i) {
    for (char replacement : alphabet) {
      // Putting in the same character would leave the value valid.
      if (replacement == value[i]) continue;
      std::string tampered = value;
      tampered[i] = replacement;
      EXPECT_FALSE(store_.Decode(kCookieName, tampered, kNow).has_value())
          << "position " << i << " → " << replacement;
    }
  }
  EXPECT_FALSE(store_.Decode(kCookieName, value.substr(0, value.size() - 1), kNow).has_value());
  EXPECT_FALSE(store_.Decode(kCookieName, value + "A", kNow).has_value());
  EXPECT_FALSE(store_.Decode(kCookieName, "", kNow).has_value());
}

TEST_F(StoreTest, ChangedValuesWithTheOldMacAreRefused) {
  // Someone who knows the framing swaps in user 1 and keeps the MAC.
  const auto inner = Base64UrlDecode(Encode(kSignedIn));
  ASSERT_TRUE(inner.has_value());
  // The MAC follows the last bar, and the signing time ends at the first one, which the second
  // forgery below relies on.
  const std::string mac = inner->substr(inner->rfind('|') + 1);
  const Values other = {{"user_id", uint64_t{1}}, {"user_name", std::string("Anna")}};
  const std::string forged = Base64UrlEncode(std::to_string(kNow) + "|" +
                                             Base64UrlEncode(SerializeValues(other)) + "|" + mac);
  EXPECT_FALSE(store_.Decode(kCookieName, forged, kNow).has_value());
  // The same with a later signing time.
  const std::string later =
      Base64UrlEncode(std::to_string(kNow + 1) + inner->substr(inner->find('|')));
  EXPECT_FALSE(store_.Decode(kCookieName, later, kNow).has_value());
}

TEST_F(StoreTest, AnotherKeyOrCookieNameIsRefused) {
  const std::string value = Encode(kSignedIn);
  EXPECT_FALSE(Store("another-key").Decode(kCookieName, value, kNow).has_value());
  // The key is right and the value unchanged; it fails because the name is part of the signed
  // message. The reverse direction follows.
  EXPECT_FALSE(store_.Decode("other-cookie", value, kNow).has_value());
  auto other_name = store_.Encode("other-cookie", kSignedIn, kNow);
  ASSERT_TRUE(other_name.has_value());
  EXPECT_FALSE(store_.Decode(kCookieName, *other_name, kNow).has_value());
}

TEST_F(StoreTest, AcceptedFromFiveMinutesAheadToThirtyDaysAgo) {
  const struct {
    // Seconds between signing and reading; negative means signed in the future. Both limits are
    // inclusive: 2592000 seconds (30 days) and -300 pass, one second beyond either fails.
    int64_t signed_ago;
    bool accepted;
  } cases[] = {
      {0, true},
      {8 * kDay, true},  // past the cookie's own 7 days: the server still takes
                         // it
      {30 * kDay, true},
      {30 * kDay + 1, false},
      {31 * kDay, false},
      {-300, true},  // clock drift of up to five minutes
      {-301, false},
      {-kDay, false},  // a signing time far ahead would never expire
  };
  for (const auto& c : cases) {
    const std::string value = Encode(kSignedIn, kNow - c.signed_ago);
    EXPECT_EQ(store_.Decode(kCookieName, value, kNow).has_value(), c.accepted) << c.signed_ago;
  }
}

TEST_F(StoreTest, LengthLimitOnWriteAndRead) {
  // Find the longest name that still encodes, then one byte more.
  size_t longest = 0;
  // With this framing a name of 2245 bytes gives a value of 4095 characters and one of 2246 bytes
  // gives 4098, the first size above 4096. Two rounds of Base64 make the size grow in steps, so
  // the limit need not be hit exactly.
  for (size_t n = 2000; n < 2500; ++n) {
    const Values v = {{"user_name", std::string(n, 'x')}};
    auto value = store_.Encode(kCookieName, v, kNow);
    if (!value) break;
    ASSERT_LE(value->size(), 4096u);
    longest = n;
  }
  // These bounds show that the loop ended at the break: had no length been refused, longest would
  // be 2499.
  ASSERT_GT(longest, 2000u);
  ASSERT_LT(longest, 2499u);
  const Values fits = {{"user_name", std::string(longest, 'x')}};
  EXPECT_TRUE(store_.Decode(kCookieName, Encode(fits), kNow).has_value());
  EXPECT_FALSE(store_.Encode(kCookieName, {{"user_name", std::string(longest + 1, 'x')}}, kNow));

  // A correctly signed value over the limit is refused when read.
  const std::string too_long = frame("test-signing-key", kCookieName, kNow,
                                     SerializeValues({{"user_name", std::string(3100, 'x')}}));
  ASSERT_GT(too_long.size(), 4096u);
  EXPECT_FALSE(store_.Decode(kCookieName, too_long, kNow).has_value());
}

TEST_F(StoreTest, GetReadsTheFirstCookieOfTheName) {
  // Get takes no time argument, so the value is signed with the real clock; one signed at kNow
  // would be too old.
  const std::string valid = Encode(kSignedIn, std::time(nullptr));
  {
    http::Request req = withCookies("other=1; user-session=" + valid + "; user-session=broken");
    const Session& s = store_.Get(req);
    EXPECT_EQ(s.Name, "user-session");
    EXPECT_EQ(s.Values, kSignedIn);
  }
  {
    // The first cookie of the name decides. A broken one gives an empty session, and Get does not
    // go on to the valid one behind it.
    http::Request req = withCookies("user-session=broken; user-session=" + valid);
    EXPECT_TRUE(store_.Get(req).Values.empty());
  }
  {
    http::Request req =
        withCookies("user-session=" + Encode(kSignedIn, std::time(nullptr) - 31 * kDay));
    EXPECT_TRUE(store_.Get(req).Values.empty());
  }
}

TEST_F(StoreTest, GetGivesOneObjectPerRequestAndName) {
  http::Request req = withCookies("user-session=" + Encode(kSignedIn, std::time(nullptr)));
  // The reference leads to the session kept for this request, so changes to values and options are
  // there at the next Get with the same name. Without that, two handlers of one request could
  // overwrite each other's changes.
  Session& first = store_.Get(req);
  first.Values["user_id"] = uint64_t{7};
  first.Options.MaxAge = -1;
  Session& again = store_.Get(req);
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(std::get<uint64_t>(again.Values["user_id"]), 7u);
  EXPECT_NE(&store_.Get(req, "other-cookie"), &first);

  // A new request starts from the store's defaults again.
  http::Request next = withCookies("user-session=" + Encode(kSignedIn, std::time(nullptr)));
  const Session& fresh = store_.Get(next);
  EXPECT_EQ(fresh.Options.MaxAge, 604800);
  EXPECT_EQ(std::get<uint64_t>(fresh.Values.at("user_id")), 42u);
}

TEST_F(StoreTest, SaveAddsOneCookieThatReadsBack) {
  http::Request req;
  // A request without a cookie still gives a usable, empty session that can be filled and saved.
  Session& s = store_.Get(req);
  EXPECT_TRUE(s.Values.empty());
  s.Values = kSignedIn;
  http::Response res;
  ASSERT_TRUE(store_.Save(res, s).has_value());
  ASSERT_EQ(res.headers.size(), 1u);
  EXPECT_EQ(res.headers[0].first, "Set-Cookie");
  const std::string& header = res.headers[0].second;

  const std::string prefix = "user-session=";
  ASSERT_TRUE(header.starts_with(prefix)) << header;
  // The signed value contains no semicolon, so the first one ends it.
  const size_t end = header.find(';');
  EXPECT_EQ(store_.Decode(kCookieName, header.substr(prefix.size(), end - prefix.size()),
                          std::time(nullptr)),
            kSignedIn);
  EXPECT_NE(header.find("; Max-Age=604800; HttpOnly; SameSite=Lax"), std::string::npos) << header;
  EXPECT_EQ(header.find("Secure"), std::string::npos);
  EXPECT_EQ(header.find("Domain"), std::string::npos);

  const size_t expires = header.find("Expires=") + 8;
  // Skips the 8 characters of "Expires=" and takes the 29 of an HTTP date such as "Tue, 21 Nov
  // 2023 22:13:20 GMT".
  const auto date = http::ParseHttpDate(header.substr(expires, 29));
  ASSERT_TRUE(date.has_value()) << header;
  // Save and this line read the clock at different moments, hence the tolerance of 5 seconds.
  EXPECT_NEAR(static_cast<double>(*date), static_cast<double>(std::time(nullptr) + 604800), 5);
}

TEST_F(StoreTest, SaveOfAnExpiredSessionAndTooLargeValues) {
  http::Request req;
  Session& s = store_.Get(req);
  s.Values["user_id"] = std::monostate{};
  s.Options.MaxAge = -1;
  http::Response res;
  ASSERT_TRUE(store_.Save(res, s).has_value());
  ASSERT_EQ(res.headers.size(), 1u);
  // Compares just the attributes, since the signed value before them changes with the clock.
  EXPECT_TRUE(res.headers[0].second.ends_with(
      "; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=0; HttpOnly; SameSite=Lax"));

  s.Values["user_name"] = std::string(5000, 'x');
  http::Response refused;
  // On failure Save leaves the response without a Set-Cookie header, so no truncated or unreadable
  // cookie goes out.
  EXPECT_FALSE(store_.Save(refused, s).has_value());
  EXPECT_TRUE(refused.headers.empty());
}

}  // namespace
}  // namespace talerwerk::session
