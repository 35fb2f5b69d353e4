/*
 * Checks form decoding and path escaping against tables of texts and exact results.
 * ParseUrlEncoded reads "+" as a blank and drops a pair with a broken escape, while
 * PercentDecodePath leaves both as written. PercentEncodePath is checked on its own and by
 * decoding its result back.
 */
#include "http/urlencoded.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talerwerk::http {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The expected pairs are in the order of the text, with repeated names kept.
struct FormCase {
  std::string text;
  Pairs expected;
};

// A pair is split at its first "=", so "eq=a=b" gives the value "a=b", and a name without "=" has
// an empty value. Empty stretches between "&" give no pair, and ";" does not separate.
TEST(ParseUrlEncoded, KnownAnswers) {
  const std::vector<FormCase> cases = {
      {"", {}},
      {"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
      {"name=Gro%C3%9Fe+K%C3%BCche", {{"name", "Große Küche"}}},
      {"plus=%2B&space=a%20b", {{"plus", "+"}, {"space", "a b"}}},
      {"flag&empty=&=novalue", {{"flag", ""}, {"empty", ""}, {"", "novalue"}}},
      {"&&a=1&&", {{"a", "1"}}},
      {"eq=a=b", {{"eq", "a=b"}}},
      {"semi=a;b", {{"semi", "a;b"}}},
      // A broken escape drops its pair and only that pair.
      {"a=%zz&b=2", {{"b", "2"}}},
      {"a=1&b=%4", {{"a", "1"}}},
      {"%=x&c=%", {}},
      {"amount=12%2C50", {{"amount", "12,50"}}},
      {"nul=a%00b", {{"nul", std::string("a\0b", 3)}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseUrlEncoded(c.text).Entries(), c.expected) << c.text;
  }
}

// Find tells a missing field from an empty one; Get gives an empty text for both.
TEST(ParseUrlEncoded, FindAnswersTheFirstOfARepeatedField) {
  const Fields fields = ParseUrlEncoded("type=income&type=expense");
  EXPECT_EQ(fields.Find("type"), "income");
  EXPECT_EQ(fields.Find("missing"), std::nullopt);
  EXPECT_EQ(fields.Get("missing"), "");
}

// Decoding only replaces escapes: "%2e%2e" becomes ".." and is not resolved here. A decoded zero
// byte stays in the text.
TEST(PercentDecodePath, DecodesEscapesKeepsPlusAndBrokenEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/static/js/app.js", "/static/js/app.js"},
      {"/static/%2e%2e/secret.txt", "/static/../secret.txt"},
      {"/static/..%2fsecret.txt", "/static/../secret.txt"},
      {"/a+b", "/a+b"},
      {"/a%20b", "/a b"},
      {"/a%zz", "/a%zz"},
      {"/a%", "/a%"},
      {"/a%4", "/a%4"},
      {"/%00x", std::string("/\0x", 3)},
  };
  for (const auto& [raw, decoded] : cases) EXPECT_EQ(PercentDecodePath(raw), decoded) << raw;
}

// Slashes stay, other bytes become upper-case escapes, so "ü" gives its two UTF-8 bytes. Since "%"
// itself becomes %25, decoding restores the original text.
TEST(PercentEncodePath, KeepsPathCharactersAndEscapesTheRest) {
  EXPECT_EQ(PercentEncodePath("/transactions/7"), "/transactions/7");
  EXPECT_EQ(PercentEncodePath("/a b/\r\n/ü"), "/a%20b/%0D%0A/%C3%BC");
  EXPECT_EQ(PercentEncodePath("/x?y#z%"), "/x%3Fy%23z%25");
  EXPECT_EQ(PercentDecodePath(PercentEncodePath("/ä ö/%?")), "/ä ö/%?");
}

}  // namespace
}  // namespace talerwerk::http
