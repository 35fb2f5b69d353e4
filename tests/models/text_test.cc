#include "models/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace talerwerk {
namespace {

TEST(Text, CaseFoldingTouchesOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-LENGTH", true},
      {"", "", true},
      {"abc", "abcd", false},
      // '[' is 'Z' + 1 and '{' is 'z' + 1: not a letter pair.
      {"[", "{", false},
      {"@", "`", false},
      // Bytes of "Ä" and "ä" differ beyond ASCII and stay as they are.
      {"\xC3\x84", "\xC3\xA4", false},
      {"\xC3\x84", "\xC3\x84", true},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_EQ(AsciiLowered("TRUE Ä [Z]"), "true \xC3\x84 [z]");
  EXPECT_TRUE(StartsWithIgnoreCase("INTEGER NOT NULL", "integer"));
  EXPECT_FALSE(StartsWithIgnoreCase("INT", "integer"));
}

TEST(Text, TrimSpaceTakesSpacesAndTabsOnly) {
  EXPECT_EQ(TrimSpace(" \t a b \t "), "a b");
  EXPECT_EQ(TrimSpace(" \t "), "");
  EXPECT_EQ(TrimSpace("\na\r"), "\na\r");
}

TEST(Text, TokenCharacters) {
  EXPECT_TRUE(IsToken("Set-Cookie"));
  EXPECT_TRUE(IsToken("!#$%&'*+-.^_`|~09azAZ"));
  for (const std::string_view bad :
       {"", "a b", "a:b", "a=b", "a;b", "a\"b", "a,b", "a/b", "(a)", "a\tb", "a\x7f", "\xC3\xA4"}) {
    EXPECT_FALSE(IsToken(bad)) << bad;
  }
}

// The encoder the decoder is held against, written out from the table of
// the UTF-8 definition.
std::string encode(char32_t c) {
  std::string out;
  const auto put = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(Text, EveryScalarValueRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string bytes = encode(c);
    ASSERT_EQ(Utf8SequenceLength(bytes + "x"), bytes.size()) << static_cast<uint32_t>(c);
    ASSERT_EQ(static_cast<uint32_t>(Utf8CodePoint(bytes)), static_cast<uint32_t>(c));
    // Cut short, the sequence is no sequence.
    if (bytes.size() > 1) {
      ASSERT_EQ(Utf8SequenceLength(bytes.substr(0, bytes.size() - 1)), 0u);
    }
  }
}

TEST(Text, IllFormedSequencesHaveNoLength) {
  for (const std::string_view bad : {
           "",
           "\x80",      // continuation byte first
           "\xC0\x80",  // overlong NUL
           "\xC1\xBF",  // overlong
           "\xC2"
           "A",                 // missing continuation
           "\xE0\x9F\xBF",      // overlong three-byte form
           "\xED\xA0\x80",      // surrogate U+D800
           "\xED\xBF\xBF",      // surrogate U+DFFF
           "\xF0\x8F\xBF\xBF",  // overlong four-byte form
           "\xF4\x90\x80\x80",  // past U+10FFFF
           "\xF5\x80\x80\x80", "\xFF",
           "\xE2\x82",  // "€" cut short
       }) {
    EXPECT_EQ(Utf8SequenceLength(bad), 0u) << testing::PrintToString(std::string(bad));
  }
}

TEST(Text, CutUtf8KeepsWholeSequences) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string cut;
  };
  const std::vector<Case> cases = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"a\xC3\xA4", 2, "a"},  // "ä" would be split
      {"a\xC3\xA4", 3, "a\xC3\xA4"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},  // "€€"
      {"\xF0\x9F\x98\x80x", 3, ""},                     // an emoji cut before its start
      {"\x80\x80\x80\x80\x80\x80", 3, "\x80\x80\x80"},  // not UTF-8: cut on bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutUtf8(c.text, c.limit), c.cut) << testing::PrintToString(c.text) << " " << c.limit;
  }
  EXPECT_EQ(CutUtf8(std::string(600, 'x')).size(), kStoredTextLimit);
}

}  // namespace
}  // namespace talerwerk
