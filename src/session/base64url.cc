/*
 * Converts between bytes and unpadded URL-safe base64 on top of OpenSSL's block coder, which knows
 * only the standard alphabet with padding. Encoding swaps the two differing characters and strips
 * the padding; decoding reverses both. Decode finally calls Encode to compare texts, so the two
 * must stay exact inverses.
 */
#include "session/base64url.h"

#include <openssl/evp.h>

#include <algorithm>

namespace talerwerk::session {

std::string Base64UrlEncode(std::string_view bytes) {
  // Four characters per started group of three, plus one for the terminating NUL that
  // EVP_EncodeBlock writes: 16 bytes need 25, of which 22 remain.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(written));
  while (!out.empty() && out.back() == '=') out.pop_back();
  std::ranges::replace(out, '+', '-');
  std::ranges::replace(out, '/', '_');
  return out;
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  // One leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string padded(text);
  std::ranges::replace(padded, '-', '+');
  std::ranges::replace(padded, '_', '/');
  // 22 characters get 2 of padding, decode to 18 bytes and are cut back to 16.
  const size_t padding = (4 - padded.size() % 4) % 4;
  padded.append(padding, '=');

  std::string out(padded.size() / 4 * 3, '\0');
  const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(padded.data()),
                                      static_cast<int>(padded.size()));
  if (decoded < 0 || static_cast<size_t>(decoded) != out.size()) return std::nullopt;
  out.resize(out.size() - padding);  // the decoder counts padding as zero bytes
  // The decoder tolerates whitespace, '+', '/' and stray low bits; re-encoding
  // and comparing keeps only the one canonical text.
  if (Base64UrlEncode(out) != text) return std::nullopt;
  return out;
}

}  // namespace talerwerk::session
