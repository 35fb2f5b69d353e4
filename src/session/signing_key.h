#pragma once

#include <string>

namespace talerwerk::session {

// The configured session.secret, or, when it is empty, 32 random bytes for the
// life of the process (one warning line says sessions end at restart; the key
// itself is never logged).
std::string SigningKey(const std::string& configured);

}  // namespace talerwerk::session
