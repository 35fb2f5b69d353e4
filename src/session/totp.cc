/*
 * Computes time-based codes and checks typed ones. MatchingTotpStep turns the time into a step
 * with TotpStep, has TotpCode derive the code for that step and its neighbours, and compares each
 * with the typed one. No state is kept between calls; the matching step goes back to the caller.
 */
#include "session/totp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

namespace talerwerk::session {

std::string Base32Encode(std::string_view bytes) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    // At most 4 bits are left over before each byte, so only the low 12 are read and older bits
    // may run off the top.
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out += kAlphabet[(buffer >> (bits - 5)) & 0x1F];
      bits -= 5;
    }
  }
  // Leftover bits are filled with zeros on the right: the single byte 0xFF gives 11111 and 11100,
  // so "74".
  if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 0x1F];
  return out;
}

int64_t TotpStep(int64_t unix_seconds) {
  // Floor division, so a time before the epoch falls in the step it belongs to.
  int64_t step = unix_seconds / kTotpStepSeconds;
  // For -1 the division gives 0 with remainder -1, so the step becomes -1; -30 leaves no remainder
  // and is already at -1.
  if (unix_seconds % kTotpStepSeconds < 0) --step;
  return step;
}

std::string TotpCode(std::string_view secret, int64_t step, int digits) {
  std::array<unsigned char, 8> counter{};
  // Big-endian: the lowest byte lands at index 7.
  for (int i = 7; i >= 0; --i) {
    counter[static_cast<size_t>(i)] = static_cast<unsigned char>(step & 0xFF);
    step >>= 8;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), counter.data(),
           counter.size(), mac.data(), &length) == nullptr ||
      length < 20) {
    return {};  // matches no typed code
  }
  // Dynamic truncation (RFC 4226 section 5.3).
  const unsigned offset = mac[length - 1] & 0x0F;
  // The offset is at most 15, so the last byte read is 18 of SHA-1's 0 to 19. Masking the top bit
  // keeps the number within 31 bits.
  const uint32_t binary = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24) |
                          (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                          (static_cast<uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  // Needs digits from 1 to 9, as ten to the tenth overflows 32 bits. With 6, a remainder of 4711
  // is padded to "004711".
  uint32_t modulus = 1;
  for (int i = 0; i < digits; ++i) modulus *= 10;
  std::string code = std::to_string(binary % modulus);
  return std::string(static_cast<size_t>(digits) - code.size(), '0') + code;
}

std::optional<int64_t> MatchingTotpStep(std::string_view secret, std::string_view code,
                                        int64_t now_unix) {
  if (code.size() != 6) return std::nullopt;
  for (char c : code) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int64_t now = TotpStep(now_unix);
  for (int64_t step : {now, now - 1, now + 1}) {
    const std::string expected = TotpCode(secret, step);
    // The sizes must agree first: TotpCode is empty after a failed HMAC, and CRYPTO_memcmp reads
    // code.size() bytes from both sides, in a time that does not depend on where they differ.
    if (expected.size() == code.size() &&
        CRYPTO_memcmp(expected.data(), code.data(), code.size()) == 0) {
      return step;
    }
  }
  return std::nullopt;
}

}  // namespace talerwerk::session
