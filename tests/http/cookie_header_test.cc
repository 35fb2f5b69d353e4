/*
 * Runs ParseCookieHeader over a table of Cookie header values and compares the collected fields,
 * in order, with the expected pairs.
 */
#include "http/cookie_header.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talerwerk::http {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ParseCookieHeader, KnownAnswers) {
  // A pair is split at its first '=', so "tok=a=b==" keeps "a=b==" as its value; quotes around a
  // whole value are dropped.
  const std::vector<std::pair<std::string, Pairs>> cases = {
      {"", {}},
      {"user-session=abc", {{"user-session", "abc"}}},
      {"a=b; c=d;e=f", {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
      {"  a=b ;  ; c=\"quoted value\"", {{"a", "b"}, {"c", "quoted value"}}},
      {"empty=; x=1", {{"empty", ""}, {"x", "1"}}},
      {"tok=a=b==", {{"tok", "a=b=="}}},
      {"\"\"=x; q=\"\"", {{"q", ""}}},
      // Pairs no browser sends for our cookies are skipped, the rest kept.
      {"novalue; =x; bad name=1; ok=2", {{"ok", "2"}}},
      {"half=\"open; back=a\\b; ok=3", {{"ok", "3"}}},
      {"ctl=a\x01z; ok=4", {{"ok", "4"}}},
  };
  for (const auto& [header, expected] : cases) {
    // A fresh Fields per header keeps one case's cookies out of the next.
    Fields cookies;
    ParseCookieHeader(header, cookies);
    EXPECT_EQ(cookies.Entries(), expected) << header;
  }
}

}  // namespace
}  // namespace talerwerk::http
