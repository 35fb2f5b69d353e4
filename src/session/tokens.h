#pragma once
// Random ids and their hashes: the session id a cookie carries, the one-time
// recovery codes, and the digests under which both are kept.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talerwerk::session {

// n bytes from OpenSSL's generator; nothing when it fails.
std::optional<std::string> RandomBytes(std::size_t n);
// A new session id: 256 random bits as base64url.
std::optional<std::string> NewSessionToken();
// The SHA-256 of text as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view text);

// A recovery code as shown: three groups of four characters from an alphabet
// without look-alikes (60 random bits), such as "K7QF-2MZR-W9TD".
std::optional<std::string> NewRecoveryCode();
// The form under which a typed code is hashed: blanks and dashes dropped,
// letters in capitals, so "k7qf 2mzr w9td" is the same code.
std::string NormalRecoveryCode(std::string_view typed);

}  // namespace talerwerk::session
