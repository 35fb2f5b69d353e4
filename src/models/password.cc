#include "models/password.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <optional>

namespace talerwerk {
namespace {

constexpr size_t kHashLength = 60;

bool hashable(std::string_view password) {
  return password.size() <= kMaxPasswordBytes && password.find('\0') == std::string_view::npos;
}

// crypt_data is about 32 KB, too large for a thread's stack; it starts zeroed
// as the library asks.
std::optional<std::string> bcrypt(std::string_view password, const char* setting) {
  auto data = std::make_unique<crypt_data>();
  const std::string phrase(password);
  const char* out = crypt_rn(phrase.c_str(), setting, data.get(), sizeof(crypt_data));
  // A failure is a null pointer, or with some settings a text starting "*".
  std::optional<std::string> hash;
  if (out != nullptr && out[0] != '*') hash = out;
  OPENSSL_cleanse(data.get(), sizeof(crypt_data));  // it held the password's key schedule
  return hash;
}

}  // namespace

std::expected<std::string, std::string> HashPassword(std::string_view password) {
  if (password.size() > kMaxPasswordBytes) {
    return std::unexpected("the password is longer than 72 bytes");
  }
  if (!hashable(password)) return std::unexpected("the password holds a NUL byte");

  std::array<unsigned char, 16> salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    return std::unexpected("the random source failed");
  }
  std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
  if (crypt_gensalt_rn("$2a$", 10, reinterpret_cast<const char*>(salt.data()), salt.size(),
                       setting.data(), static_cast<int>(setting.size())) == nullptr) {
    return std::unexpected("the bcrypt salt could not be made");
  }
  auto hash = bcrypt(password, setting.data());
  if (!hash || hash->size() != kHashLength || !hash->starts_with("$2a$10$")) {
    return std::unexpected("the bcrypt hash could not be computed");
  }
  return std::move(*hash);
}

void SpendPasswordCheck(std::string_view password) {
  // A hash of 32 random bytes, made once: no password matches it.
  static const std::string unmatchable = [] {
    std::array<unsigned char, 32> secret{};
    (void)RAND_bytes(secret.data(), static_cast<int>(secret.size()));
    std::string phrase;
    for (const unsigned char byte : secret) phrase += static_cast<char>('!' + byte % 90);
    return HashPassword(phrase).value_or(std::string());
  }();
  (void)CheckPassword(password, unmatchable);
}

bool CheckPassword(std::string_view password, std::string_view hash) {
  // Only bcrypt texts are read: the library would also take weak schemes.
  if (!hashable(password) || hash.size() != kHashLength || !hash.starts_with("$2")) return false;
  const std::string setting(hash);
  const auto computed = bcrypt(password, setting.c_str());
  if (!computed || computed->size() != hash.size()) return false;
  return CRYPTO_memcmp(computed->data(), hash.data(), hash.size()) == 0;
}

bool LongEnoughPassword(std::string_view password) {
  size_t characters = 0;
  // Every byte but a UTF-8 continuation byte starts a character.
  for (const char c : password) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return characters >= kMinPasswordCharacters;
}

std::optional<PasswordProblem> NewPasswordProblem(std::string_view password) {
  if (!LongEnoughPassword(password)) return PasswordProblem::TooShort;
  if (password.size() > kMaxPasswordBytes) return PasswordProblem::TooLong;
  if (password.find('\0') != std::string_view::npos) return PasswordProblem::HasNul;
  return std::nullopt;
}

}  // namespace talerwerk
