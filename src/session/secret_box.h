#pragma once
// Sealing a secret the server must read again (an authenticator secret), so
// that the database file alone does not give it away: AES-256-GCM under a
// key derived from the signing key, a fresh 96-bit nonce per seal, the
// purpose bound in as associated data.

#include <optional>
#include <string>
#include <string_view>

namespace talerwerk::session {

class SecretBox {
 public:
  // The key is HMAC-SHA256(signing_key, purpose).
  SecretBox(std::string_view signing_key, std::string_view purpose);

  // base64url(nonce | ciphertext | tag); nothing when the cipher fails.
  std::optional<std::string> Seal(std::string_view plain) const;
  // Nothing for a text not sealed under this key and purpose.
  std::optional<std::string> Open(std::string_view sealed) const;

 private:
  std::string key_;
  std::string purpose_;
};

}  // namespace talerwerk::session
