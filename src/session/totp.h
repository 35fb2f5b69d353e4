#pragma once
// Time-based one-time passwords as authenticator apps compute them (RFC 6238
// over RFC 4226): HMAC-SHA1, 30-second steps from the Unix epoch, 6 digits,
// and the secret shown in base32 (RFC 4648).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talerwerk::session {

inline constexpr int64_t kTotpStepSeconds = 30;

// Upper-case base32 without padding, as authenticator apps read it.
std::string Base32Encode(std::string_view bytes);

// The step a Unix time falls in.
int64_t TotpStep(int64_t unix_seconds);
// The code of one step, `digits` long with leading zeros.
std::string TotpCode(std::string_view secret, int64_t step, int digits = 6);
// The step (now's, the one before or the one after) whose code is `code`;
// nothing when none matches or the code is not six digits.
std::optional<int64_t> MatchingTotpStep(std::string_view secret, std::string_view code,
                                        int64_t now_unix);

}  // namespace talerwerk::session
