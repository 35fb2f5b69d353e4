#pragma once
// bcrypt through libxcrypt: version 2a, cost 10, a fresh 16-byte salt from the
// system's random source, the 60-character hash text.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace talerwerk {

// A new password (registration, a change, the operator's commands) has at
// least this many characters (code points).
inline constexpr size_t kMinPasswordCharacters = 8;
// Whether `password` has kMinPasswordCharacters code points; bytes that are
// not UTF-8 count one each.
bool LongEnoughPassword(std::string_view password);

// bcrypt reads no further than this many bytes, and no NUL: such a password
// would match a different one, so it is refused where a password is set.
inline constexpr size_t kMaxPasswordBytes = 72;

// Fails for a password over 72 bytes, one holding a NUL byte (the hasher reads
// C strings, so it would match its shorter prefix), or a failing random source.
std::expected<std::string, std::string> HashPassword(std::string_view password);
// False for a mismatch, an unreadable hash, or a password the hasher cannot take.
bool CheckPassword(std::string_view password, std::string_view hash);
// Spends the time of CheckPassword for an account that does not exist, so
// that the answer's timing does not tell which addresses are registered.
void SpendPasswordCheck(std::string_view password);

// What keeps a text from becoming a new password, by the rules every place
// that sets one applies (registration, password change, the operator's
// commands): at least 8 characters (code points), at most 72 bytes, no NUL.
enum class PasswordProblem { TooShort, TooLong, HasNul };
std::optional<PasswordProblem> NewPasswordProblem(std::string_view password);

}  // namespace talerwerk
