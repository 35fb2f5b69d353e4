/*
 * Checks the unpadded URL-safe Base64 and the tagged text form of a session's values, where each
 * content may have just one accepted text. Known answers pin the encoders, round trips tie each
 * decoder to its encoder, and malformed texts must give std::nullopt instead of a partial result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "session/base64url.h"
#include "session/value_codec.h"

namespace talerwerk::session {
namespace {

TEST(Base64UrlTest, KnownAnswersAndUrlAlphabet) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64UrlEncode(c.bytes), c.text);
    EXPECT_EQ(Base64UrlDecode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64UrlTest, OnlyTheCanonicalTextDecodes) {
  // Zh starts with the same eight bits as Zg, the text of "f", but sets one of the leftover bits;
  // accepting it would give one content two texts. Z alone carries six bits, too few for a byte.
  for (const char* text :
       {"Zh", "Zm9=", "Zg==", "Z", "+_8", "-/8", "Zm 9v", " Zm9v", "Zm9v\n", "Zm9v=", "Zm9!"}) {
    EXPECT_EQ(Base64UrlDecode(text), std::nullopt) << text;
  }
}

TEST(ValueCodecTest, RoundTripKeepsTypesAndBytes) {
  const Values values = {
      {"user_id", uint64_t{std::numeric_limits<uint64_t>::max()}},
      {"user_name", std::string("Jürgen | 3:s\0x", 15)},
      {"zero", uint64_t{0}},
      {"empty", std::string()},
      {"gone", std::monostate{}},
      {"", std::string("empty key")},
  };
  const std::string text = SerializeValues(values);
  EXPECT_EQ(ParseValues(text), values);
  // No values at all is a valid content and must stay distinct from std::nullopt.
  EXPECT_EQ(ParseValues(SerializeValues({})), Values{});
}

TEST(ValueCodecTest, KnownForm) {
  const Values values = {{"user_id", uint64_t{42}}, {"user_name", std::string("Anna")}};
  EXPECT_EQ(SerializeValues(values), "7:user_idu42;9:user_names4:Anna");
  EXPECT_EQ(SerializeValues({{"a", std::monostate{}}}), "1:an");
}

TEST(ValueCodecTest, RefusesEveryOtherText) {
  // In 8:user_idn the eight bytes take the n into the key, so no tag is left. 18446744073709551616
  // is 2^64, one more than uint64_t holds.
  for (const char* text : {
           "7:user_idu042;",                   // leading zero
           "7:user_idu;",                      // no digits
           "7:user_idu-1;",                    // sign
           "7:user_idu18446744073709551616;",  // beyond 64 bits
           "7:user_idu42",                     // unterminated number
           "7:user_id",                        // no tag
           "7:user_idx",                       // unknown tag
           "8:user_idn",                       // key longer than the text
           "7:user_ids5:Anna",                 // text longer than the rest
           "07:user_idn",                      // leading zero in a length
           "1:bn1:an",                         // keys out of order
           "1:an1:an",                         // duplicate key
           "1:an:",                            // trailing bytes
           "x:an",
       }) {
    EXPECT_EQ(ParseValues(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace talerwerk::session
