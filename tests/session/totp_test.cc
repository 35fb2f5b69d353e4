/*
 * Checks one-time codes, Base32 text, sealed secrets and recovery codes. The TOTP tests turn a
 * Unix time into a step with TotpStep and a step into a code with TotpCode, then let
 * MatchingTotpStep find the step again. Sealing and recovery codes differ from call to call, so
 * their tests compare round trips, lengths and differences instead of fixed output.
 */
#include "session/totp.h"

#include <gtest/gtest.h>

#include <string>

#include "session/secret_box.h"
#include "session/tokens.h"

namespace talerwerk::session {
namespace {

// RFC 6238 appendix B, the SHA-1 rows: 8 digits of the 20-byte ASCII secret.
TEST(Totp, PublishedVectors) {
  const std::string secret = "12345678901234567890";
  // The second and third times lie on either side of a step boundary: divided by 30 they give
  // steps 37037036 and 37037037. 20000000000 does not fit in 32 bits, so the time has to be an
  // int64_t.
  const struct {
    int64_t time;
    const char* code;
  } rows[] = {
      {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
      {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(TotpCode(secret, TotpStep(row.time), 8), row.code) << row.time;
    // Six digits are the last six of the eight.
    EXPECT_EQ(TotpCode(secret, TotpStep(row.time)), std::string(row.code).substr(2)) << row.time;
  }
}

TEST(Totp, OneStepOfLeewayEitherWayAndNothingElse) {
  const std::string secret = "12345678901234567890";
  const int64_t now = 1111111111;  // step 37037037
  const int64_t step = TotpStep(now);
  for (int64_t s : {step - 1, step, step + 1}) {
    // The result is the step that matched, not a bare yes, so a code from a neighbouring step must
    // report that step and not the current one.
    EXPECT_EQ(MatchingTotpStep(secret, TotpCode(secret, s), now), s);
  }
  EXPECT_FALSE(MatchingTotpStep(secret, TotpCode(secret, step - 2), now));
  EXPECT_FALSE(MatchingTotpStep(secret, TotpCode(secret, step + 2), now));
  EXPECT_FALSE(MatchingTotpStep("another secret of 20 b", TotpCode(secret, step), now));
  // Only six digits are a code.
  const std::string code = TotpCode(secret, step);
  // The code with a leading space still has six characters, so it has to fail for what it contains
  // and not for its length.
  for (const std::string& bad : {code + "0", code.substr(1), std::string(" ") + code.substr(1),
                                 std::string(), std::string("abcdef")}) {
    EXPECT_FALSE(MatchingTotpStep(secret, bad, now)) << bad;
  }
}

// RFC 4648 section 10, without the padding authenticator apps do not want.
TEST(Totp, Base32Vectors) {
  const std::pair<const char*, const char*> rows[] = {
      {"", ""},
      {"f", "MY"},
      {"fo", "MZXQ"},
      {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI"},
  };
  for (const auto& [bytes, text] : rows) EXPECT_EQ(Base32Encode(bytes), text);
}

TEST(SecretBox, OpensOnlyWhatItSealed) {
  const SecretBox box("signing key", "purpose");
  const std::string secret = "\x01\x02 twenty secret bytes";
  const auto sealed = box.Seal(secret);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find("twenty"), std::string::npos);
  EXPECT_EQ(box.Open(*sealed), secret);
  EXPECT_NE(box.Seal(secret), sealed) << "a fresh nonce each time";
  EXPECT_FALSE(SecretBox("other key", "purpose").Open(*sealed));
  EXPECT_FALSE(SecretBox("signing key", "other purpose").Open(*sealed));
  std::string changed = *sealed;
  // Picks whichever letter is not there yet, so the text really changes whatever the nonce made of
  // it.
  changed[20] = changed[20] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(box.Open(changed));
  EXPECT_FALSE(box.Open(""));
}

TEST(RecoveryCodes, ShownInGroupsTypedInAnyCase) {
  const auto code = NewRecoveryCode();
  ASSERT_TRUE(code);
  // Twelve characters and two dashes: 4-4-4.
  ASSERT_EQ(code->size(), 14u);
  EXPECT_EQ((*code)[4], '-');
  EXPECT_EQ((*code)[9], '-');
  EXPECT_NE(NewRecoveryCode(), code);
  EXPECT_EQ(NormalRecoveryCode("k7qf 2mzr-w9td"), "K7QF2MZRW9TD");
  EXPECT_EQ(NormalRecoveryCode(*code), NormalRecoveryCode(*code + " "));
}

}  // namespace
}  // namespace talerwerk::session
