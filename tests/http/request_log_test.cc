// Known answers for the request log line.

#include "http/request_log.h"

#include <gtest/gtest.h>

namespace talerwerk::http {
namespace {

using namespace std::chrono_literals;

// 2025-03-14 08:26:53 UTC, 09:26:53 in Berlin (the tests run with TZ=Europe/Berlin).
const auto kTime = std::chrono::system_clock::from_time_t(1741940813);

TEST(RequestLogTest, LineHoldsTimeStatusLatencyClientMethodAndPath) {
  // 1234567ns is 1.234567ms and is rounded to three decimals; plain nanoseconds have none.
  EXPECT_EQ(FormatRequestLogLine({kTime, 200, 1234567ns, "127.0.0.1", "GET", "/path", ""}),
            "2025/03/14 09:26:53 [request] 200 |   1.235ms | 127.0.0.1 | GET \"/path\"\n");
  // A query is joined to the path with '?' and stays percent-encoded; an empty one adds no '?'.
  EXPECT_EQ(FormatRequestLogLine({kTime, 404, 850ns, "::1", "POST", "/reports", "x=1&y=%20"}),
            "2025/03/14 09:26:53 [request] 404 |     850ns | ::1 | POST \"/reports?x=1&y=%20\"\n");
}

// The nine are characters, not bytes: "µ" takes two bytes in UTF-8, so padding by byte count would
// come out one short.
TEST(RequestLogTest, LatencyTakesTheLargestUnitAndAColumnOfNine) {
  const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
      {999ns, "    999ns"},
      {12345ns, " 12.345µs"},
      {999999ns, "999.999µs"},
      {1500ms, "   1.500s"},
  };
  for (const auto& [latency, text] : cases) {
    const std::string line = FormatRequestLogLine({kTime, 200, latency, "a", "GET", "/", ""});
    // Searching with both bars also pins the padding, not just the number.
    EXPECT_NE(line.find("| " + text + " |"), std::string::npos) << line;
  }
}

TEST(RequestLogTest, DecodedControlBytesCannotForgeALine) {
  const std::string line =
      FormatRequestLogLine({kTime, 404, 1ms, "10.0.0.1", "GET", "/a\n[request] fake\"\\\x7f", ""});
  // The line feed and DEL become \x0a and \x7f; the quote and the backslash get a backslash in
  // front, so the quoted path still ends where it should.
  EXPECT_EQ(line,
            "2025/03/14 09:26:53 [request] 404 |   1.000ms | 10.0.0.1 | GET "
            "\"/a\\x0a[request] fake\\\"\\\\\\x7f\"\n");
  // The first line feed found is the last character, so the entry is a single line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

}  // namespace
}  // namespace talerwerk::http
