/*
 * Draws random ids and codes from OpenSSL's generator, hashes text, and brings a typed code into
 * the form of a generated one without its dashes. NewSessionToken and NewRecoveryCode both go
 * through RandomBytes and pass its empty result on, so a failed draw gives no token or code
 * instead of a predictable one.
 */
#include "session/tokens.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>

#include "session/base64url.h"

namespace talerwerk::session {
namespace {

// Crockford's base32 letters: no I, L, O or U to misread.
constexpr std::string_view kCodeAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

}  // namespace

std::optional<std::string> RandomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> NewSessionToken() {
  auto bytes = RandomBytes(32);
  if (!bytes) return std::nullopt;
  return Base64UrlEncode(*bytes);
}

std::string Sha256Hex(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  // The high four bits go first, so the byte 0x0A becomes "0a" and keeps its leading zero.
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::optional<std::string> NewRecoveryCode() {
  auto bytes = RandomBytes(12);
  if (!bytes) return std::nullopt;
  std::string code;
  for (std::size_t i = 0; i < bytes->size(); ++i) {
    // Dashes fall before bytes 4 and 8, so twelve bytes give 14 characters.
    if (i > 0 && i % 4 == 0) code += '-';
    // 256 is a multiple of 32: taking the low five bits keeps every letter equally likely.
    code += kCodeAlphabet[static_cast<unsigned char>((*bytes)[i]) % kCodeAlphabet.size()];
  }
  return code;
}

std::string NormalRecoveryCode(std::string_view typed) {
  std::string out;
  for (char c : typed) {
    if (c == '-' || c == ' ') continue;
    // Only a to z change; a typed O stays O and is not read as 0.
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

}  // namespace talerwerk::session
