/*
 * Encrypts short texts with AES-256-GCM and reads them back, carrying nonce, ciphertext and tag in
 * one base64url string. The constructor derives the key once; Seal and Open then share it and the
 * purpose, unchanged. Both must feed the cipher the same purpose and use the same byte layout, or
 * Open refuses what Seal wrote.
 */
#include "session/secret_box.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <memory>

#include "session/base64url.h"
#include "session/tokens.h"

namespace talerwerk::session {
namespace {

// GCM's default nonce length in OpenSSL, which is why neither method sets one on the context.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

SecretBox::SecretBox(std::string_view signing_key, std::string_view purpose)
    : key_(32, '\0'), purpose_(purpose) {
  unsigned int length = 0;
  // SHA-256 gives 32 bytes, exactly the AES-256 key size, and fills key_ completely. Another
  // signing key or purpose gives another key, so texts sealed before such a change no longer open.
  HMAC(EVP_sha256(), signing_key.data(), static_cast<int>(signing_key.size()), bytes(purpose),
       purpose.size(), reinterpret_cast<unsigned char*>(key_.data()), &length);
}

std::optional<std::string> SecretBox::Seal(std::string_view plain) const {
  auto nonce = RandomBytes(kNonceBytes);
  if (!nonce) return std::nullopt;
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string out = *nonce;
  // A 20-byte secret takes 12 + 20 + 16 = 48 bytes, which become 64 characters.
  out.resize(static_cast<size_t>(kNonceBytes) + plain.size() + kTagBytes);
  auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + kNonceBytes;
  int length = 0, tail = 0;
  // The order matters: key and nonce first, then the purpose with a null output, which makes it
  // associated data, then the text. The tag exists only after the final call.
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key_), bytes(*nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(purpose_),
                        static_cast<int>(purpose_.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipher, &length, bytes(plain), static_cast<int>(plain.size())) !=
          1 ||
      EVP_EncryptFinal_ex(ctx.get(), cipher + length, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, cipher + plain.size()) != 1) {
    return std::nullopt;
  }
  return Base64UrlEncode(out);
}

std::optional<std::string> SecretBox::Open(std::string_view sealed) const {
  auto raw = Base64UrlDecode(sealed);
  // Exactly 28 bytes is allowed: that is a sealed empty text.
  if (!raw || raw->size() < static_cast<size_t>(kNonceBytes + kTagBytes)) return std::nullopt;
  const size_t cipher_size = raw->size() - kNonceBytes - kTagBytes;
  std::string tag = raw->substr(kNonceBytes + cipher_size);
  std::string plain(cipher_size, '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0, tail = 0;
  // The nonce is read from the front of raw. The plain text is unverified until the final call has
  // checked the tag, so it must not leave this method earlier.
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key_), bytes(*raw)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(purpose_),
                        static_cast<int>(purpose_.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                        bytes(*raw) + kNonceBytes, static_cast<int>(cipher_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + length,
                          &tail) != 1) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace talerwerk::session
