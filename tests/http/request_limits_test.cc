// What the server decides from a request's head: the multipart boundary,
// the origin of a state-changing request, the client behind a trusted proxy,
// and the budget of upload bytes.
#include "http/request_limits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/forwarded.h"
#include "http/upload_budget.h"

namespace talerwerk::http {
namespace {

// Only a multipart type can have an unusable boundary, namely one that is missing, empty or too
// long. Other types and an absent header need none and give false.
TEST(RequestLimits, MultipartBoundaryFromTheHead) {
  // The two sides of the limit: 70 characters pass and 71 do not. Quotes around the value are not
  // counted, so the quoted b70 passes as well.
  const std::string b70(70, 'b'), b71(71, 'b');
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false},
      {"application/x-www-form-urlencoded", false},
      {"multipart/form-data; boundary=" + b70, false},
      {"multipart/form-data; boundary=\"" + b70 + "\"", false},
      {"multipart/form-data; boundary=" + b71, true},
      {"multipart/form-data; boundary=", true},
      {"multipart/form-data", true},
  };
  for (const auto& [type, unusable] : cases) {
    EXPECT_EQ(HasUnusableMultipartBoundary(type), unusable) << type.value_or("(none)");
  }
}

// The Host header here names no port, so the request's scheme supplies it: 80 for http, 443 for
// https. An origin with ":443" therefore matches an https request, while ":8080" is cross-site for
// http although the host is the same.
TEST(RequestLimits, CrossSiteComparesSchemeHostAndPort) {
  struct Case {
    const char* scheme;
    const char* origin;
    bool cross;
  };
  const std::vector<Case> cases = {
      {"http", "http://finanzen.example", false},
      {"http", "https://finanzen.example", true},
      {"https", "https://finanzen.example", false},
      {"https", "https://finanzen.example:443", false},
      {"https", "http://finanzen.example", true},
      {"http", "http://finanzen.example:80", false},
      {"http", "http://finanzen.example:8080", true},
      {"http", "http://evil.example", true},
  };
  for (const Case& c : cases) {
    Request req;
    req.method = "POST";
    req.scheme = c.scheme;
    req.headers = {{"Host", "finanzen.example"}, {"Origin", c.origin}};
    EXPECT_EQ(IsCrossSiteRequest(req), c.cross) << c.scheme << " " << c.origin;
  }
}

TEST(Forwarded, OnlyATrustedPeerNamesTheClient) {
  const std::vector<std::string> trusted = {"127.0.0.1", "::1"};
  struct Case {
    const char* peer;
    // Here nullopt stands for a header that was not sent.
    std::optional<std::string_view> forwarded_for, proto;
    const char* address;
    const char* scheme;
  };
  // Addresses come out in one spelling: trimmed, in lower case, and an IPv4 address mapped into
  // IPv6 as plain IPv4.
  const std::vector<Case> cases = {
      {"10.0.0.5", "1.2.3.4", "https", "10.0.0.5", "http"},  // not a proxy: ignored
      {"127.0.0.1", std::nullopt, std::nullopt, "127.0.0.1", "http"},
      {"127.0.0.1", "1.2.3.4", "https", "1.2.3.4", "https"},
      {"127.0.0.1", "6.6.6.6, 1.2.3.4", "http", "1.2.3.4", "http"},  // the right-most counts
      {"127.0.0.1", "1.2.3.4, 127.0.0.1", std::nullopt, "1.2.3.4", "http"},
      {"::1", " 2001:DB8::1 ", "HTTPS", "2001:db8::1", "https"},
      {"127.0.0.1", "::ffff:1.2.3.4", std::nullopt, "1.2.3.4", "http"},
      {"127.0.0.1", "1.2.3.4, not-an-address", std::nullopt, "127.0.0.1", "http"},
  };
  for (const Case& c : cases) {
    const ClientOrigin origin = ResolveClient(c.peer, c.forwarded_for, c.proto, trusted);
    EXPECT_EQ(origin.address, c.address) << c.peer << " " << c.forwarded_for.value_or("-");
    EXPECT_EQ(origin.scheme, c.scheme) << c.peer << " " << c.proto.value_or("-");
  }
}

TEST(UploadBudget, ReservationsHoldTheirBytesUntilReleased) {
  // Declared before the reservations and so destroyed after them, since releasing one changes the
  // budget's count.
  UploadBudget budget(100);
  auto a = budget.TryReserve(60);
  ASSERT_TRUE(a.has_value());
  // 60 + 41 would be 101. The refusal takes nothing, so the 40 below still fit and fill the budget
  // exactly.
  EXPECT_FALSE(budget.TryReserve(41).has_value());
  auto b = budget.TryReserve(40);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(budget.Used(), 100u);
  a->Release();
  EXPECT_EQ(budget.Used(), 40u);
  { auto moved = std::move(*b); }
  // The bytes of b passed to moved, whose destructor gave them back at the end of the block.
  EXPECT_EQ(budget.Used(), 0u);
  // More than the whole budget is refused even when nothing is reserved.
  EXPECT_FALSE(budget.TryReserve(101).has_value());
}

}  // namespace
}  // namespace talerwerk::http
